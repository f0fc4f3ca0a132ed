// Every setting the sample models' databases hold is one the output library can print.
#include <gtest/gtest.h>

#include "sample_settings.h"
#include "vexo/qxoutput.h"

namespace {

TEST(SampleModelSettings, OutputLibraryHasAPrintModeForEach) {
    for (const char *model : {"vexo100.tbl", "vexo100c.tbl", "vexo900.tbl"}) {
        const auto settings = vexo::testing::SampleDatabaseSettings(model);
        EXPECT_FALSE(settings.empty()) << model;
        for (const auto &s : settings) {
            SCOPED_TRACE(std::string(model) + " media " + std::to_string(s.media) + " quality " +
                         std::to_string(s.quality) + " setting21 " + std::to_string(s.setting21));
            QxParm parm{};
            parm.printHead = s.head;
            const int mode = getPlaneMode(s.quality, s.media, s.setting21, 0, 0, 0,
                                          static_cast<int16_t>(getPrintHead(&parm)));
            EXPECT_NE(mode, 0);
            // Black only gives the one black plane; colour at least three planes.
            EXPECT_EQ(getOutPlaneNum(static_cast<int16_t>(mode)) == 1, s.setting21 != 0);
        }
    }
}

}  // namespace
