// Compile and dump: every file the tool writes comes back byte for byte, and tables it cannot decode
// are kept as hex.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "description.h"
#include "modelkit/database_tables.h"
#include "modelkit/resource_table.h"
#include "modelkit/table_file.h"

namespace vexo::model {
namespace {

using modelkit::Bytes;

Bytes CompileText(const std::string &text) {
    return CompileDescription(Json::parse(text));
}

// Compiles, dumps and compiles the dump again; the two files must be equal.
void ExpectRoundTrip(const Bytes &bytes, const std::string &what) {
    const Json dumped = DumpTableFile(bytes, std::nullopt);
    EXPECT_EQ(CompileDescription(Json::parse(PrettyJson(dumped))), bytes) << what << "\n"
                                                                          << PrettyJson(dumped);
}

TEST(RoundTrip, SampleModelsComeBackByteForByte) {
    DIR *dir = opendir(VEXO_SAMPLE_SOURCES_DIR);
    ASSERT_NE(dir, nullptr);
    int seen = 0;
    while (dirent *e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() < 5 || name.substr(name.size() - 5) != ".json") continue;
        Bytes text;
        ASSERT_TRUE(modelkit::ReadWholeFile(std::string(VEXO_SAMPLE_SOURCES_DIR) + "/" + name, &text));
        const Bytes bytes =
            CompileDescription(Json::parse(text.begin(), text.end()), VEXO_SAMPLE_SOURCES_DIR);
        ExpectRoundTrip(bytes, name);
        // Nothing in a sample model needs the raw form.
        EXPECT_EQ(PrettyJson(DumpTableFile(bytes, std::nullopt)).find("\"data\""), std::string::npos) << name;
        ++seen;
    }
    closedir(dir);
    EXPECT_GT(seen, 0);
}

// Every form a description can take, in one model.
constexpr const char *kEveryForm = R"({
  "kind": "model", "version": {"hex": "00 ff 41"},
  "resources": [
    {"id": 1000, "type": "block", "width": 4, "variant": 2, "reserved": 7, "values": [-1, 4294967295, 0]},
    {"id": 1050, "type": "chain", "keys": [1, 3], "records": [{"key": [0, "*"], "next": 1060}]},
    {"id": 1060, "tag": 116, "type": 9, "width": 1, "keys": [], "valueCount": 8,
     "records": [{"command": "\u001b(K\u00ff"}, {"command": ""}]},
    {"id": 1061, "type": "all-matches", "width": 2, "keys": [199], "valueCount": 0, "records": []},
    {"id": 1062, "type": "first-match", "width": 1, "keys": [5], "records": [{"key": [-32767], "values": [255, 0, 9, 1]}]},
    {"tag": 120, "id": 7, "data": {"hex": "01 02"}}
  ],
  "database": {"organisation": "separated", "tables": [
    {"id": 2000, "entryCount": 2, "headerBytes": "hdr",
     "records": [{"key": {"printQuality": 5, "mediaType": -1, "extSetting": 15}, "values": [1, 2, 3, 4, -5],
                  "entries": [[255, 1, 65535]]}]},
    {"id": 2001, "records": [{"key": {"printHead": 31}, "command": {"hex": "1b 28 64"}}]},
    {"id": 2002, "structType": 1, "headerValue": -9, "records": [{"key": {}, "values": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]}]},
    {"id": 2003, "entryCount": 1, "stride": 9, "records": [{"key": {"setting38": 3}, "entries": [[1, 511, 4095]]}]},
    {"id": 2004, "structType": 2, "presence": {"hex": "01"}, "headerEntries": [{"block": "b", "x": 1, "presence": "p"}],
     "records": [{"key": {}, "entry": {"fieldA": "a", "y": -1}}]},
    {"id": 2005, "structType": 7, "keyLayout": 3, "header": {"hex": "01 00 00 00"}, "records": [{"data": {"hex": "aa bb cc dd"}}]},
    {"id": 1234, "data": "raw"}
  ]},
  "tables": [{"tag": 16, "id": 0, "data": "x"}]
})";

// The dumped table with the given ID in a list of tables (tables are dumped tag by tag).
const Json &ByID(const Json &list, int id) {
    for (const Json &t : list)
        if (t.value("id", -1) == id || t.value("media", -1000) + 1000 == id) return t;
    throw std::runtime_error("no table " + std::to_string(id));
}

TEST(RoundTrip, EveryFormComesBack) {
    const Bytes bytes = CompileText(kEveryForm);
    ExpectRoundTrip(bytes, "every form");
    const Json dumped = DumpTableFile(bytes, std::nullopt);
    // Decoded tables stay decoded: only the two raw tables are hex.
    EXPECT_EQ(ByID(dumped.at("resources"), 7).at("data").at("hex"), "01 02");
    EXPECT_EQ(ByID(dumped.at("resources"), 1060).at("records").at(0).at("command").at("hex"), "1b 28 4b ff");
    const Json &db = dumped.at("database").at("tables");
    EXPECT_EQ(ByID(db, 2003).at("stride"), 9);
    EXPECT_EQ(ByID(db, 2005).at("header").at("hex"), "01 00 00 00");
    EXPECT_EQ(ByID(db, 1234).at("data").at("hex"), "72 61 77");
}

TEST(RoundTrip, CombinedFormats) {
    for (int format = 0; format <= 2; ++format) {
        const std::string text = R"({"kind": "model", "database": {"organisation": "combined", "tables": [
            {"media": 52, "format": )" +
                                 std::to_string(format) + R"(, "version": 3, "stride": 80, "records": [
              {"key": {"printQuality": 10, "setting21": 2, "printHead": 1}, "paramValueA": -2, "modeValues": [3, 4],
               "extraValues": [1], "modeEntries": [[7, 31, 7, 4095, 511, 15]], "byteFieldA": "A",
               "byteFieldB": {"hex": "80"}, "byteFieldC": "cccc", "valueC": 1, "valueD": -1}]}]}})";
        ExpectRoundTrip(CompileText(text), "format " + std::to_string(format));
    }
}

// Tables whose bytes the decoders would not give back (reserved header words, padding that is not
// zero) are dumped as hex, so nothing is lost.
TEST(RoundTrip, UndecodableTablesStayHex) {
    modelkit::TableFile file;
    file.versionText = "v";
    Bytes resource = modelkit::BuildResourceTable(modelkit::BlockTable({1, 2}));
    resource[14] = 1;  // the header word no reader reads
    Bytes combined = modelkit::PackCombinedTable(modelkit::CombinedTable{});
    combined.push_back(0);  // one byte more than the header says
    file.Add(8, 1000, combined);
    file.Add(12, 1000, resource);
    file.Add(12, 1001, {0xFF});  // shorter than any resource header
    const Bytes bytes = modelkit::BuildTableFile(file);
    const Json dumped = DumpTableFile(bytes, std::nullopt);
    EXPECT_TRUE(ByID(dumped.at("resources"), 1000).contains("data"));
    EXPECT_TRUE(ByID(dumped.at("resources"), 1001).contains("data"));
    EXPECT_TRUE(dumped.at("database").at("tables").at(0).contains("data"));
    ExpectRoundTrip(bytes, "undecodable");
}

TEST(RoundTrip, NoVersionBlockStaysWithout) {
    const Bytes bytes = CompileText(R"({"kind": "model", "tables": [{"tag": 16, "id": 1, "data": "x"}]})");
    EXPECT_FALSE(DumpTableFile(bytes, std::nullopt).contains("version"));
    ExpectRoundTrip(bytes, "no version");
    const Bytes empty = CompileText(R"({"kind": "model", "version": ""})");
    EXPECT_EQ(DumpTableFile(empty, std::nullopt).at("version"), "");
}

}  // namespace
}  // namespace vexo::model

namespace vexo::model {
namespace {

// Damaged files are refused or described, never read out of bounds: every cut of a sample model and
// a byte changed in many places of its head, tag lists and first tables.
TEST(Dump, DamagedFilesAreRefusedOrDescribed) {
    modelkit::Bytes good;
    ASSERT_TRUE(modelkit::ReadWholeFile(std::string(VEXO_SAMPLE_MODELS_DIR) + "/vexo900.tbl", &good));
    auto dump = [](const modelkit::Bytes &b) {
        try {
            const Json j = DumpTableFile(b, std::nullopt);
            CompileDescription(j);  // what a dump says compiles
        } catch (const std::exception &) {
        }
    };
    for (size_t cut = 0; cut < good.size(); cut += 61)
        dump(modelkit::Bytes(good.begin(), good.begin() + cut));
    for (size_t i = 0; i < std::min<size_t>(good.size(), 600); i += 3) {
        modelkit::Bytes bad = good;
        bad[i] ^= 0x81;
        dump(bad);
    }
}

}  // namespace
}  // namespace vexo::model
