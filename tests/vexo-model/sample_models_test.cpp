// The sample models answer every composer request they support with success, with these results;
// their name-list, group, change and calibration files give what the models need.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sample_settings.h"
#include "vexo/comcom.h"
#include "vexo/qxparm.h"
#include "vexo/qxsptsrc.h"

namespace {

constexpr const char *kDir = VEXO_SAMPLE_MODELS_DIR;
constexpr const char *kModel0 = "vexo100.tbl";  // format type 0, combined database of format 0
constexpr const char *kModel9 = "vexo900.tbl";  // format type 9, separated database, switched tables

using Entries = std::vector<std::vector<int16_t>>;  // {item, value, flag}

// One composer call on a sample model with its records.
struct Job {
    HostParm host{};
    QxParm parm{};
    LayoutBlock layout{};
    ItemEntry entries[400]{};
    ItemList list{0, entries, &layout};

    // A job as a host sets it up: plain paper, normal quality, A4, head 0, colour. The format-9 model
    // has its table switch on, so its host record is in the extended form with table set 0.
    explicit Job(const char *model) {
        std::strncpy(parm.dataFileName, model, sizeof parm.dataFileName - 1);
        parm.dataDir = kDir;
        host.hostCode = std::strcmp(model, kModel9) == 0 ? -1 : 4;
        host.extHostCode = 3;
        host.printQuality = 5;
        host.paperSize = 9;
        host.setting43 = 99;
    }
    int Request(int16_t code, const Entries &send = {}) {
        list.count = static_cast<int16_t>(send.size());
        for (size_t i = 0; i < send.size(); ++i) entries[i] = ItemEntry{send[i][0], send[i][1], send[i][2]};
        return CommandComp2(&host, &code, &list, &parm);
    }
    Entries Got() const {
        Entries out;
        for (int i = 0; i < list.count; ++i)
            out.push_back({entries[i].item, entries[i].value, entries[i].flag});
        return out;
    }
    std::vector<int> Native() const {
        return std::vector<int>(host.nativeCommand + 1, host.nativeCommand + 1 + host.nativeCommand[0]);
    }
};

// Item-list requests: the entries each one answers with.
struct ListCase {
    const char *model;
    int16_t request;
    int32_t tableSet;
    Entries send;
    Entries expected;
};

const ListCase kListCases[] = {
    // Mode setting, format type 0: media changed to photo paper with black only and photo quality.
    // Request 1 cascades 1015's colour setting into 1016's lookup; request 12 does not.
    {kModel0, 1, 0, {{1, 52, 3}, {3, 0, 0}, {21, 1, 0}}, {{21, 0, 1}}},
    {kModel0, 12, 0, {{1, 52, 3}, {3, 0, 0}, {21, 1, 0}}, {{21, 0, 1}, {21, 0, 1}}},
    // The black-only head: 1011 sets plain paper, 1012 black only, 1013 normal quality.
    {kModel0, 1, 0, {{20, 2, 3}, {1, 52, 0}, {3, 0, 0}}, {{21, 1, 1}, {3, 5, 1}}},
    {kModel0, 2, 0, {}, {{1, 0, 0}, {3, 5, 0}, {10, 9, 0}, {20, 0, 0}, {21, 0, 0}}},
    {kModel0,
     3,
     0,
     {},
     {{1, 0, 1},
      {1, 7, 1},
      {1, 52, 1},
      {3, 15, 1},
      {3, 5, 1},
      {3, 10, 1},
      {3, 0, 1},
      {10, 1, 1},
      {10, 9, 1},
      {10, 256, 1},
      {21, 0, 1},
      {21, 1, 1}}},
    // Format type 9: the tables listed by 1020 for a media change, from table set 0.
    {kModel9, 1, 0, {{1, 52, 3}, {3, 15, 0}, {21, 1, 0}}, {{3, 5, 1}, {21, 0, 1}, {41, 1, 2}}},
    {kModel9, 12, 1, {{1, 52, 3}, {3, 0, 0}}, {{3, 5, 1}, {1, 0, 1}}},
    {kModel9, 2, 0, {}, {{1, 0, 0}, {3, 5, 0}, {10, 9, 0}, {20, 0, 0}, {21, 0, 0}, {19, 0, 0}}},
    // Table set 3 is mapped to the roll's tag by resource 1051.
    {kModel9, 2, 3, {}, {{1, 0, 0}, {3, 5, 0}, {10, 256, 0}, {20, 0, 0}, {21, 0, 0}, {19, 1, 0}}},
    {kModel9, 3, 1, {}, {{1, 0, 1}, {3, 15, 1}, {3, 5, 1}, {3, 10, 1}, {10, 256, 1}, {21, 0, 1}, {21, 1, 1}}},
    {kModel9, 9, 0, {{1, 52, 0}}, {{38, 1, 2}}},
    {kModel9, 10, 0, {{3, 0, 0}}, {{39, 1, 0}, {46, 1, 0}}},
    {kModel9, 11, 0, {{1, 0, 0}}, {{41, 0, 0}, {43, 99, 0}}},
    {kModel9, 13, 1, {}, {{44, 1, 1}, {45, 0, 1}, {46, 0, 1}}},
};

TEST(SampleModels, ItemListRequestsAnswerTheirEntries) {
    for (const ListCase &c : kListCases) {
        SCOPED_TRACE(std::string(c.model) + " request " + std::to_string(c.request));
        Job job(c.model);
        job.host.tableSetNumber = c.tableSet;
        ASSERT_EQ(job.Request(c.request, c.send), 0);
        EXPECT_EQ(job.Got(), c.expected);
    }
}

TEST(SampleModels, LayoutRequestsFillTheLayoutBlock) {
    Job zero(kModel0);
    ASSERT_EQ(zero.Request(2), 0);
    EXPECT_EQ(std::vector<int32_t>({zero.layout.minCustomWidth, zero.layout.maxCustomWidth,
                                    zero.layout.minCustomHeight, zero.layout.maxCustomHeight}),
              std::vector<int32_t>({8900, 21590, 12700, 111800}));

    Job borderless(kModel9);
    ASSERT_EQ(borderless.Request(8, {{10, 9, 0}}), 0);
    EXPECT_EQ(borderless.layout.extraHead, 1);
    EXPECT_EQ(std::vector<int32_t>(borderless.layout.extraValues, borderless.layout.extraValues + 5),
              std::vector<int32_t>({250, 300, 250, 300, 0}));

    Job roll(kModel9);
    roll.host.tableSetNumber = 1;
    ASSERT_EQ(roll.Request(11, {{1, 0, 0}}), 0);
    EXPECT_EQ(roll.Got(), (Entries{{41, 2, 0}, {43, 99, 0}}));
    EXPECT_EQ(roll.layout.maxCustomHeight, 1500000);
    EXPECT_EQ(roll.layout.maxCustomWidth, 32900);
}

// Request 4: margins and printable area for a known and a user-defined size.
struct MarginCase {
    const char *model;
    int16_t paperSize;
    int32_t width, height;
    int32_t top, left, printableWidth, printableHeight;
};

const MarginCase kMarginCases[] = {
    {kModel0, 9, 21000, 29700, 300, 340, 20320, 28130},   {kModel0, 1, 21590, 27940, 300, 635, 20320, 26370},
    {kModel0, 256, 15000, 20000, 300, 340, 14320, 18430}, {kModel9, 9, 21000, 29700, 300, 340, 20320, 28130},
    {kModel9, 256, 30000, 50000, 300, 250, 29500, 48430},
};

TEST(SampleModels, MarginsOfKnownAndUserDefinedSizes) {
    for (const MarginCase &c : kMarginCases) {
        SCOPED_TRACE(std::string(c.model) + " paper " + std::to_string(c.paperSize));
        Job job(c.model);
        job.layout.paperWidth = c.width;
        job.layout.paperHeight = c.height;
        ASSERT_EQ(job.Request(4, {{10, c.paperSize, 0}}), 0);
        EXPECT_EQ(std::vector<int32_t>({job.layout.topMargin, job.layout.leftMargin,
                                        job.layout.printableWidth, job.layout.printableHeight}),
                  std::vector<int32_t>({c.top, c.left, c.printableWidth, c.printableHeight}));
    }
}

TEST(SampleModels, CommonParametersAndNativeCommandOfTheFormatZeroModel) {
    Job job(kModel0);
    ASSERT_EQ(job.Request(7), 0);
    const QxParm &p = job.parm;
    EXPECT_EQ(p.hostCode, 4);
    EXPECT_EQ(p.setting43, 99);
    // Plain paper, normal quality: parameter values 2 and 0, mode values 0 and 1 (2 and 10) through
    // resource 1018, the nibble of mode value 5 (selector 1) and the bytes of mode values 9 and 8.
    EXPECT_EQ(std::vector<int>({p.dbValue1, p.dbValue2, p.convValue1, p.convValue2, p.convValue3,
                                p.convValue4, p.dbNibble, p.dbByte1, p.dbByte2}),
              std::vector<int>({2, 0, 80, 1, 240, 0, 2, 1, 0}));

    ASSERT_EQ(job.Request(6), 0);
    const std::vector<int> expected = {
        0x1b, 0x28, 0x64, 0x04, 0x00, 0x01, 0x68, 0x02, 0xd0,                          // ESC ( d 360, 720
        0x1b, 0x28, 0x74, 0x03, 0x00, 0x08, 0x00, 0x01,                                // ESC ( t
        0x1b, 0x28, 0x63, 0x03, 0x00, 0x02, 0x02, 0x00,                                // ESC ( c
        0x1b, 0x28, 0x70, 0x08, 0x00, 0x02, 0x99, 0x00, 0x08, 0x01, 0xe0, 0x00, 0x09,  // ESC ( p
        0x1b, 0x28, 0x6c, 0x02, 0x00, 0x10, 0x01,                                      // ESC ( l
    };
    EXPECT_EQ(job.Native(), expected);
    EXPECT_EQ(job.host.nativeValue, 0);
}

TEST(SampleModels, CommonParametersAndNativeCommandOfTheFormatNineModel) {
    Job job(kModel9);
    ASSERT_EQ(job.Request(7), 0);
    EXPECT_EQ(job.parm.hostCode, 3);
    EXPECT_EQ(
        std::vector<int>({job.parm.dbValue1, job.parm.dbValue2, job.parm.convValue1, job.parm.convValue2,
                          job.parm.convValue3, job.parm.convValue4, job.parm.dbNibble}),
        std::vector<int>({2, 0, 80, 1, 240, 0, 0}));

    ASSERT_EQ(job.Request(6), 0);
    const std::vector<int> expected = {
        0x1b, 0x28, 0x64, 0x04, 0x00, 0x01, 0x68, 0x02, 0xd0, 0x1b, 0x28, 0x63, 0x03, 0x00, 0x02, 0x02, 0x00,
        // ESC ( p of format 2: lengths in 1/60 inch, then 720 dpi and the dot counts
        0x1b, 0x28, 0x70, 0x2e, 0x00, 0x02, 0x99, 0x00, 0x08, 0x01, 0xe0, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00,
        0x02, 0xd0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x16, 0x80, 0x00, 0x00, 0x1f,
        0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x17, 0x41, 0x00, 0x00, 0x20, 0xe3,
        0x1b, 0x28, 0x4b, 0x02, 0x00, 0x00, 0x02,  // 1100: colour
        0x1b, 0x28, 0x6d, 0x01, 0x00, 0x0a,        // 1101: plain paper
    };
    EXPECT_EQ(job.Native(), expected);

    // Draft on plain paper is substituted by normal quality before the database is asked; the
    // job's own record keeps draft.
    Job draft(kModel9);
    draft.host.printQuality = 15;
    ASSERT_EQ(draft.Request(7), 0);
    EXPECT_EQ(draft.parm.printQuality, 15);
    EXPECT_EQ(draft.parm.dbValue1, 2);
}

// Every record of the databases is found by requests 7 and 6 with the settings it is keyed on.
TEST(SampleModels, EveryDatabaseRecordServesAJob) {
    for (const char *model : {kModel0, kModel9}) {
        for (const auto &s : vexo::testing::SampleDatabaseSettings(model)) {
            SCOPED_TRACE(std::string(model) + " media " + std::to_string(s.media) + " quality " +
                         std::to_string(s.quality));
            Job job(model);
            job.host.mediaType = s.media;
            job.host.printQuality = s.quality;
            job.host.setting21 = s.setting21;
            job.host.printHead = s.head;
            ASSERT_EQ(job.Request(7), 0);
            ASSERT_EQ(job.Request(6), 0);
        }
    }
}

TEST(SampleModels, RequestsBelowTheFormatTypeAreRefused) {
    for (int16_t request : {8, 9, 10, 11, 13}) {
        Job job(kModel0);
        EXPECT_EQ(job.Request(request), -2030) << request;
    }
}

TEST(SampleModelFiles, NameListGroupChangeAndCalibration) {
    QXNameData a{}, b{};
    EXPECT_EQ(GetDefaultQXNameData(21, &a, kDir), 0);
    EXPECT_STREQ(a.defaultDataName, "vexo100.tbl");
    EXPECT_STREQ(a.calibrationName, "vxcal100.dll");
    EXPECT_STREQ(a.extraName, "vxext100.dll");
    EXPECT_EQ(a.valueS, 1);
    // The separated model whose printer calibrates itself.
    EXPECT_EQ(GetDefaultQXNameData(37, &b, kDir),
              QXNAME_NO_CALIBRATION | QXNAME_SEPARATED | QXNAME_SUPPORT_MARKER);
    EXPECT_EQ(b.tableSwitchValue, 1);
    EXPECT_EQ(GetDefaultQXNameData(22, &b, kDir), QXNAME_NO_ENTRY | QXNAME_NO_CALIBRATION);

    // Calibration value B 5 names the calibrated file, whose version text is the default's; value B 6
    // names a file that is not there.
    QXCalibrationQuery q{21, QXCAL_MATCH_B, 0, 5, 0};
    EXPECT_EQ(GetCalibratedQXNameDataTwo(&q, &a, kDir, kDir), 1);
    EXPECT_STREQ(a.calibratedDataName, "vexo100c.tbl");
    q.valueB = 6;
    EXPECT_EQ(GetCalibratedQXNameData(&q, &a, kDir), 0);

    QXGroupInfo g{0, 0};
    EXPECT_EQ(GetGroupInfo(37, &g, kDir), 0);
    EXPECT_EQ(g.groupNumber, 2);
    QXChangeInfo c{};
    EXPECT_EQ(GetChangeInfo(37, &c, kDir), 0);
    EXPECT_EQ(c.changeValueA, 2);
    EXPECT_EQ(c.changeValueB, 5);
    EXPECT_STREQ(c.modelFileName, "vexopr5811b.tbl");

    // The calibrated model is the default model with other plain-paper values.
    Job calibrated("vexo100c.tbl");
    ASSERT_EQ(calibrated.Request(7), 0);
    EXPECT_EQ(calibrated.parm.dbValue2, 4);
}

}  // namespace
