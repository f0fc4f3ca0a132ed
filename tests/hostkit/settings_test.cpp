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
// The deleter is held in the pointer, so a settings object goes back through vexo_settings_free
// even when an ASSERT leaves the test early.
Settings NewSettings() {
    return Settings(vexo_settings_new(), vexo_settings_free);
}

// Each text is parsed into a fresh object, so a field the text does not mention must still show
// its unset value: empty for media, quality and paper, 0 for the IPP quality and both resolutions,
// -1 for the colour mode.
TEST(Settings, TextsAreKeptForThePlanAndIppAttributesReadAsTheirKitSettings) {
    // Names are the model's vocabulary: the settings keep them (lower case) for the plan.
    struct Case {
        const char *text;
        const char *media, *quality;
        int ipp;
        const char *paper;
        int color, x, y;
    };
    // Quality has two fields that displace each other: a word given after ipp:3 leaves the number
    // 0, and print-quality=high after a word empties the word and stores 5. In the same way
    // print-color-mode=auto takes an earlier monochrome back to -1. Dots per centimetre are
    // multiplied by 2.54 and rounded to the nearest: 283 gives 718.82, so 719, and 142 gives
    // 360.68, so 361.
    const Case cases[] = {
        {"", "", "", 0, "", -1, 0, 0},
        {"media=photo quality=fine", "photo", "fine", 0, "", -1, 0, 0},
        {"media=MATTE,quality=draft,paper=Letter", "matte", "draft", 0, "letter", -1, 0, 0},
        {"media=photographic-glossy quality=ipp:5 paper=iso_a4_210x297mm", "photographic-glossy", "", 5,
         "iso_a4_210x297mm", -1, 0, 0},
        {"media=42 quality=0 paper=9", "42", "0", 0, "9", -1, 0, 0},
        {"paper=custom_100x150.25mm", "", "", 0, "custom_100x150.25mm", -1, 0, 0},
        {"quality=ipp:3 quality=fine", "", "fine", 0, "", -1, 0, 0},  // the last one given wins
        {"quality=fine print-quality=high", "", "", 5, "", -1, 0, 0},
        // IPP: media is the size where it is a PWG size name, the media type otherwise.
        {"media=na_letter_8.5x11in media-type=stationery print-quality=3", "stationery", "", 3,
         "na_letter_8.5x11in", -1, 0, 0},
        {"media=photographic print-quality=draft", "photographic", "", 3, "", -1, 0, 0},
        {"print-color-mode=monochrome", "", "", 0, "", VEXO_MONOCHROME, 0, 0},
        {"print-color-mode=process-monochrome", "", "", 0, "", VEXO_MONOCHROME, 0, 0},
        {"color=monochrome print-color-mode=auto", "", "", 0, "", -1, 0, 0},
        {"color=color-no-black", "", "", 0, "", VEXO_COLOR_NO_BLACK, 0, 0},
        {"printer-resolution=720x360dpi", "", "", 0, "", -1, 720, 360},
        {"printer-resolution=1440dpi", "", "", 0, "", -1, 1440, 1440},
        {"printer-resolution=283x142dpcm", "", "", 0, "", -1, 719, 361},
    };
    for (const auto &c : cases) {
        Settings s = NewSettings();
        // Filled beforehand so that the empty string expected below proves that a successful parse
        // clears the message.
        char message[200] = "untouched";
        ASSERT_EQ(vexo_settings_parse(s.get(), c.text, message, sizeof message), VEXO_OK) << c.text << ": " << message;
        EXPECT_STREQ(message, "");
        EXPECT_EQ(s->media, c.media) << c.text;
        EXPECT_EQ(s->quality, c.quality) << c.text;
        EXPECT_EQ(s->qualityIpp, c.ipp) << c.text;
        EXPECT_EQ(s->paper, c.paper) << c.text;
        EXPECT_EQ(s->color, c.color) << c.text;
        EXPECT_EQ(s->xResolution, c.x) << c.text;
        EXPECT_EQ(s->yResolution, c.y) << c.text;
    }
    Settings s = NewSettings();
    // A null message with no room is accepted here. The resolution key fills a field of its own,
    // apart from the xResolution and yResolution that printer-resolution sets.
    ASSERT_EQ(vexo_settings_parse(s.get(), "color=monochrome banner=yes head=2 resolution=720", nullptr, 0), VEXO_OK);
    EXPECT_TRUE(s->color == VEXO_MONOCHROME && s->banner && s->headSet && s->head == 2 && s->resolution == 720);
}

// Key and value are passed separately, so a value with a space, such as 'glossy paper', reaches
// the check whole; in a settings text the space would end the value.
TEST(Settings, MistakesAreNamedAndMessagesFitTheirRoom) {
    struct Case {
        // The message is only a fragment looked for anywhere in the returned text, so the wording
        // around it may change freely.
        const char *key, *value, *message;
        int code;
    };
    // Several values are refused by one key and accepted by a neighbour: color-no-black is valid
    // for color but not for print-color-mode, and a bare 720 is valid for resolution but not for
    // printer-resolution, which wants a unit.
    const Case cases[] = {
        {"media", "glossy paper", "media 'glossy paper' is neither", VEXO_ERR_SETTING},
        {"media-type", "", "media-type '' is neither", VEXO_ERR_SETTING},
        {"quality", "be\"st", "quality 'be\"st' is neither", VEXO_ERR_SETTING},
        {"quality", "ipp:6", "must be ipp:3, ipp:4 or ipp:5", VEXO_ERR_SETTING},
        {"print-quality", "6", "print-quality '6' is neither", VEXO_ERR_SETTING},
        {"print-color-mode", "color-no-black", "print-color-mode 'color-no-black' is neither", VEXO_ERR_SETTING},
        {"printer-resolution", "720", "printer-resolution '720' is not", VEXO_ERR_SETTING},
        {"printer-resolution", "10x10dpi", "printer-resolution '10x10dpi' is not", VEXO_ERR_SETTING},
        {"printer-resolution", "720x99999dpi", "printer-resolution '720x99999dpi' is not", VEXO_ERR_SETTING},
        {"paper", "a 3", "paper 'a 3' is neither", VEXO_ERR_SETTING},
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
        // Left unset, so the search below depends on the failing call writing a terminated
        // message.
        char message[200];
        EXPECT_EQ(vexo_settings_set(s.get(), c.key, c.value, message, sizeof message), c.code) << c.key;
        EXPECT_NE(std::string(message).find(c.message), std::string::npos) << message;
    }
    // A short room gets the start of the message, terminated, and nothing beyond.
    Settings s = NewSettings();
    char room[12];
    std::memset(room, '#', sizeof room);
    // The call is told of 8 of the 12 bytes. Seven characters and the terminator fill room[0] to
    // room[7], so room[8] must still hold its '#'.
    EXPECT_EQ(vexo_settings_set(s.get(), "media", "glossy paper", room, 8), VEXO_ERR_SETTING);
    EXPECT_STREQ(room, "media '");
    EXPECT_EQ(room[8], '#');
    // A key without '=' fails the whole text, even after a valid pair.
    EXPECT_EQ(vexo_settings_parse(s.get(), "media=plain quality", room, sizeof room), VEXO_ERR_SETTING);
    // Null arguments have a result code distinct from a bad setting, and it comes back even when
    // there is no room for a message.
    EXPECT_EQ(vexo_settings_set(nullptr, "media", "plain", nullptr, 0), VEXO_ERR_ARGUMENT);
    EXPECT_EQ(vexo_settings_set(s.get(), nullptr, "plain", nullptr, 0), VEXO_ERR_ARGUMENT);
    EXPECT_EQ(vexo_settings_parse(s.get(), nullptr, nullptr, 0), VEXO_ERR_ARGUMENT);
}

TEST(Names, WithoutAModelCodesHaveNeutralNames) {
    // A model's own names are in its capability table; the kit alone knows only the codes.
    char room[16];
    // Without a model the name is the code in decimal, written to the caller's room; 16 bytes hold
    // the longest used here, -32768, with its terminator.
    EXPECT_STREQ(vexo_media_name(0, room, sizeof room), "0");
    EXPECT_STREQ(vexo_media_name(-32768, room, sizeof room), "-32768");
    EXPECT_STREQ(vexo_quality_name(99, room, sizeof room), "99");
    EXPECT_STREQ(vexo_media_pwg_name(7), "vexo-media-7");
    // This lookup answers a code it has no name for with a null pointer, unlike the colour and ink
    // names, which answer "unknown"; its result has to be tested before it is used as a string.
    EXPECT_EQ(vexo_media_pwg_name(99999), nullptr);
    EXPECT_STREQ(vexo_color_mode_name(VEXO_COLOR_NO_BLACK), "color-no-black");
    EXPECT_STREQ(vexo_color_mode_name(7), "unknown");
    EXPECT_STREQ(vexo_ink_name(VEXO_INK_MAGENTA_2), "light-magenta");
    EXPECT_STREQ(vexo_ink_name(-1), "unknown");
    // Only the presence of a text is checked for these two codes, so their wording can change; the
    // last line pins the fallback itself.
    EXPECT_STRNE(vexo_strerror(VEXO_ERR_WRITE), "unknown result code");
    EXPECT_STRNE(vexo_strerror(VEXO_ERR_STOPPED), "unknown result code");
    EXPECT_STREQ(vexo_strerror(-100), "unknown result code");
}

TEST(Compose, HostRecordCarriesTheChoicesInItsExtendedForm) {
    JobChoice c;
    c.media = 52;
    c.quality = 10;
    // Paper 256 is the code that makes the record carry the width and height below.
    c.paper = 256;
    c.paperWidth = 10000;
    c.paperHeight = 15000;
    c.head = 1;
    c.colorMode = VEXO_MONOCHROME;
    c.banner = true;
    const HostParm h = MakeHostParm(c);
    // Nothing set in c above corresponds to hostCode, extHostCode or setting43; their values come
    // from MakeHostParm or from the defaults of JobChoice.
    EXPECT_EQ(h.hostCode, -1);
    EXPECT_EQ(h.extHostCode, 0);
    EXPECT_EQ(h.mediaType, 52);
    EXPECT_EQ(h.printQuality, 10);
    EXPECT_EQ(h.paperSize, 256);
    EXPECT_EQ(h.customWidth, 10000);
    EXPECT_EQ(h.customHeight, 15000);
    EXPECT_EQ(h.printHead, 1);
    // The colour mode is spread over two fields: monochrome sets setting21 and clears setting35,
    // and no-black, further down, does the reverse.
    EXPECT_EQ(h.setting21, 1);
    EXPECT_EQ(h.bannerFlag, 1);
    EXPECT_EQ(h.setting35, 0);
    EXPECT_EQ(h.setting43, 99);
    c.paper = 9;  // a known size sends no dimensions
    c.colorMode = VEXO_COLOR_NO_BLACK;
    // The choice is reused with its width of 10000 still in place, so a customWidth of 0 shows
    // that the paper code decides, not the stored dimensions.
    const HostParm k = MakeHostParm(c);
    EXPECT_EQ(k.customWidth, 0);
    EXPECT_EQ(k.setting21, 0);
    EXPECT_EQ(k.setting35, 1);
}

TEST(Compose, ResolutionComesFromTheSetupRun) {
    using B = std::vector<uint8_t>;
    // The length after the command letter is low byte first (46, 0), while the resolution inside
    // the parameters is high byte first: 0x02, 0x58 is 2 * 256 + 88 = 600. That one value serves
    // both directions.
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
    // High byte first again: 0x0168 is 360 and 0x02d0 is 720. The down value precedes the across
    // value, so x is read from the second pair; swapping them would go unnoticed in the 360 by 360
    // case.
    const B d = {0x1b, '(', 'd', 4, 0, 0x01, 0x68, 0x02, 0xd0};  // 360 down, 720 across
    both.insert(both.end(), d.begin(), d.end());
    // The refusals differ in kind: an ESC ( p of 8 parameter bytes ends before bytes 12 and 13,
    // the cut ESC ( d announces 4 bytes but brings 2, and the zero one is complete but holds no
    // usable value.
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
        // The outputs are compared only on success; what they hold after a false result is left
        // open.
        if (c.found) {
            EXPECT_EQ(x, c.x) << c.name;
            EXPECT_EQ(y, c.y) << c.name;
        }
    }
}

// The call text may carry a page or raster number after the name, so the lookup has to recognise
// the call without matching the whole string. Code -148 has three meanings chosen this way.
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
    // The -1 case shows that a known call name does not give an unlisted code a meaning.
    for (const auto &c : cases) EXPECT_STREQ(OutputResultText(c.code, c.call), c.meaning) << c.call;
    EXPECT_STREQ(vexo_composer_result_text(-2005),
                 "the margin computation failed: paper size unknown to the model or outside its limits");
    EXPECT_STREQ(vexo_composer_result_text(0), "success");
    EXPECT_STREQ(vexo_composer_result_text(-9999), "unknown result code");
    // A positive code can be a success with a text of its own, so non-zero alone does not mean
    // failure.
    EXPECT_STREQ(vexo_output_result_text(262), "opened");
    // With no call to choose by, the text for a shared code must at least include the raster
    // meaning.
    EXPECT_NE(std::string(vexo_output_result_text(-148)).find("raster conversion error"), std::string::npos);
}

}  // namespace
}  // namespace vexo::host
