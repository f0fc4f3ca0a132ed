// vexo-print's options, the host records they become, and the resolution read from the set-up run.
#include "tools/vexo-print/job.h"

#include <gtest/gtest.h>

#include <vector>

#include "hostkit/result_codes.h"

namespace vexo::tools {
namespace {

struct Parsed {
    bool ok;
    JobSettings settings;
    std::string message;
    int status = -1;
};

Parsed Parse(std::vector<const char *> args) {
    args.insert(args.begin(), "vexo-print");
    Parsed p;
    p.ok = ParseJobOptions(static_cast<int>(args.size()), args.data(), &p.settings, &p.message, &p.status);
    return p;
}

TEST(JobOptions, SettingsByNameOrCode) {
    struct Case {
        std::vector<const char *> args;
        int media, quality, paper, width, height;
    };
    const Case cases[] = {
        {{}, 0, 5, 9, 21000, 29700},
        {{"--media", "photo", "--quality", "fine"}, 52, 10, 9, 21000, 29700},
        {{"--media", "MATTE", "--quality", "draft", "--paper", "letter"}, 7, 15, 1, 21590, 27940},
        {{"--media", "42", "--quality", "0", "--paper", "9"}, 42, 0, 9, 21000, 29700},
        {{"--custom-size", "100x150.25"}, 0, 5, 256, 10000, 15025},
        {{"--paper", "77"}, 0, 5, 77, 21000, 29700},  // an unknown code keeps the A4 dimensions
    };
    for (const auto &c : cases) {
        std::vector<const char *> args = {"--model-dir", "d", "--model", "m.tbl"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("a.png");
        const Parsed p = Parse(args);
        ASSERT_TRUE(p.ok) << p.message;
        EXPECT_EQ(p.settings.mediaType, c.media);
        EXPECT_EQ(p.settings.printQuality, c.quality);
        EXPECT_EQ(p.settings.paperSize, c.paper);
        EXPECT_EQ(p.settings.paperWidth, c.width);
        EXPECT_EQ(p.settings.paperHeight, c.height);
    }
    const Parsed p = Parse({"--model-dir", "d", "--model", "m", "--mono", "--banner", "--head", "1", "-q",
                            "--no-black", "-o", "out.prn", "a.png", "b.pnm"});
    ASSERT_TRUE(p.ok) << p.message;
    EXPECT_TRUE(p.settings.monochrome && p.settings.banner && p.settings.quiet && p.settings.noBlack);
    EXPECT_EQ(p.settings.printHead, 1);
    EXPECT_EQ(p.settings.output, "out.prn");
    EXPECT_EQ(p.settings.images, (std::vector<std::string>{"a.png", "b.pnm"}));
}

TEST(JobOptions, MistakesAreNamed) {
    struct Case {
        std::vector<const char *> args;
        const char *message;
    };
    const Case cases[] = {
        {{"--model-dir", "d", "--model", "m", "--bogus", "a.png"}, "--bogus"},
        {{"--model-dir", "d", "a.png"}, "--model is required"},
        {{"--model-dir", "d", "--model", "m"}, "images is required"},
        {{"--model-dir", "d", "--model", "m", "--media", "glossy", "a.png"}, "unknown media 'glossy'"},
        {{"--model-dir", "d", "--model", "m", "--quality", "best", "a.png"}, "unknown print quality 'best'"},
        {{"--model-dir", "d", "--model", "m", "--paper", "a3", "a.png"}, "unknown paper size 'a3'"},
        {{"--model-dir", "d", "--model", "m", "--custom-size", "100", "a.png"}, "bad custom size '100'"},
        {{"--model-dir", "d", "--model", "m", "--custom-size", "0x10", "a.png"}, "bad custom size"},
        {{"--model-dir", "d", "--model", "m", "--resolution", "10", "a.png"}, "--resolution"},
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

TEST(JobOptions, HostRecordCarriesTheChoicesInItsExtendedForm) {
    JobSettings s;
    s.mediaType = 52;
    s.printQuality = 10;
    s.paperSize = 256;
    s.paperWidth = 10000;
    s.paperHeight = 15000;
    s.printHead = 1;
    s.monochrome = true;
    s.banner = true;
    const HostParm h = MakeHostParm(s);
    EXPECT_EQ(h.hostCode, -1);
    EXPECT_EQ(h.extHostCode, 0);
    EXPECT_EQ(h.mediaType, 52);
    EXPECT_EQ(h.printQuality, 10);
    EXPECT_EQ(h.paperSize, 256);
    EXPECT_EQ(h.customWidth, 10000);
    EXPECT_EQ(h.customHeight, 15000);
    EXPECT_EQ(h.printHead, 1);
    EXPECT_EQ(h.setting21, 1);
    EXPECT_EQ(h.bannerFlag, 1);
    EXPECT_EQ(h.setting35, 0);
    EXPECT_EQ(h.setting43, 99);
    s.paperSize = 9;  // a known size sends no dimensions
    s.noBlack = true;
    const HostParm k = MakeHostParm(s);
    EXPECT_EQ(k.customWidth, 0);
    EXPECT_EQ(k.setting35, 1);

    QxParm parm;
    std::string error;
    s.modelDir = "/models";
    s.modelFile = "vexo100.tbl";
    ASSERT_TRUE(MakeQxParm(s, &parm, &error));
    EXPECT_STREQ(parm.dataFileName, "vexo100.tbl");
    EXPECT_EQ(parm.dataDir, s.modelDir.c_str());
    s.modelFile = std::string(60, 'x');  // no room for the terminating NUL
    EXPECT_FALSE(MakeQxParm(s, &parm, &error));
    EXPECT_NE(error.find("1 to 59 characters"), std::string::npos);
}

TEST(JobOptions, ResolutionComesFromTheSetupRun) {
    using B = std::vector<uint8_t>;
    B longPageFormat = {0x1b, '(', 'p', 46, 0};
    B params(46, 0);
    params[12] = 0x02;  // 600 dpi
    params[13] = 0x58;
    longPageFormat.insert(longPageFormat.end(), params.begin(), params.end());
    struct Case {
        const char *name;
        B setup;
        bool found;
        int x, y;
    };
    B both = longPageFormat;
    const B d = {0x1b, '(', 'd', 4, 0, 0x01, 0x68, 0x02, 0xd0};  // 360 down, 720 across
    both.insert(both.end(), d.begin(), d.end());
    const Case cases[] = {
        {"ESC ( d", d, true, 720, 360},
        {"model bytes before it", B{0x00, 0x1b, 0x40, 0x1b, '(', 'd', 4, 0, 0x01, 0x68, 0x01, 0x68}, true,
         360, 360},
        {"long ESC ( p", longPageFormat, true, 600, 600},
        {"ESC ( d wins over ESC ( p", both, true, 720, 360},
        {"short ESC ( p has none", B{0x1b, '(', 'p', 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, 0, 0},
        {"truncated ESC ( d", B{0x1b, '(', 'd', 4, 0, 0x01, 0x68}, false, 0, 0},
        {"resolution out of range", B{0x1b, '(', 'd', 4, 0, 0, 0, 0, 0}, false, 0, 0},
        {"empty", B{}, false, 0, 0},
    };
    for (const auto &c : cases) {
        int x = 0, y = 0;
        EXPECT_EQ(ResolutionOfSetup(c.setup, &x, &y), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(x, c.x) << c.name;
            EXPECT_EQ(y, c.y) << c.name;
        }
    }
}

}  // namespace
}  // namespace vexo::tools

namespace vexo::tools {
namespace {

TEST(ResultCodes, MeaningsDependOnTheCallWhereCodesAreShared) {
    struct Case {
        int code;
        const char *call;
        const char *meaning;
    };
    const Case cases[] = {
        {-148, "OutputInitPart (page 1)", "print mode not supported for these settings"},
        {-148, "OutputProduceTwo (page 2) at raster 7", "raster conversion error"},
        {-148, "OutputFormFeed (page 1)", "not on banner paper"},
        {-128, "OutputInitTwo", "wrong model number"},
        {-256, "OutputComplete", "call out of sequence"},
        {-32506, "OutputOpen", "the output context could not be made (no memory)"},
        {-1, "OutputFlush", "unknown result code"},
    };
    for (const auto &c : cases) EXPECT_EQ(OutputCodeMeaning(c.code, c.call), c.meaning) << c.call;
    EXPECT_EQ(ComposerCodeMeaning(-2005),
              "the margin computation failed: paper size unknown to the model or outside "
              "its limits");
    EXPECT_EQ(ComposerCodeMeaning(-9999), "unknown result code");
}

}  // namespace
}  // namespace vexo::tools
