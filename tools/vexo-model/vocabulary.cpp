// Checking, merging and naming a model's vocabulary (see vocabulary.h).
#include "vocabulary.h"

#include <set>

#include "modelkit/table_file.h"

namespace vexo::model {

namespace {

// Turns the "vocabulary" object of a model description into the checked form written beside the
// table file. VocabularyOf starts VocabularyAt, which reads the base description first,
// recursively, and then lays the description's own members over the result. CheckVocabulary vets
// each level's object before it is merged and rebuilds the sections row by row instead of copying
// them, so a "comment" member is accepted but not carried over. A fault leaves as a
// DescriptionError, so the first one found ends the work.
constexpr int kMaxBaseDepth = 8;
// The order here is the order of the inks in the output. CheckInks repeats the names in its
// AllowOnly list, and a name added only there would be accepted and then dropped.
constexpr const char *kInks[] = {"cyan", "magenta", "yellow", "black", "light-cyan", "light-magenta",
                                 "light-yellow"};

// A name or keyword every front end can use as an option word.
std::string Word(const Node &n) {
    const std::string text = n.String();
    // The length counts bytes. Non-ASCII bytes fail the range test below whether char is signed
    // (they are negative) or unsigned (they are above '~').
    bool ok = !text.empty() && text.size() <= 64;
    for (const char c : text)
        ok &= c > ' ' && c <= '~' && c != '"' && c != '/' && c != '\\' && c != '\'';
    if (!ok) n.Fail("a name of 1 to 64 printable characters without spaces, quotes or slashes");
    return text;
}

std::string Text(const Node &n) {
    const std::string text = n.String();
    bool ok = !text.empty() && text.size() <= 127;
    // The cast lets UTF-8 text through: with a signed char, the bytes of an accented letter would
    // be negative and count as control characters.
    for (const char c : text) ok &= static_cast<unsigned char>(c) >= ' ' && c != '"';
    if (!ok) n.Fail("a text of 1 to 127 characters without control characters or quotes");
    return text;
}

// Each row's code and name, given once.
void Unique(const Node &row, std::set<int64_t> *codes, std::set<std::string> *names, int64_t code,
            const std::string &name) {
    if (!codes->insert(code).second) row.Require("code").Fail("a code not given before");
    if (!names->insert(name).second) row.Require("name").Fail("a name not given before");
}

Json CheckMedia(const Node &list) {
    Json out = Json::array();
    std::set<int64_t> codes;
    // keywords spans the whole list, so a keyword repeated within one media is refused just like
    // one shared by two.
    std::set<std::string> names, keywords;
    for (size_t i = 0; i < list.Size(); ++i) {
        const Node row = list.At(i);
        if (!row.IsObject()) row.Fail("an object with code, name, pwg and rank");
        row.AllowOnly({"code", "name", "pwg", "rank"});
        const int64_t code = row.Require("code").Int(INT16_MIN, INT16_MAX);
        const std::string name = Word(row.Require("name"));
        Unique(row, &codes, &names, code, name);
        const Node pwg = row.Require("pwg");
        Json words = Json::array();
        if (pwg.IsString()) {
            words.push_back(Word(pwg));
        } else {
            if (!pwg.Value().is_array() || pwg.Size() == 0) pwg.Fail("a PWG media-type keyword or an array of them");
            for (size_t k = 0; k < pwg.Size(); ++k) words.push_back(Word(pwg.At(k)));
        }
        for (size_t k = 0; k < words.size(); ++k)
            if (!keywords.insert(words[k].get<std::string>()).second)
                (pwg.IsString() ? pwg : pwg.At(k)).Fail("a keyword no other media has");
        out.push_back(Json{{"code", code}, {"name", name}, {"pwg", words},
                           {"rank", row.Require("rank").Int(0, 1000000)}});
    }
    return out;
}

// ipp is held to 3 to 5, the range of IPP's print-quality values; unlike code and name, it may
// repeat between rows.
Json CheckQualities(const Node &list) {
    Json out = Json::array();
    std::set<int64_t> codes;
    std::set<std::string> names;
    for (size_t i = 0; i < list.Size(); ++i) {
        const Node row = list.At(i);
        if (!row.IsObject()) row.Fail("an object with code, name, ipp and rank");
        row.AllowOnly({"code", "name", "ipp", "rank"});
        const int64_t code = row.Require("code").Int(INT16_MIN, INT16_MAX);
        const std::string name = Word(row.Require("name"));
        Unique(row, &codes, &names, code, name);
        out.push_back(Json{{"code", code}, {"name", name}, {"ipp", row.Require("ipp").Int(3, 5)},
                           {"rank", row.Require("rank").Int(0, 1000000)}});
    }
    return out;
}

Json CheckPapers(const Node &list) {
    Json out = Json::array();
    std::set<int64_t> codes;
    std::set<std::string> names;
    for (size_t i = 0; i < list.Size(); ++i) {
        const Node row = list.At(i);
        if (!row.IsObject()) row.Fail("an object with code, name, pwg and size");
        row.AllowOnly({"code", "name", "pwg", "size"});
        const int64_t code = row.Require("code").Int(INT16_MIN, INT16_MAX);
        const std::string name = Word(row.Require("name"));
        Unique(row, &codes, &names, code, name);
        const Node size = row.Require("size");
        if (!size.Value().is_array() || size.Size() != 2) size.Fail("[width, height] in hundredths of a millimetre");
        // An A4 sheet is [21000, 29700]; the limits allow 10 m of width and 100 m of height.
        out.push_back(Json{{"code", code}, {"name", name}, {"pwg", Word(row.Require("pwg"))},
                           {"size", Json::array({size.At(0).Int(1, 1000000), size.At(1).Int(1, 10000000)})}});
    }
    return out;
}

Json CheckInks(const Node &inks) {
    if (!inks.IsObject()) inks.Fail("an object of ink names (cyan, magenta, yellow, black, light-cyan, ...)");
    inks.AllowOnly({"cyan", "magenta", "yellow", "black", "light-cyan", "light-magenta", "light-yellow"});
    Json out = Json::object();
    for (const char *ink : kInks)
        if (auto n = inks.Get(ink)) out[ink] = Text(*n);
    return out;
}

// The result is empty when neither this description nor its bases give a vocabulary; a base of a
// kind other than "model" adds nothing and is no fault.
std::optional<Json> VocabularyAt(const Json &description, const std::string &directory, int depth) {
    const Node doc(description, "");
    if (!doc.IsObject() || !doc.Has("kind") || doc.Require("kind").String() != "model") return std::nullopt;
    std::optional<Json> merged;
    if (auto base = doc.Get("base")) {
        // The first description has depth 0, so the eighth base, at depth 8, may not name another.
        // This also ends a chain that leads back to itself.
        if (depth >= kMaxBaseDepth) base->Fail("a chain of at most 8 base descriptions");
        const std::string name = base->String();
        // A relative name is taken from the directory of the description that holds it, not from
        // that of the first one.
        const std::string path = !name.empty() && name[0] == '/' ? name : directory + "/" + name;
        modelkit::Bytes text;
        if (!modelkit::ReadWholeFile(path, &text)) base->Fail("the name of a readable description");
        try {
            const size_t slash = path.find_last_of('/');
            merged = VocabularyAt(ParseJson(text), slash == std::string::npos ? "." : path.substr(0, slash), depth + 1);
        } catch (const DescriptionError &e) {
            // The path has to point into this description, so the base's own path moves into the
            // message: at "/base", "in common.json: /vocabulary/media/0/code: ...".
            throw DescriptionError(base->Path(), "in " + name + ": " + e.Path() + ": " + e.what());
        }
    }
    if (auto own = doc.Get("vocabulary")) {
        const Json checked = CheckVocabulary(*own);
        if (!merged) merged = Json{{"kind", "vocabulary"}};
        // Members are replaced whole: if the base gives media and inks and this description one
        // media row, the result has that single media and the base's inks.
        for (const auto &[key, value] : checked.items())
            if (key != "kind") (*merged)[key] = value;
    }
    return merged;
}

}  // namespace

// The answer passes this check again unchanged, which matters because Dump reads a written file
// back through it. Absent members stay absent.
Json CheckVocabulary(const Node &v) {
    if (!v.IsObject()) v.Fail("an object with media, qualities, papers, inks and make_and_model");
    // "kind" is what the file beside the model says of itself.
    v.AllowOnly({"kind", "make_and_model", "media", "qualities", "papers", "inks"});
    if (auto kind = v.Get("kind"); kind && kind->Choice({"vocabulary"}) != 0) kind->Fail("\"vocabulary\"");
    Json out{{"kind", "vocabulary"}};
    if (auto n = v.Get("make_and_model")) out["make_and_model"] = Text(*n);
    if (auto n = v.Get("media")) out["media"] = CheckMedia(*n);
    if (auto n = v.Get("qualities")) out["qualities"] = CheckQualities(*n);
    if (auto n = v.Get("papers")) out["papers"] = CheckPapers(*n);
    if (auto n = v.Get("inks")) out["inks"] = CheckInks(*n);
    return out;
}

std::optional<Json> VocabularyOf(const Json &description, const std::string &directory) {
    return VocabularyAt(description, directory, 0);
}

std::string VocabularyPathFor(const std::string &tablePath) {
    std::string stem = tablePath;
    const size_t slash = stem.find_last_of('/');
    const size_t name = slash == std::string::npos ? 0 : slash + 1;
    // The size test keeps a name that is nothing but the extension: "out/m.tbl" gives
    // "out/m.vocab.json", but "out/.tbl" gives "out/.tbl.vocab.json".
    if (stem.size() > name + 4 && stem.compare(stem.size() - 4, 4, ".tbl") == 0) stem.resize(stem.size() - 4);
    return stem + ".vocab.json";
}

}  // namespace vexo::model
