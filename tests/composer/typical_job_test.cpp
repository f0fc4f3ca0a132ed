// A typical job from the host's side: request 7 completes QxParm, request 4 gives the margins of
// the page layout and request 6 the set-up command run, on a model with a combined database and
// on one with a separated database.
#include <gtest/gtest.h>

#include "job_model.h"

namespace {

using namespace vexo::modelkit;
using namespace vexo::testing;

struct Job {
    const char *what;
    TableFile model;
    int16_t hostCode;   // first-generation models take the basic form of the host record
    int16_t setting21;  // as the host sends it
    int16_t setting43;  // as request 7 sets it
    Bytes expectedRun;
};

Job CombinedJob() {
    Job j{"combined database, format type 0", BuildJobModel(JobModel{}), 4, kSetting21, 99, {}};
    j.expectedRun = {0x1B, 0x28, 0x64, 0x04, 0x00, 0x01, 0x68, 0x02, 0xD0, 0x1B, 0x28, 0x74,
                     0x03, 0x00, 0x74, 0x85, 0x96, 0x1B, 0x28, 0x63, 0x03, 0x00, 0x41, 0x52,
                     0x63, 0x1B, 0x28, 0x70, 0x08, 0x00, 0x02, 0x99, 0x00, 0x06, 0x01, 0xE0,
                     0x00, 0x08, 0x1B, 0x28, 0x6C, 0x02, 0x00, 0x21, 0x03};
    return j;
}

Job SeparatedJob() {
    JobModel m;
    m.formatType = 5;
    m.database = Database::kSeparated;
    Job j{"separated database, format type 5", BuildJobModel(m), -1, 2, 0, {}};
    RemoveResource(j.model, 1008);
    AddResource(j.model, 1027, KeyedTable({20}, 2, {{{kHead}, {1100, 0}}}));
    AddResource(j.model, 1100, KeyedTable({}, 1, {{{}, LengthPrefixed({0xC1, 0xC2})}}));
    // The database is asked with setting21 substituted from 2 to the value its record is keyed on.
    AddResource(j.model, 1037,
                KeyedTable({21}, 2, {{{2}, {21, kSetting21}}, {{kWildcardKey}, {-32768, -32768}}}));
    j.expectedRun = kModeBlock;
    const Bytes page = {0x1B, 0x28, 0x70, 0x2E, 0x00, 0x02, 0x99, 0x00, 0x06, 0x01, 0xE0, 0x00, 0x08,
                        0x00, 0x00, 0x00, 0x0D, 0x02, 0x58, 0,    0,    0,    15,   0,    0,    0,
                        16,   0,    0,    0x12, 0xC0, 0,    0,    0x19, 0xF5, 0,    0,    0,    19,
                        0,    0,    0,    20,   0,    0,    0x13, 0x61, 0,    0,    0x1B, 0x68};
    j.expectedRun.insert(j.expectedRun.end(), page.begin(), page.end());
    j.expectedRun.insert(j.expectedRun.end(), {0xC1, 0xC2});
    return j;
}

TEST(TypicalJob, SevenThenFourThenSix) {
    for (Job job : {CombinedJob(), SeparatedJob()}) {
        SCOPED_TRACE(job.what);
        ModelFile written(job.model, "job.dat");
        HostParm host = JobHost(job.hostCode);
        host.extHostCode = 3;
        host.setting21 = job.setting21;
        QxParm parm = ParmFor("job.dat");

        FILE *file = nullptr;
        ASSERT_EQ(CommandComp2Ext_Open(&file, &parm), 0);
        int16_t code = COMCOM_REQ_COMMON_PARM;
        ASSERT_EQ(CommandComp2Ext(&host, &code, nullptr, &parm, file), 0);
        EXPECT_EQ(parm.hostCode, job.hostCode >= 0 ? job.hostCode : 3);
        EXPECT_EQ(parm.setting21, job.setting21);
        EXPECT_EQ(parm.setting22, kSetting22);
        EXPECT_EQ(parm.dbValue1, 7);
        EXPECT_EQ(parm.dbValue2, -3);
        EXPECT_EQ(parm.convValue1, 11);
        EXPECT_EQ(parm.convValue4, 14);
        EXPECT_EQ(parm.setting43, job.setting43);

        ItemEntry entries[2] = {{10, kPaper, 0}, {3, kQuality, 0}};
        LayoutBlock layout{};
        layout.paperWidth = 21000;
        layout.paperHeight = 29700;
        ItemList list{2, entries, &layout};
        code = COMCOM_REQ_MARGIN;
        ASSERT_EQ(CommandComp2Ext(&host, &code, &list, &parm, file), 0);
        EXPECT_EQ(layout.leftMargin, 340);
        EXPECT_EQ(layout.topMargin, 300);
        EXPECT_EQ(layout.printableWidth, 20320);
        EXPECT_EQ(layout.printableHeight, 28130);
        EXPECT_EQ(CommandComp2Ext_Close(file), 0);

        // The last request through the one-call entry, which opens and closes the file itself.
        code = COMCOM_REQ_NATIVE_COMMAND;
        ASSERT_EQ(CommandComp2(&host, &code, &list, &parm), 0);
        EXPECT_EQ(Bytes(host.nativeCommand + 1, host.nativeCommand + 1 + host.nativeCommand[0]),
                  job.expectedRun);
        EXPECT_EQ(host.nativeValue, 0x4321);
    }
}

}  // namespace
