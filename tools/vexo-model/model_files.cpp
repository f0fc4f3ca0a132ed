// JSON form of the entries of the model-level files, one tag-8 table per model (ID model + 1000):
//   name list  {"model": 21, "defaultName": "vexo100", "calibrationName": "vxcal100",
//               "valueP": {"hex": "01"}, "valueQ": ..., "extraName": "...", "valueR": ..., "valueS": 0}
//   group      {"model": 21, "group": 3}
//   change     {"model": 21, "valueA": 1, "modelFile": 47, "valueB": 2}   (modelFile -1: none)
// "format" gives an entry format other than 1, the only one the library reads.
#include "modelkit/model_files.h"

#include <string>

#include "codecs.h"

namespace vexo::model {

namespace {

using modelkit::Bytes;

constexpr int kMaxModelID = 999;  // the calibration list's name holds the model ID in three digits
constexpr int kMaxModelFile = 36 * 36 - 1;

int16_t ModelID(const Node &entry) {
    return static_cast<int16_t>(entry.Require("model").Int(0, kMaxModelID));
}

int32_t EntryFormat(const Node &entry) {
    return static_cast<int32_t>(entry.IntOr("format", 1, INT32_MIN, INT32_MAX));
}

// The start of an entry's dump: its model ID and a format other than 1. Tables whose ID is not
// that of a model's entry are not entries.
std::optional<Json> EntryJson(int32_t id, int32_t format) {
    const int32_t model = id - 1000;
    if (model < 0 || model > kMaxModelID) return std::nullopt;
    Json j;
    j["model"] = model;
    if (format != 1) j["format"] = format;
    return j;
}

// A base name of the name list: text of at most 11 characters, so that the library can add its
// four-character extension and a NUL in 16 bytes.
std::string BaseName(const Node &entry, const char *member, bool required) {
    auto n = required ? std::optional<Node>(entry.Require(member)) : entry.Get(member);
    if (!n) return {};
    const Bytes b = n->ByteString();
    const std::string s(b.begin(), b.end());
    if (s.size() > modelkit::kMaxBaseName || s.find('\0') != std::string::npos)
        n->Fail("a base name of at most 11 characters, without its extension");
    return s;
}

CompiledTable Entry(int16_t model, Bytes contents) {
    return CompiledTable{kDatabaseTag, modelkit::ModelTableID(model), std::move(contents)};
}

}  // namespace

CompiledTable CompileNameEntry(const Node &n) {
    n.AllowOnly({"model", "format", "defaultName", "calibrationName", "valueP", "valueQ", "extraName",
                 "valueR", "valueS"});
    modelkit::NameListEntry e;
    e.entryFormat = EntryFormat(n);
    e.defaultBase = BaseName(n, "defaultName", true);
    e.calibrationBase = BaseName(n, "calibrationName", false);
    e.valueP = FixedBytes<4>(n, "valueP");
    e.valueQ = FixedBytes<4>(n, "valueQ");
    e.extraBase = BaseName(n, "extraName", false);
    e.valueR = FixedBytes<4>(n, "valueR");
    e.valueS = static_cast<int16_t>(n.IntOr("valueS", 0, INT16_MIN, INT16_MAX));
    return Entry(ModelID(n), modelkit::PackNameListEntry(e));
}

std::optional<Json> DumpNameEntry(int32_t id, const Bytes &bytes) {
    const modelkit::NameListEntry e = modelkit::ParseNameListEntry(bytes);
    std::optional<Json> j = EntryJson(id, e.entryFormat);
    if (!j) return j;
    (*j)["defaultName"] = e.defaultBase;
    if (!e.calibrationBase.empty()) (*j)["calibrationName"] = e.calibrationBase;
    PutOpaqueBytes(*j, "valueP", e.valueP);
    PutOpaqueBytes(*j, "valueQ", e.valueQ);
    if (!e.extraBase.empty()) (*j)["extraName"] = e.extraBase;
    PutOpaqueBytes(*j, "valueR", e.valueR);
    if (e.valueS) (*j)["valueS"] = e.valueS;
    return j;
}

CompiledTable CompileGroupEntry(const Node &n) {
    n.AllowOnly({"model", "format", "group"});
    modelkit::GroupEntry e;
    e.entryFormat = EntryFormat(n);
    e.groupNumber = static_cast<int16_t>(n.Require("group").Int(INT16_MIN, INT16_MAX));
    return Entry(ModelID(n), modelkit::PackGroupEntry(e));
}

std::optional<Json> DumpGroupEntry(int32_t id, const Bytes &bytes) {
    const modelkit::GroupEntry e = modelkit::ParseGroupEntry(bytes);
    std::optional<Json> j = EntryJson(id, e.entryFormat);
    if (!j) return j;
    (*j)["group"] = e.groupNumber;
    return j;
}

CompiledTable CompileChangeEntry(const Node &n) {
    n.AllowOnly({"model", "format", "valueA", "modelFile", "valueB"});
    modelkit::ChangeEntry e;
    e.entryFormat = EntryFormat(n);
    e.changeValueA = static_cast<int16_t>(n.IntOr("valueA", 0, INT16_MIN, INT16_MAX));
    e.modelFileNumber = static_cast<int16_t>(n.IntOr("modelFile", -1, -1, kMaxModelFile));
    e.changeValueB = static_cast<int16_t>(n.IntOr("valueB", 0, INT16_MIN, INT16_MAX));
    return Entry(ModelID(n), modelkit::PackChangeEntry(e));
}

std::optional<Json> DumpChangeEntry(int32_t id, const Bytes &bytes) {
    const modelkit::ChangeEntry e = modelkit::ParseChangeEntry(bytes);
    std::optional<Json> j = EntryJson(id, e.entryFormat);
    if (!j) return j;
    (*j)["valueA"] = e.changeValueA;
    (*j)["modelFile"] = e.modelFileNumber;
    // The file name the library makes of the number, for the reader.
    if (e.modelFileNumber >= 0 && e.modelFileNumber <= kMaxModelFile)
        (*j)["comment"] = "model file " + modelkit::ModelFileName(e.modelFileNumber);
    (*j)["valueB"] = e.changeValueB;
    return j;
}

}  // namespace vexo::model
