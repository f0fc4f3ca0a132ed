// The test chart: the bundled chart has what printing needs to show, and a faulty description is
// told where its fault is.
#include "tools/testchart/testchart.h"

#include <gtest/gtest.h>

namespace vexo::tools {
namespace {

TEST(TestChart, BundledChartHasAnEmptyBandColourAndFineDetail) {
    // At 50 dots per inch, 180 mm is 180 / 25.4 * 50 = 354.3 dots and 250 mm is 492.1, which gives
    // the sizes checked below.
    const RgbImage chart = RenderChart(BundledChartDescription(), 50);
    EXPECT_EQ(chart.width, 354);   // 180 mm
    EXPECT_EQ(chart.height, 492);  // 250 mm
    // whiteRows is the length of the run in progress and falls back to 0 at a row with any other
    // colour; longestWhiteRun keeps the maximum.
    int whiteRows = 0, longestWhiteRun = 0;
    bool saturated = false;
    int transitions = 0;  // light/dark changes along rows: hairlines and text make many
    for (int y = 0; y < chart.height; ++y) {
        const uint8_t *row = chart.Row(y);
        bool white = true;
        for (int x = 0; x < chart.width; ++x) {
            const uint8_t *p = row + 3 * x;
            white &= p[0] == 255 && p[1] == 255 && p[2] == 255;
            // Only pure magenta counts, so one patch pixel must come through without blending.
            saturated |= p[0] == 255 && p[1] == 0 && p[2] == 255;
            // Green stands in for brightness. p[1 - 3] is the green of the pixel to the left,
            // which is why x must be above 0.
            if (x > 0 && (p[1] < 128) != (p[1 - 3] < 128)) ++transitions;
        }
        whiteRows = white ? whiteRows + 1 : 0;
        longestWhiteRun = std::max(longestWhiteRun, whiteRows);
    }
    // 24 mm is about 47 rows at this resolution, which leaves two to spare for blending.
    EXPECT_GE(longestWhiteRun, 45);  // the 24 mm empty band, less the blended edge rows
    EXPECT_TRUE(saturated);
    EXPECT_GT(transitions, 1500);
}

TEST(TestChart, FaultsNameTheirPlace) {
    struct Case {
        const char *json;
        const char *message;
    };
    // Indexes in the paths count from 0. The "lines" case puts a valid element first, so its fault
    // must be reported at elements[1].
    const Case cases[] = {
        {"{", "not valid JSON"},
        {"[]", "(top): expected an object"},
        {R"({"width": 10})", "(top).height: expected a number"},
        {R"({"width": 10, "height": 10})", "elements: expected a list of elements"},
        {R"({"width": 10, "height": 10, "elements": [{"type": "circle"}]})",
         "elements[0].type: expected patches"},
        {R"({"width": 10, "height": 10, "elements": [{"type": "empty", "x": 0, "y": 0, "width": 1, "height": 1},
            {"type": "lines", "x": 0, "y": 0, "width": 1, "height": 1, "spacing": 0, "stroke": 1}]})",
         "elements[1].spacing: expected a number above 0"},
        {R"({"width": 10, "height": 10, "elements": [{"type": "patches", "x": 0, "y": 0, "width": 1, "height": 1,
            "columns": 2, "colours": ["#000000", "red"]}]})",
         "elements[0].colours[1]: expected a colour #rrggbb"},
        {R"({"width": 10, "height": 10, "elements": [{"type": "gradient", "x": 0, "y": 0, "width": 1,
            "height": 1, "stops": ["#000000"]}]})",
         "elements[0].stops: expected a list of at least two colours"},
    };
    for (const auto &c : cases) {
        try {
            RenderChart(c.json, 10);
            // Reached only when RenderChart accepts the faulty description.
            ADD_FAILURE() << c.json;
        } catch (const std::runtime_error &e) {
            // The text is searched for within the message, so wording around the place and the
            // reason may vary.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace vexo::tools
