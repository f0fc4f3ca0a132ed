// A model's vocabulary: checked with the path of each fault, inherited through "base", written
// beside the model by compile and taken back into the description by dump.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "description.h"
#include "model_tool.h"
#include "modelkit/table_file.h"
#include "vocabulary.h"

namespace vexo::model {
namespace {

// An unreadable file comes back as the text "(missing)", so a later comparison fails and shows
// that text instead of stopping here.
std::string Read(const std::string &path) {
    modelkit::Bytes bytes;
    if (!modelkit::ReadWholeFile(path, &bytes)) return "(missing)";
    return std::string(bytes.begin(), bytes.end());
}

// This helper returns void because gtest allows fatal assertions only in void functions. A failed
// write leaves this helper, not the calling test.
void Write(const std::string &path, const std::string &text) {
    ASSERT_TRUE(modelkit::WriteFileAtomically(path, modelkit::Bytes(text.begin(), text.end())));
}

bool Exists(const std::string &path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0;
}

TEST(Vocabulary, EachFaultNamesItsPathAndExpectation) {
    // Paths count array elements from 0. A missing member is reported at the object that lacks it
    // (/vocabulary/media/0), a wrong value at the member itself: /vocabulary/media/1/pwg/1 is the
    // second keyword of the second medium, "k", which the first medium already has.
    const struct {
        const char *vocabulary, *path, *message;
    } cases[] = {
        {R"({"media": [{"code": 0, "name": "plain", "pwg": "stationery"}]})", "/vocabulary/media/0",
         "a member \"rank\""},
        {R"({"media": [{"code": 0, "name": "plain paper", "pwg": "stationery", "rank": 0}]})",
         "/vocabulary/media/0/name", "without spaces"},
        {R"({"media": [{"code": 0, "name": "a", "pwg": [], "rank": 0}]})", "/vocabulary/media/0/pwg",
         "a PWG media-type keyword or an array"},
        {R"({"media": [{"code": 0, "name": "a", "pwg": "k", "rank": 0}, {"code": 1, "name": "b", "pwg": ["j", "k"], "rank": 1}]})",
         "/vocabulary/media/1/pwg/1", "a keyword no other media has"},
        {R"({"media": [{"code": 0, "name": "a", "pwg": "k", "rank": 0}, {"code": 0, "name": "b", "pwg": "j", "rank": 1}]})",
         "/vocabulary/media/1/code", "a code not given before"},
        {R"({"qualities": [{"code": 5, "name": "normal", "ipp": 7, "rank": 0}]})", "/vocabulary/qualities/0/ipp",
         "3 to 5"},
        {R"({"papers": [{"code": 9, "name": "a4", "pwg": "iso_a4_210x297mm", "size": [21000]}]})",
         "/vocabulary/papers/0/size", "[width, height]"},
        {R"({"inks": {"orange": "orange"}})", "/vocabulary/inks/orange", "unexpected member"},
        {R"({"make_and_model": ""})", "/vocabulary/make_and_model", "a text of 1 to 127"},
        {R"({"colours": []})", "/vocabulary/colours", "unexpected member"},
        {R"([])", "/vocabulary", "an object"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.vocabulary);
        // The fragment is pasted in as raw JSON, so a case can put any value there, even the array
        // of the last one. Parsing stays outside the try, so a syntax error in a case is not taken
        // for the expected fault.
        const Json description = Json::parse(std::string(R"({"kind": "model", "vocabulary": )") + c.vocabulary + "}");
        try {
            CompileDescription(description);
            // Reached only when nothing was thrown. The failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << "compiled";
        } catch (const DescriptionError &e) {
            // The path must match exactly, while the message need only contain the given words.
            EXPECT_EQ(e.Path(), c.path);
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(Vocabulary, CompileWritesItBesideTheModelAndDumpTakesItBack) {
    const std::string dir = std::getenv("VEXO_TEST_TMPDIR");
    const std::string sources = VEXO_SAMPLE_SOURCES_DIR;
    // A model with a base: the base's names with the model's own make and model.
    ToolRun r = Tool("compile " + sources + "/vexo100c.json -o " + dir + "/calibrated.tbl");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string vocabulary = Read(dir + "/calibrated.vocab.json");
    // The search includes the quotes and the space after the colon, so the layout of the written
    // JSON matters here as well as the value.
    EXPECT_NE(vocabulary.find("\"make_and_model\": \"Vexo VX100 calibrated\""), std::string::npos) << vocabulary;
    EXPECT_NE(vocabulary.find("\"photographic-glossy\""), std::string::npos);
    EXPECT_NE(vocabulary.find("\"kind\": \"vocabulary\""), std::string::npos);
    // The sample directory's copy must match this fresh compile byte for byte.
    EXPECT_EQ(Read(std::string(VEXO_SAMPLE_MODELS_DIR) + "/vexo100c.vocab.json"), vocabulary);

    // The dump carries it; compiling the dump gives both files again.
    r = Tool("dump " + dir + "/calibrated.tbl -o " + dir + "/calibrated-dump.json");
    ASSERT_EQ(r.status, 0) << r.output;
    // Checked before recompiling, so that a vocabulary lost by the dump is told apart from one
    // lost by the compile.
    EXPECT_NE(Read(dir + "/calibrated-dump.json").find("\"vocabulary\""), std::string::npos);
    r = Tool("compile " + dir + "/calibrated-dump.json -o " + dir + "/again.tbl");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(Read(dir + "/again.tbl"), Read(dir + "/calibrated.tbl"));
    EXPECT_EQ(Read(dir + "/again.vocab.json"), vocabulary);

    // A damaged description beside the model is named by the dump.
    Write(dir + "/again.vocab.json", "{\"media\": 3}");
    // The planted file is valid JSON with a number where the array belongs. Its path is /media,
    // without the /vocabulary prefix, because the file is read as a document of its own.
    r = Tool("dump " + dir + "/again.tbl");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("again.vocab.json: /media: expected an array"), std::string::npos) << r.output;

    // A model without a vocabulary leaves none beside it, not an older one; other kinds write none.
    Write(dir + "/plain.json", R"({"kind": "model", "version": "X 1"})");
    // An older vocabulary is planted first, so the check below shows that compile removes it, not
    // merely that it writes none.
    Write(dir + "/plain.vocab.json", vocabulary);
    r = Tool("compile " + dir + "/plain.json -o " + dir + "/plain.tbl");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(Exists(dir + "/plain.vocab.json"));
    r = Tool("compile " + sources + "/vexoname581.json -o " + dir + "/vexoname581.tbl");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(Exists(dir + "/vexoname581.vocab.json"));
    // Only the extension of the last path component is replaced. The dot in "b.c" stays, and a
    // name without an extension gets the suffix appended, even below a directory called "dir.tbl".
    EXPECT_EQ(VocabularyPathFor("a/b.c/model.tbl"), "a/b.c/model.vocab.json");
    EXPECT_EQ(VocabularyPathFor("dir.tbl/model"), "dir.tbl/model.vocab.json");
}

}  // namespace
}  // namespace vexo::model
