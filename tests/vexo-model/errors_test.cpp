// Bad descriptions: each fault is reported with its JSON path and what was expected, the tool exits
// with status 2, and no output file is written or damaged.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "description.h"
#include "modelkit/table_file.h"
#include "tests/vexo-model/model_tool.h"

namespace vexo::model {
namespace {

// The faults are checked at two levels. A table of small descriptions goes straight to
// CompileDescription, and each must throw a DescriptionError carrying the listed path and message
// part. A second test runs the built tool on faulty files, where the same errors must come out as
// a prefixed message and status 2, with the earlier output file untouched. It ends with a good
// description taken through compile, dump and compile again, each step reading the file the one
// before it wrote.
struct Case {
    // This has to be well-formed JSON, because the test parses it before compiling; broken syntax
    // is tried through the tool instead.
    const char *json;
    // Compared whole, with array positions counted from 0: /resources/0/records/1/values is the
    // second record of the first resource. A missing member is reported at the object that lacks
    // it, an unexpected one at its own path.
    const char *path;
    const char *message;  // a part of the message
};

// A model with one resource and one combined table around the member under test.
#define RES(x) R"({"kind": "model", "resources": [)" x "]}"
// The argument must be a string literal, since the pieces are joined as adjacent literals at
// compile time. Commas inside a raw literal do not split the macro argument. The text lands as the
// first record of the first table, so paths for these cases start with
// /database/tables/0/records/0.
#define DB(x)                                                                                                           \
    R"({"kind": "model", "database": {"organisation": "combined", "tables": [{"media": 0, "format": 0, "records": [)" x \
    "]}]}}"

// Neighbouring cases often separate two checks on one member. Width 0 fails the range 1 to 4,
// while width 3 passes it and fails the list 1, 2 or 4. Table tag 4 lies below 8, while tag 10 is
// in range but no multiple of 4. Each entry should hold a single fault, or the path reported would
// depend on the order in which the compiler looks.
const Case kCases[] = {
    {"[]", "/", "expected an object"},
    {"{}", "/", "expected a member \"kind\""},
    {R"({"kind": "models"})", "/kind", "one of \"model\", \"name-list\", \"group\", \"change\""},
    {R"({"kind": "model", "resourcs": []})", "/resourcs", "unexpected member \"resourcs\""},
    {R"({"kind": "group", "resources": []})", "/resources", "unexpected member"},
    {RES(R"({"id": 1000, "type": "block", "width": 3, "values": []})"), "/resources/0/width", "1, 2 or 4"},
    {RES(R"({"id": 1000, "type": "block", "width": 0, "values": []})"), "/resources/0/width", "from 1 to 4"},
    {RES(R"({"id": 1000, "type": "blok", "width": 4, "values": []})"), "/resources/0/type", "\"chain\""},
    {RES(R"({"id": -1, "type": "block", "width": 4, "values": []})"), "/resources/0/id", "from 0 to 32767"},
    {RES(R"({"id": 1, "tag": 16, "type": "block", "width": 4, "values": []})"), "/resources/0/tag",
     "resource tag"},
    {RES(R"({"id": 1, "type": "block", "width": 1, "values": [256]})"), "/resources/0/values/0",
     "-128 to 255"},
    {RES(R"({"id": 1, "type": "block", "width": 4, "values": [1], "keys": []})"), "/resources/0/keys",
     "block"},
    {RES(R"({"id": 1, "type": 2, "width": 2, "keys": [200], "records": []})"), "/resources/0/keys/0",
     "0 to 199"},
    {RES(R"({"id": 1, "type": 2, "width": 2, "keys": [1], "records": [{"key": [-32768], "values": [1]}]})"),
     "/resources/0/records/0/key/0", "\"*\" for any value"},
    {RES(R"({"id": 1, "type": 2, "width": 2, "keys": [1, 3], "records": [{"key": [1], "values": [1]}]})"),
     "/resources/0/records/0/key", "each of the table's 2 key items"},
    {RES(R"({"id": 1, "type": 3, "width": 2, "keys": [], "records": [{"values": [1, 2]}, {"values": [1]}]})"),
     "/resources/0/records/1/values", "2 values"},
    {RES(R"({"id": 1, "type": 3, "width": 2, "keys": [], "valueCount": 1, "records": [{"values": [1, 2]}]})"),
     "/resources/0/valueCount", "at least 2"},
    {RES(R"({"id": 1, "type": 2, "width": 2, "keys": [], "records": [{"command": "x"}]})"),
     "/resources/0/records/0/command", "width 1"},
    {RES(R"({"id": 1, "type": 2, "width": 2, "keys": [], "records": [{"values": [1], "next": 2}]})"),
     "/resources/0/records/0", "one of \"values\", \"command\" or \"next\""},
    {RES(R"({"id": 1, "type": "chain", "keys": [], "records": [{"values": [1, 2]}]})"),
     "/resources/0/records", "lead to one resource"},
    {RES(R"({"id": 1, "data": {"hex": "1g"}})"), "/resources/0/data/hex", "hex digit pairs"},
    {RES(R"({"id": 1, "data": {"hex": "123"}})"), "/resources/0/data/hex", "hex digit pairs"},
    {RES(R"({"id": 1, "data": "\u0100"})"), "/resources/0/data", "\\u0000 to \\u00ff"},
    {RES(R"({"id": 1, "data": ""})"), "/resources/0/data", "at least one byte"},
    {R"({"kind": "model", "tables": [{"tag": 10, "id": 1, "data": "x"}]})", "/tables/0/tag", "multiple of 4"},
    {R"({"kind": "model", "tables": [{"tag": 12, "id": 1, "data": "x"}]})", "/tables/0/tag",
     "no other member"},
    {R"({"kind": "model", "tables": [{"tag": 0, "id": 1, "data": "x"}]})", "/tables/0/tag", "8 to 65532"},
    {R"({"kind": "model", "tables": [{"tag": 4, "id": 1, "data": "x"}]})", "/tables/0/tag", "8 to 65532"},
    {R"({"kind": "model", "tables": [{"tag": 2000000000, "id": 1, "data": "x"}]})", "/tables/0/tag",
     "8 to 65532"},
    {R"({"kind": "model", "database": {"organisation": "joined", "tables": []}})", "/database/organisation",
     "\"combined\", \"separated\""},
    {DB(R"({"key": {"printQuality": 32}})"), "/database/tables/0/records/0/key/printQuality", "0 to 31"},
    {DB(R"({"key": {"setting35": 1}})"), "/database/tables/0/records/0/key/setting35", "unexpected setting"},
    {DB(R"({"paramValueA": 1})"), "/database/tables/0/records/0", "a member \"key\""},
    {DB(R"({"key": {}, "modeValues": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]})"),
     "/database/tables/0/records/0/modeValues", "at most 10 values"},
    {DB(R"({"key": {}, "modeEntries": [[0, 32, 0, 0, 0, 0]]})"),
     "/database/tables/0/records/0/modeEntries/0/1", "0 to 31"},
    {DB(R"({"key": {}, "byteFieldA": "0123456789012345678901234"})"),
     "/database/tables/0/records/0/byteFieldA", "at most 24 bytes"},
    {DB(R"({"key": {}, "command": "x"})"), "/database/tables/0/records/0/command", "unexpected member"},
    {R"({"kind": "model", "database": {"organisation": "combined", "tables": [{"media": 1000, "format": 0, "records": []}]}})",
     "/database/tables/0/media", "0 to 999"},
    {R"({"kind": "model", "database": {"organisation": "separated", "tables": [{"id": 2000, "entryCount": 1,
       "records": [{"key": {}, "entries": [[1, 2, 3], [4, 5, 6]]}]}]}})",
     "/database/tables/0/records/0/entries", "at most entryCount (1)"},
    {R"({"kind": "model", "database": {"organisation": "separated", "tables": [{"id": 2006, "records": []}]}})",
     "/database/tables/0/id", "2000 to 2005"},
    {R"({"kind": "model", "database": {"organisation": "separated", "tables": [{"tag": 12, "id": 1, "data": "x"}]}})",
     "/database/tables/0/tag", "tag 8"},
    {R"({"kind": "model", "base": "no-such-model.json"})", "/base", "the name of a readable description"},
    {R"({"kind": "name-list", "entries": [{"model": 21, "defaultName": "twelve-chars"}]})",
     "/entries/0/defaultName", "at most 11 characters"},
    {R"({"kind": "name-list", "entries": [{"model": 21}]})", "/entries/0", "a member \"defaultName\""},
    {R"({"kind": "change", "entries": [{"model": 21, "modelFile": 1296}]})", "/entries/0/modelFile",
     "-1 to 1295"},
    {R"({"kind": "group", "entries": [{"model": 1000, "group": 1}]})", "/entries/0/model", "0 to 999"},
    {R"({"kind": "group", "entries": [{"tag": 16, "id": 1, "data": "x"}]})", "/entries/0/tag", "tag 8"},
};

TEST(Errors, EachFaultNamesItsPathAndExpectation) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.json);
        try {
            CompileDescription(Json::parse(c.json));
            // Reached only when nothing was thrown. An exception of another type passes the
            // handler below and fails the test as well.
            ADD_FAILURE() << "compiled";
        } catch (const DescriptionError &e) {
            // The path must match exactly, the message only in part, so its wording can change
            // around the listed words.
            EXPECT_EQ(e.Path(), c.path);
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// Returns void because the ASSERT macros leave the function with a plain return. A failed write
// therefore ends this helper and marks the test failed, but the caller carries on.
void WriteText(const std::string &path, const std::string &text) {
    ASSERT_TRUE(modelkit::WriteFileAtomically(path, modelkit::Bytes(text.begin(), text.end())));
}

TEST(Errors, ToolExitsWithStatus2AndLeavesTheOutputAlone) {
    const std::string dir = std::getenv("VEXO_TEST_TMPDIR");
    const std::string bad = dir + "/bad.json", out = dir + "/out.tbl";
    // These three bytes stand in for an earlier output; a compile that truncated or replaced the
    // file before finding the fault would lose them.
    WriteText(out, "old");

    // These messages include the file name and, where there is one, the offending value. The
    // cut-off text is 9 characters long, so its parse error falls at column 10, just past the end,
    // and is placed at /kind, the member whose value was due. 1E400 is valid JSON but exceeds the
    // largest double, about 1.8E308.
    const struct {
        const char *text;
        const char *message;
    } kInputs[] = {
        {R"({"kind": "model", "resources": [{"id": 1}]})",
         "bad.json: /resources/0: expected a member \"type\""},
        {"{\"kind\": ", "bad.json: /kind: not valid JSON: parse error at line 1, column 10"},
        {R"({"kind": "model", "resources": [{"id": 1, "type": "block", "width": 4, "values": [1, 1E400]}]})",
         "bad.json: /resources/0/values/1: expected a number a double can hold, found 1E400"},
        {R"({"kind": "model", "resources": [{"id": 1, "type": "block", "width": 0, "values": []}]})",
         "bad.json: /resources/0/width: expected an integer from 1 to 4, found 0"},
        {R"({"kind": "model", "tables": [{"tag": 4, "id": 1, "data": "x"}]})",
         "bad.json: /tables/0/tag: expected an integer from 8 to 65532, found 4"},
    };
    for (const auto &in : kInputs) {
        WriteText(bad, in.text);
        const ToolRun r = Tool("compile " + bad + " -o " + out);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.output.rfind("vexo-model: ", 0), 0u) << r.output;
        EXPECT_NE(r.output.find(in.message), std::string::npos) << r.output;
        modelkit::Bytes kept;
        // Read back after each input, so that damage is pinned to the input that caused it.
        ASSERT_TRUE(modelkit::ReadWholeFile(out, &kept));
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "old");
    }
    EXPECT_EQ(Tool("compile " + dir + "/missing.json -o " + out).status, 2);
    // The path still holds the last faulty description from the loop, so dump is given JSON text;
    // this has to run before the file is rewritten below.
    EXPECT_EQ(Tool("dump " + bad).status, 2);  // not a table file
    EXPECT_EQ(Tool("frobnicate").status, 2);

    // A good description is written, and its dump compiles to the same bytes.
    WriteText(bad, R"({"kind": "model", "version": "v1", "tables": [{"tag": 16, "id": 3, "data": "abc"}]})");
    // The same output path now has to be replaced, which shows that the loop's unchanged "old" did
    // not come from a tool that never writes. ASSERT stops the test here because the next commands
    // need this file.
    ASSERT_EQ(Tool("compile " + bad + " -o " + out).status, 0);
    ASSERT_EQ(Tool("dump " + out + " -o " + dir + "/dump.json").status, 0);
    ASSERT_EQ(Tool("compile " + dir + "/dump.json -o " + dir + "/again.tbl").status, 0);
    modelkit::Bytes a, b;
    ASSERT_TRUE(modelkit::ReadWholeFile(out, &a));
    ASSERT_TRUE(modelkit::ReadWholeFile(dir + "/again.tbl", &b));
    // Comparing bytes covers the whole file, so a version, tag, id or data that dump dropped or
    // altered would show up here.
    EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace vexo::model
