// The table-file level of a description: version text, the sections of tables and their order.
//
// Tables are written tag by tag, and within a tag in the order the description gives them, so that
// a dump (which reads each tag's list in order) compiles back to the same bytes.
#include "description.h"
#include "vocabulary.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

#include "codecs.h"
#include "modelkit/table_file.h"

namespace vexo::model {

namespace {

using modelkit::Bytes;

// Converts between JSON descriptions and the bytes of a table file, in both directions. Compiling
// walks the description by kind, turns each list item into a tagged table, merges these over the
// tables of a base description if there is one, then sorts by tag and builds the file. Dumping
// parses the bytes, settles the kind, and routes each table by its tag into a section. Both
// directions use the same codecs: a dumped table is compiled again at once, and stays as raw hex
// unless the result matches the original exactly.
struct KindRow {
    FileKind kind;
    const char *name;
    const char *fileName;  // the file that always holds this kind, or null
};

// kind, name in "kind", file name
constexpr KindRow kKinds[] = {
    {FileKind::kModel, "model", nullptr},
    {FileKind::kNameList, "name-list", "vexoname581.tbl"},
    {FileKind::kGroup, "group", "vexodbg0581.tbl"},
    {FileKind::kChange, "change", "vexochg0581.tbl"},
};

using Compiler = CompiledTable (*)(const Node &);
using Dumper = std::optional<Json> (*)(int32_t tag, int32_t id, const Bytes &);

// A raw table: {"tag", "id", "data"}; the tag may be left out where the section implies it.
CompiledTable CompileRaw(const Node &n, std::optional<int32_t> impliedTag) {
    n.AllowOnly({"tag", "id", "data"});
    CompiledTable t;
    // The implied tag is only a default. A "tag" that is present wins even if it differs, so
    // callers with an implied tag check the result afterwards with CheckTag.
    if (impliedTag && !n.Has("tag")) {
        t.tag = *impliedTag;
    } else {
        const Node tag = n.Require("tag");
        t.tag = static_cast<int32_t>(tag.Int(8, kMaxTag));
        if (t.tag % 4 != 0) tag.Fail("a tag: a multiple of 4 from 8 to 65532");
    }
    t.id = static_cast<int32_t>(n.Require("id").Int(0, INT32_MAX));
    t.contents = n.Require("data").ByteString();
    if (t.contents.empty()) n.Require("data").Fail("at least one byte (a table is never empty)");
    return t;
}

// The counterpart of CompileRaw. The tag may be dropped only where the section that reads the
// table back implies the same one.
Json DumpRaw(const modelkit::TableEntry &e, bool withTag) {
    Json j;
    if (withTag) j["tag"] = e.tag;
    j["id"] = e.tableID;
    j["data"] = Json{{"hex", HexText(e.contents)}};
    return j;
}

// The presence of "data" alone selects the raw form, so a decoded resource must not use a member
// of that name.
CompiledTable CompileResourceOrRaw(const Node &n) {
    if (n.Has("data")) return CompileRaw(n, kResourceTag);
    return CompileResource(n);
}

void CheckTag(const Node &n, const CompiledTable &t, bool (*fits)(int32_t), const char *expected) {
    // Points the error at "tag" if the item has one, else at the whole item, since Require would
    // otherwise complain of a missing member instead of the wrong tag.
    if (!fits(t.tag)) (n.Has("tag") ? n.Require("tag") : n).Fail(expected);
}

void CompileSection(const Node &doc, const char *member,
                    const std::function<CompiledTable(const Node &)> &one, std::vector<CompiledTable> *out) {
    // A member that is absent adds nothing. Items are appended in list order, which later becomes
    // their order within a tag.
    auto list = doc.Get(member);
    if (!list) return;
    const size_t n = list->Size();
    for (size_t i = 0; i < n; ++i) out->push_back(one(list->At(i)));
}

// What a description compiles to before the file is laid out.
struct Contents {
    // Unset means that the file gets no version block, which is different from a version that is
    // present.
    std::optional<Bytes> version;
    std::vector<CompiledTable> tables;
};

Bytes Assemble(Contents contents) {
    modelkit::TableFile file;
    if (contents.version)
        file.versionText.assign(contents.version->begin(), contents.version->end());
    else
        file.hasVersionBlock = false;
    std::vector<CompiledTable> &tables = contents.tables;
    // The sort has to be stable: tables sharing a tag keep their order from the description.
    // Tables (12, 7), (8, 3), (12, 1) come out as (8, 3), (12, 7), (12, 1), with the IDs left
    // unsorted.
    std::stable_sort(tables.begin(), tables.end(),
                     [](const CompiledTable &a, const CompiledTable &b) { return a.tag < b.tag; });
    for (CompiledTable &t : tables) file.Add(t.tag, t.id, std::move(t.contents));
    return modelkit::BuildTableFile(file);
}

// "tables": tables under tags that no section of the kind covers.
void CompileOtherTables(const Node &doc, bool (*covered)(int32_t), std::vector<CompiledTable> *out) {
    CompileSection(
        doc, "tables",
        [&](const Node &n) {
            CompiledTable t = CompileRaw(n, std::nullopt);
            // Each tag has one home. Letting a covered tag in here would mix two lists under it,
            // and a dump would put them all in the covering section.
            if (covered(t.tag)) n.Require("tag").Fail("a tag that no other member of this description holds");
            return t;
        },
        out);
}

bool IsDatabaseTag(int32_t tag) {
    return tag == kDatabaseTag;
}
bool IsModelTag(int32_t tag) {
    return tag == kDatabaseTag || IsResourceTag(tag);
}

// A database table or entry: a raw table under tag 8 where it gives "data", else what `compile`
// makes of it.
CompiledTable CompileDatabaseOrRaw(const Node &n, Compiler compile) {
    if (!n.Has("data")) return compile(n);
    CompiledTable t = CompileRaw(n, kDatabaseTag);
    CheckTag(n, t, IsDatabaseTag, "tag 8");
    return t;
}

// Declared early because the calls are recursive: CompileContents reaches BaseContents through
// CompileModel, and BaseContents compiles the base with CompileContents.
Contents CompileContents(const Json &description, const std::string &directory, int depth);

// "base": the description of another model whose tables this one takes, replacing those it gives
// again (same tag and ID) and adding the others. A calibrated model is its default model with a few
// tables changed.
Contents BaseContents(const Node &doc, const std::string &directory, int depth) {
    auto base = doc.Get("base");
    // Empty contents make the later merge yield just the description's own version and tables.
    if (!base) return {};
    constexpr int kMaxBaseDepth = 8;
    // The top description has depth 0, so eight bases in a row pass and a ninth fails. This also
    // ends a description that names itself as its base, directly or through others.
    if (depth >= kMaxBaseDepth) base->Fail("a chain of at most 8 base descriptions");
    const std::string name = base->String();
    // A relative name is resolved against the directory of the description that holds it, not the
    // working directory.
    const std::string path = name.size() && name[0] == '/' ? name : directory + "/" + name;
    Bytes text;
    if (!modelkit::ReadWholeFile(path, &text)) base->Fail("the name of a readable description");
    try {
        const Json j = ParseJson(text);
        if (!j.is_object() || j.value("kind", "") != doc.Require("kind").String())
            base->Fail("a description of the same kind");
        const size_t slash = path.find_last_of('/');
        // The base's own directory is passed on, so that its "base" resolves from where it lies:
        // for "/models/a/x.json" that is "/models/a".
        return CompileContents(j, slash == std::string::npos ? "." : path.substr(0, slash), depth + 1);
    } catch (const DescriptionError &e) {
        // Errors raised above against the "base" member already carry the right path. Others have
        // paths inside the base description, so they are reported at this member with the file
        // name and inner path in the message.
        if (e.Path() == base->Path()) throw;
        throw DescriptionError(base->Path(), "in " + name + ": " + e.Path() + ": " + e.what());
    }
}

Contents Merge(Contents base, const Node &doc, std::vector<CompiledTable> own) {
    // The base's version stays unless this description gives its own.
    if (auto v = doc.Get("version")) base.version = v->ByteString();
    for (CompiledTable &t : own) {
        // The search also covers tables added by earlier rounds of this loop, so if a description
        // gives the same tag and ID twice, the later one takes the place of the earlier. A
        // replaced table keeps its position, while a new one goes to the end; that decides its
        // order within the tag.
        auto same = std::find_if(base.tables.begin(), base.tables.end(),
                                 [&t](const CompiledTable &b) { return b.tag == t.tag && b.id == t.id; });
        if (same != base.tables.end())
            *same = std::move(t);
        else
            base.tables.push_back(std::move(t));
    }
    return base;
}

Contents CompileModel(const Node &doc, const std::string &directory, int depth) {
    doc.AllowOnly({"kind", "base", "version", "resources", "database", "tables", "vocabulary"});
    // The vocabulary goes into a file of its own beside the model (vocabulary.h); checked here too.
    if (auto vocabulary = doc.Get("vocabulary")) CheckVocabulary(*vocabulary);
    Contents base = BaseContents(doc, directory, depth);
    std::vector<CompiledTable> tables;
    CompileSection(
        doc, "resources",
        [](const Node &n) {
            CompiledTable t = CompileResourceOrRaw(n);
            CheckTag(n, t, IsResourceTag, "a resource tag: 12, or 112 + 4 x the table set number");
            return t;
        },
        &tables);
    if (auto db = doc.Get("database")) {
        db->AllowOnly({"organisation", "tables"});
        const bool separated = db->Require("organisation").Choice({"combined", "separated"}) == 1;
        CompileSection(
            *db, "tables",
            [separated](const Node &n) {
                return CompileDatabaseOrRaw(n, separated ? CompileSeparatedTable : CompileCombinedTable);
            },
            &tables);
    }
    CompileOtherTables(doc, IsModelTag, &tables);
    return Merge(std::move(base), doc, std::move(tables));
}

Contents CompileEntries(const Node &doc, Compiler compileEntry) {
    // "base" is not accepted here; only the model kind can build on another description.
    doc.AllowOnly({"kind", "version", "entries", "tables"});
    std::vector<CompiledTable> tables;
    CompileSection(
        doc, "entries",
        [compileEntry](const Node &n) { return CompileDatabaseOrRaw(n, compileEntry); },
        &tables);
    CompileOtherTables(doc, IsDatabaseTag, &tables);
    return Merge(Contents{}, doc, std::move(tables));
}

Contents CompileContents(const Json &description, const std::string &directory, int depth) {
    const Node doc(description, "");
    if (!doc.IsObject()) doc.Fail("an object describing a table file");
    // The case labels are positions in this list, so the two must change together. Position 0,
    // "model", goes to the default.
    switch (doc.Require("kind").Choice({"model", "name-list", "group", "change"})) {
        case 1:
            return CompileEntries(doc, CompileNameEntry);
        case 2:
            return CompileEntries(doc, CompileGroupEntry);
        case 3:
            return CompileEntries(doc, CompileChangeEntry);
        default:
            return CompileModel(doc, directory, depth);
    }
}

// Decodes one table with a dumper, keeping the decoded form only when it compiles back to the same
// bytes; everything else stays raw so that nothing is lost.
Json DumpOne(const modelkit::TableEntry &e, Dumper dump, Compiler compile, bool rawWithTag) {
    std::optional<Json> j;
    try {
        j = dump(e.tag, e.tableID, e.contents);
        if (j) {
            // The decoded form goes through the same compiler that will later read it. Tag, ID and
            // contents must all match, so a dumper that drops or normalises even one byte falls
            // back to raw.
            const CompiledTable back = compile(Node(*j, ""));
            if (back.tag != e.tag || back.id != e.tableID || back.contents != e.contents) j.reset();
        }
    } catch (const std::exception &) {
        // A failure while decoding or recompiling only means that this table stays raw; the dump
        // of the rest goes on.
        j.reset();
    }
    return j ? *j : DumpRaw(e, rawWithTag);
}

// Adapts a dumper that takes no tag to the Dumper signature. The function is a template argument,
// so each instance is a plain function whose address can be passed without a capture.
template <std::optional<Json> (*dump)(int32_t, const Bytes &)>
std::optional<Json> AtTag8(int32_t, int32_t id, const Bytes &b) {
    return dump(id, b);
}

// True only if there is at least one table under tag 8 and all of those have exactly this size and
// begin with the bytes 1, 0, 0, 0. Tables under other tags are ignored. The size is compared
// first, so the four bytes exist when they are read.
bool LooksLikeEntries(const modelkit::TableFile &file, size_t size) {
    bool any = false;
    for (const auto &e : file.entries) {
        if (e.tag != kDatabaseTag) continue;
        if (e.contents.size() != size || e.contents[0] != 1 || e.contents[1] || e.contents[2] ||
            e.contents[3])
            return false;
        any = true;
    }
    return any;
}

FileKind GuessKind(const modelkit::TableFile &file) {
    // Entries of the model-level files are small and start with entry format 1.
    if (LooksLikeEntries(file, 6)) return FileKind::kGroup;
    if (LooksLikeEntries(file, 10)) return FileKind::kChange;
    if (LooksLikeEntries(file, 66)) return FileKind::kNameList;
    return FileKind::kModel;
}

}  // namespace

const char *KindName(FileKind kind) {
    for (const KindRow &r : kKinds)
        if (r.kind == kind) return r.name;
    return "model";
}

std::optional<FileKind> KindFromName(const std::string &name) {
    for (const KindRow &r : kKinds)
        if (name == r.name) return r.kind;
    return std::nullopt;
}

// Compares the last path component exactly, including case. The model kind has no fixed file name,
// so it is never returned; the null test must come before the comparison.
std::optional<FileKind> KindFromFileName(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    for (const KindRow &r : kKinds)
        if (r.fileName && base == r.fileName) return r.kind;
    return std::nullopt;
}

// The directory matters only for a relative "base" name.
Bytes CompileDescription(const Json &description, const std::string &directory) {
    return Assemble(CompileContents(description, directory, 0));
}

Json DumpTableFile(const Bytes &bytes, std::optional<FileKind> kind) {
    // Bytes 4 to 7 are read directly further down, so at least eight must exist.
    if (bytes.size() < 8) throw std::runtime_error("too short for a table file");
    const modelkit::TableFile file = modelkit::ParseTableFile(bytes, modelkit::FindTags(bytes));
    const FileKind k = kind ? *kind : GuessKind(file);

    Json doc;
    doc["kind"] = KindName(k);
    // A version position of 0 is what a file without a version block holds.
    if (bytes[4] | bytes[5] | bytes[6] | bytes[7])
        doc["version"] = ByteStringJson(Bytes(file.versionText.begin(), file.versionText.end()));

    Json resources = Json::array(), database = Json::array(), entries = Json::array(), others = Json::array();
    // Settled in a pass of its own, because tables listed before the deciding one must be decoded
    // with the same organisation.
    bool separated = false;
    for (const auto &e : file.entries)
        if (e.tag == kDatabaseTag && e.tableID == 2000 && !e.recordOffset) separated = true;

    for (const auto &e : file.entries) {
        // A description has no way to express such a table, so the whole dump fails instead of
        // leaving it out.
        if (e.recordOffset)
            throw std::runtime_error("table " + std::to_string(e.tableID) + " of tag " +
                                     std::to_string(e.tag) + " is marked missing");
        if (k == FileKind::kModel && IsResourceTag(e.tag)) {
            // A raw resource leaves out its tag only when it is kResourceTag, the one
            // CompileResourceOrRaw fills in. Under another resource tag it must be written, or the
            // table would compile to the wrong place.
            resources.push_back(DumpOne(e, DumpResource, CompileResourceOrRaw, e.tag != kResourceTag));
        } else if (k == FileKind::kModel && e.tag == kDatabaseTag) {
            database.push_back(separated
                                   ? DumpOne(e, AtTag8<DumpSeparatedTable>, CompileSeparatedTable, false)
                                   : DumpOne(e, AtTag8<DumpCombinedTable>, CompileCombinedTable, false));
        } else if (e.tag == kDatabaseTag) {
            entries.push_back(
                k == FileKind::kNameList ? DumpOne(e, AtTag8<DumpNameEntry>, CompileNameEntry, false)
                : k == FileKind::kGroup  ? DumpOne(e, AtTag8<DumpGroupEntry>, CompileGroupEntry, false)
                                         : DumpOne(e, AtTag8<DumpChangeEntry>, CompileChangeEntry, false));
        } else {
            // The tag is always written here, since "tables" implies none. For the kinds other
            // than model, resource tags end up here too.
            others.push_back(DumpRaw(e, true));
        }
    }
    // Empty sections are left out. They compile to nothing, and "organisation" would say nothing
    // about a file without database tables.
    if (k == FileKind::kModel) {
        if (!resources.empty()) doc["resources"] = resources;
        if (!database.empty())
            doc["database"] =
                Json{{"organisation", separated ? "separated" : "combined"}, {"tables", database}};
    } else if (!entries.empty()) {
        doc["entries"] = entries;
    }
    if (!others.empty()) doc["tables"] = others;
    return doc;
}

}  // namespace vexo::model
