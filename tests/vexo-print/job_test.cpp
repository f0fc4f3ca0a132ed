// vexo-print's options and the kit settings they become.
#include "tools/vexo-print/job.h"

#include <gtest/gtest.h>

#include <vector>

namespace vexo::tools {
namespace {

// Feeds argument lists to ParseJobOptions in this process and checks the settings, message and
// exit status that come back. Parse makes that one call and gathers its outputs in a Parsed, so a
// case is just a list of words and what they should give. The first test holds lists that are
// accepted, the second lists that are refused, and --help, which also answers false but with
// kExitOk.
struct Parsed {
    bool ok;
    JobSettings settings;
    std::string message;
    int status = -1;
};

Parsed Parse(std::vector<const char *> args) {
    // The parser expects argv as main gets it, name first, so {"--help"} arrives as two arguments.
    args.insert(args.begin(), "vexo-print");
    Parsed p;
    p.ok = ParseJobOptions(static_cast<int>(args.size()), args.data(), &p.settings, &p.message, &p.status);
    return p;
}

TEST(JobOptions, OptionsBecomeKitSettings) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        std::vector<const char *> args;
        // Compared in order too: --mono --banner --head 1 must give head, color, banner, not the
        // order typed.
        Pairs kit;
    };
    const Case cases[] = {
        {{}, {}},
        {{"--media", "photo", "--quality", "fine"}, {{"media", "photo"}, {"quality", "fine"}}},
        {{"--media", "MATTE", "--quality", "draft", "--paper", "letter"},
         {{"media", "MATTE"}, {"quality", "draft"}, {"paper", "letter"}}},
        {{"--media", "42", "--quality", "0", "--paper", "9"},
         {{"media", "42"}, {"quality", "0"}, {"paper", "9"}}},
        {{"--custom-size", "100x150.25"}, {{"paper", "custom_100x150.25mm"}}},
        {{"--mono", "--banner", "--head", "1"}, {{"head", "1"}, {"color", "monochrome"}, {"banner", "true"}}},
        {{"--no-black", "--resolution", "720"}, {{"resolution", "720"}, {"color", "color-no-black"}}},
    };
    for (const auto &c : cases) {
        // The model options and one image surround each case's own options, because a list without
        // a model or an image is refused. The empty case therefore parses and must yield no kit
        // settings.
        std::vector<const char *> args = {"--model-dir", "d", "--model", "m.tbl"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("a.png");
        const Parsed p = Parse(args);
        ASSERT_TRUE(p.ok) << p.message;
        EXPECT_EQ(p.settings.kitTexts, c.kit);
        EXPECT_NE(p.settings.kit, nullptr);
    }
    const Parsed p = Parse({"--model-dir", "d", "--model", "m", "-q", "-o", "out.prn", "a.png", "b.pnm"});
    ASSERT_TRUE(p.ok) << p.message;
    EXPECT_TRUE(p.settings.quiet);
    EXPECT_EQ(p.settings.output, "out.prn");
    EXPECT_EQ(p.settings.images, (std::vector<std::string>{"a.png", "b.pnm"}));
    // Asking for capabilities needs neither an image nor --model-dir, unlike the print jobs above.
    const Parsed caps = Parse({"--model", "m", "--capabilities", "--json"});
    ASSERT_TRUE(caps.ok) << caps.message;
    EXPECT_TRUE(caps.settings.capabilities && caps.settings.json && caps.settings.modelDir.empty());
}

TEST(JobOptions, MistakesAreNamed) {
    struct Case {
        std::vector<const char *> args;
        // A fragment to find anywhere in the message, so the wording around it may change.
        const char *message;
    };
    const Case cases[] = {
        {{"--model-dir", "d", "--model", "m", "--bogus", "a.png"}, "--bogus"},
        {{"--model-dir", "d", "a.png"}, "--model is required"},
        {{"--model-dir", "d", "--model", "m"}, "images is required"},
        {{"--model-dir", "d", "--model", "m", "-", "a.png", "-"}, "standard input (-) can be read only once"},
        {{"--model-dir", "d", "--model", "m", "--custom-size", "100", "a.png"}, "bad custom size '100'"},
        {{"--model-dir", "d", "--model", "m", "--custom-size", "0x10", "a.png"}, "bad custom size"},
        {{"--model-dir", "d", "--model", "m", "--resolution", "10", "a.png"}, "resolution '10' must be"},
        {{"--model-dir", "d", "--model", "m", "--head", "x", "a.png"}, "head 'x' is not"},
    };
    for (const auto &c : cases) {
        const Parsed p = Parse(c.args);
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.status, kExitBadInput);
        EXPECT_NE(p.message.find(c.message), std::string::npos) << p.message;
    }
    const Parsed help = Parse({"--help"});
    EXPECT_FALSE(help.ok);
    EXPECT_EQ(help.status, kExitOk);
    EXPECT_NE(help.message.find("--custom-size"), std::string::npos);
}

}  // namespace
}  // namespace vexo::tools
