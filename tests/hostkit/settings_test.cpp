// Settings texts, names with their PWG keywords, the host records the settings become, the
// resolution read from the set-up run, and the one table of result texts.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hostkit/compose.h"
#include "hostkit/result_codes.h"
#include "hostkit/settings.h"
#include "vexo/vexohost.h"

namespace vexo::host {
namespace {

using Settings = std::unique_ptr<vexo_settings, void (*)(vexo_settings *)>;
// The pointer carries vexo_settings_free as its deleter, so the object is released on each way out
// of a test, also when a failed ASSERT returns early.
Settings NewSettings() {
    return Settings(vexo_settings_new(), vexo_settings_free);
}

// Each row starts from fresh settings, so nothing set by one text can make a later row pass.
TEST(Settings, NamesPwgKeywordsAndCodesAreRead) {
    // A 0 in media, quality or paper means the field is not compared. Rows such as
    // media=stationery or quality=0 therefore show only that the text is accepted.
    struct Case {
        const char *text;
        int media, quality;
        bool ipp;
        int paper, width, height;
    };
    // Widths and heights are in hundredths of a millimetre: 150.25 mm gives 15025, and 4 in gives
    // 4 x 2540 = 10160. A bare code without a known size, such as 77, keeps its number and gets 0
    // x 0.
    const Case cases[] = {
        {"", 0, 0, false, 0, 0, 0},
        {"media=photo quality=fine", 52, 10, false, 0, 0, 0},
        {"media=MATTE,quality=draft,paper=letter", 7, 15, false, 1, 21590, 27940},
        {"media=photographic-glossy quality=ipp:5 paper=iso_a4_210x297mm", 52, 5, true, 9, 21000, 29700},
        {"media=stationery paper=na_letter_8.5x11in", 0, 0, false, 1, 21590, 27940},
        {"media=42 quality=0 paper=9", 42, 0, false, 9, 21000, 29700},
        {"paper=custom_100x150.25mm", 0, 0, false, 256, 10000, 15025},
        {"paper=custom_4x6in", 0, 0, false, 256, 10160, 15240},
        {"paper=iso_a5_148x210mm", 0, 0, false, 256, 14800, 21000},  // a size the kit has no code for
        {"paper=77", 0, 0, false, 77, 0, 0},                        // nor for this code
    };
    for (const auto &c : cases) {
        Settings s = NewSettings();
        // Filled beforehand, so that the empty text expected below proves that a successful parse
        // clears the message itself.
        char message[200] = "untouched";
        ASSERT_EQ(vexo_settings_parse(s.get(), c.text, message, sizeof message), VEXO_OK) << c.text << ": " << message;
        EXPECT_STREQ(message, "");
        if (c.media != 0) {
            EXPECT_EQ(s->media, c.media) << c.text;
        }
        if (c.quality != 0 || c.ipp) {
            EXPECT_EQ(s->quality, c.quality) << c.text;
            EXPECT_EQ(s->qualityIpp, c.ipp) << c.text;
        }
        // The size is compared even when it is 0 x 0, which is how the row for paper 77 shows that
        // no dimensions are made up.
        if (c.paper != 0) {
            EXPECT_EQ(s->paper, c.paper) << c.text;
            EXPECT_EQ(s->paperWidth, c.width) << c.text;
            EXPECT_EQ(s->paperHeight, c.height) << c.text;
        }
    }
    Settings s = NewSettings();
    // A null message with room 0 is accepted by a caller that wants the result code alone.
    ASSERT_EQ(vexo_settings_parse(s.get(), "color=monochrome banner=yes head=2 resolution=720", nullptr, 0), VEXO_OK);
    EXPECT_TRUE(s->colorSet && s->color == VEXO_MONOCHROME && s->banner && s->head == 2 && s->resolution == 720);
}

TEST(Settings, MistakesAreNamedAndMessagesFitTheirRoom) {
    // The message column holds a fragment that must occur somewhere in the text, so the rest of
    // the wording can change without touching these rows.
    struct Case {
        const char *key, *value, *message;
        int code;
    };
    const Case cases[] = {
        {"media", "glossy", "media 'glossy' is neither", VEXO_ERR_SETTING},
        {"quality", "best", "quality 'best' is neither", VEXO_ERR_SETTING},
        {"quality", "ipp:6", "must be ipp:3, ipp:4 or ipp:5", VEXO_ERR_SETTING},
        {"paper", "a3", "paper 'a3' is neither", VEXO_ERR_SETTING},
        {"paper", "custom_0x10mm", "paper 'custom_0x10mm' is neither", VEXO_ERR_SETTING},
        {"paper", "custom_10x10ft", "paper 'custom_10x10ft'", VEXO_ERR_SETTING},
        {"color", "sepia", "color 'sepia' is neither", VEXO_ERR_SETTING},
        {"banner", "maybe", "banner 'maybe'", VEXO_ERR_SETTING},
        {"head", "99999", "head '99999'", VEXO_ERR_SETTING},
        {"resolution", "10", "resolution '10' must be 60 to 2880", VEXO_ERR_SETTING},
        {"tray", "2", "unknown setting 'tray'", VEXO_ERR_SETTING},
    };
    for (const auto &c : cases) {
        Settings s = NewSettings();
        // Left unset on purpose of the check below: the failing call has to write a terminated
        // text here, since std::string reads up to the terminator.
        char message[200];
        EXPECT_EQ(vexo_settings_set(s.get(), c.key, c.value, message, sizeof message), c.code) << c.key;
        EXPECT_NE(std::string(message).find(c.message), std::string::npos) << message;
    }
    // A short room gets the start of the message, terminated, and nothing beyond.
    Settings s = NewSettings();
    char room[12];
    // The fill makes a write past the stated room visible.
    std::memset(room, '#', sizeof room);
    // The call is told of 8 of the 12 bytes. That leaves seven characters, "media '", and the
    // terminator in room[7], so room[8] must still be '#'.
    EXPECT_EQ(vexo_settings_set(s.get(), "media", "glossy", room, 8), VEXO_ERR_SETTING);
    EXPECT_STREQ(room, "media '");
    EXPECT_EQ(room[8], '#');
    // A word without '=' fails the whole text, although the setting before it is good.
    EXPECT_EQ(vexo_settings_parse(s.get(), "media=plain quality", room, sizeof room), VEXO_ERR_SETTING);
    // Null arguments have a result code of their own, apart from that of a bad key or value, and
    // need no message room.
    EXPECT_EQ(vexo_settings_set(nullptr, "media", "plain", nullptr, 0), VEXO_ERR_ARGUMENT);
    EXPECT_EQ(vexo_settings_set(s.get(), nullptr, "plain", nullptr, 0), VEXO_ERR_ARGUMENT);
    EXPECT_EQ(vexo_settings_parse(s.get(), nullptr, nullptr, 0), VEXO_ERR_ARGUMENT);
}

TEST(Names, CodesWithoutANameShowAsNumbers) {
    char room[16];
    EXPECT_STREQ(vexo_media_name(0, room, sizeof room), "plain");
    EXPECT_STREQ(vexo_media_name(52, room, sizeof room), "photo");
    // The lowest 16-bit value is the longest such number: six characters and the terminator, well
    // within the 16 bytes.
    EXPECT_STREQ(vexo_media_name(-32768, room, sizeof room), "-32768");
    EXPECT_STREQ(vexo_quality_name(10, room, sizeof room), "fine");
    EXPECT_STREQ(vexo_quality_name(99, room, sizeof room), "99");
    EXPECT_STREQ(vexo_media_pwg_name(7), "photographic-matte");
    // Here a code without a name gives a null pointer, not a number or "unknown" as the other
    // lookups do, so callers have to test for it.
    EXPECT_EQ(vexo_media_pwg_name(99), nullptr);
    EXPECT_STREQ(vexo_color_mode_name(VEXO_COLOR_NO_BLACK), "color-no-black");
    EXPECT_STREQ(vexo_color_mode_name(7), "unknown");
    EXPECT_STREQ(vexo_ink_name(VEXO_INK_MAGENTA_2), "light-magenta");
    EXPECT_STREQ(vexo_ink_name(-1), "unknown");
    // Only the fallback text is ruled out, which leaves the wording of the real message free.
    EXPECT_STRNE(vexo_strerror(VEXO_ERR_WRITE), "unknown result code");
    EXPECT_STREQ(vexo_strerror(-100), "unknown result code");
}

TEST(Compose, HostRecordCarriesTheChoicesInItsExtendedForm) {
    JobChoice c;
    c.media = 52;
    c.quality = 10;
    c.paper = 256;
    c.paperWidth = 10000;
    c.paperHeight = 15000;
    c.head = 1;
    c.colorMode = VEXO_MONOCHROME;
    c.banner = true;
    // Monochrome shows in the record as setting21 = 1 with setting35 = 0; the no-black choice
    // further down gives the reverse.
    const HostParm h = MakeHostParm(c);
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
    // The choice still holds 10000 x 15000 from above, so the 0 expected in customWidth comes from
    // the paper code and not from missing dimensions.
    c.paper = 9;  // a known size sends no dimensions
    c.colorMode = VEXO_COLOR_NO_BLACK;
    const HostParm k = MakeHostParm(c);
    EXPECT_EQ(k.customWidth, 0);
    EXPECT_EQ(k.setting21, 0);
    EXPECT_EQ(k.setting35, 1);
}

TEST(Compose, ResolutionComesFromTheSetupRun) {
    using B = std::vector<uint8_t>;
    // A command is ESC, '(', a letter and a two-byte parameter count, low byte first: 46, 0
    // announces 46 bytes.
    B longPageFormat = {0x1b, '(', 'p', 46, 0};
    B params(46, 0);
    // Resolutions are stored high byte first, unlike the count: 0x02, 0x58 is 2 x 256 + 88 = 600.
    params[12] = 0x02;  // 600 dpi
    params[13] = 0x58;
    longPageFormat.insert(longPageFormat.end(), params.begin(), params.end());
    struct Case {
        const char *name;
        B setup;
        bool found;
        int x, y;
    };
    // ESC ( p stands first here and ESC ( d after it, so a search that stopped at the first
    // command with a resolution would give 600 and fail.
    B both = longPageFormat;
    // The down value comes before the across value, while ResolutionOfSetup gives x first: 0x0168
    // = 360 becomes y and 0x02d0 = 720 becomes x.
    const B d = {0x1b, '(', 'd', 4, 0, 0x01, 0x68, 0x02, 0xd0};  // 360 down, 720 across
    both.insert(both.end(), d.begin(), d.end());
    const Case cases[] = {
        {"ESC ( d", d, true, 720, 360},
        {"model bytes before it", B{0x00, 0x1b, 0x40, 0x1b, '(', 'd', 4, 0, 0x01, 0x68, 0x01, 0x68}, true, 360, 360},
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
        // When nothing is found the test asks nothing of x and y.
        if (c.found) {
            EXPECT_EQ(x, c.x) << c.name;
            EXPECT_EQ(y, c.y) << c.name;
        }
    }
}

TEST(ResultCodes, MeaningsDependOnTheCallWhereCodesAreShared) {
    // The call texts carry a page or raster after the function's name, so the lookup has to work
    // with more than the bare name. Code -148 appears three times with three meanings to show that
    // the call decides.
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
    for (const auto &c : cases) EXPECT_STREQ(OutputResultText(c.code, c.call), c.meaning) << c.call;
    EXPECT_STREQ(vexo_composer_result_text(-2005),
                 "the margin computation failed: paper size unknown to the model or outside its limits");
    EXPECT_STREQ(vexo_composer_result_text(0), "success");
    EXPECT_STREQ(vexo_composer_result_text(-9999), "unknown result code");
    EXPECT_STREQ(vexo_output_result_text(262), "opened");
    // Without a call the shared code cannot be narrowed down, so the raster meaning is only looked
    // for within the text.
    EXPECT_NE(std::string(vexo_output_result_text(-148)).find("raster conversion error"), std::string::npos);
}

}  // namespace
}  // namespace vexo::host
