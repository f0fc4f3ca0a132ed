// Common parameters (request 7) on combined databases of struct types 0 and 1 and on a separated
// database.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "job_model.h"

namespace {

using namespace vexo::modelkit;
using namespace vexo::testing;

// The record is returned along with the code because some tests look at what a failed call had
// already written.
struct Outcome {
    int rc;
    QxParm parm;
};

// Packs the model into a file for this one call and runs CM3_SetCommonParm on it. The three
// database fields start at -5, a value the call is not expected to produce, so a field left alone
// can be told from one set to zero. nibbleBefore lets a test choose another start value.
Outcome SetCommon(const TableFile &tf, const HostParm &host, int16_t nibbleBefore = -5) {
    ModelFile f(tf);
    Outcome o{0, ParmFor(f.name())};
    o.parm.dbNibble = nibbleBefore;
    o.parm.dbByte1 = o.parm.dbByte2 = -5;
    o.rc = CM3_SetCommonParm(&host, &o.parm, f.get());
    return o;
}

Outcome SetCommon(const JobModel &m, const HostParm &host, int16_t nibbleBefore = -5) {
    return SetCommon(BuildJobModel(m), host, nibbleBefore);
}

TEST(CommonParm, FirstGenerationModel) {
    const Outcome o = SetCommon(JobModel{}, JobHost(4));
    ASSERT_EQ(o.rc, 0);
    const QxParm &p = o.parm;
    EXPECT_EQ(p.hostCode, 4);
    EXPECT_EQ(p.mediaType, kMedia);
    EXPECT_EQ(p.printQuality, kQuality);
    EXPECT_EQ(p.paperSize, kPaper);
    EXPECT_EQ(p.setting5, 55);
    EXPECT_EQ(p.setting4, 44);
    EXPECT_EQ(p.printHead, kHead);
    EXPECT_EQ(p.setting21, kSetting21);
    EXPECT_EQ(p.customWidth, 21000);
    EXPECT_EQ(p.customHeight, 29700);
    EXPECT_EQ(p.setting22, kSetting22);
    EXPECT_EQ(p.setting43, 99);
    // The OR is zero only when every one of these fields is zero, so one check covers them all,
    // though a failure does not tell which field was set.
    EXPECT_EQ(p.setting35 | p.setting38 | p.setting39 | p.setting41 | p.setting44 | p.setting45 |
                  p.setting46 | p.extSetting,
              0);
    EXPECT_EQ(p.dbValue1, 7);  // low 16 bits of 0x10007
    EXPECT_EQ(p.dbValue2, -3);
    EXPECT_EQ(p.convValue1, 11);
    EXPECT_EQ(p.convValue2, 12);
    EXPECT_EQ(p.convValue3, 13);
    EXPECT_EQ(p.convValue4, 14);
    EXPECT_EQ(p.dbNibble, 2);    // selector 1: mode value 5 = 0x52
    // Comparing equal to 0x96, which is 150, also shows that the byte is stored without sign
    // extension; otherwise it would read -106.
    EXPECT_EQ(p.dbByte1, 0x96);  // mode value 9
    EXPECT_EQ(p.dbByte2, 0x85);  // low byte of mode value 8 = 0x185
}

TEST(CommonParm, NibbleSelector) {
    struct Case {
        int32_t selector;
        int16_t nibble;
    } cases[] = {{1, 2}, {3, 3}, {2, -5}, {0, -5}};  // 3: mode value 6 = 0x1F63; others keep it
    for (const Case &c : cases) {
        JobModel m;
        m.nibbleSelector = c.selector;
        const Outcome o = SetCommon(m, JobHost(4));
        ASSERT_EQ(o.rc, 0);
        EXPECT_EQ(o.parm.dbNibble, c.nibble) << c.selector;
        // The selector governs the nibble alone: dbByte1 is written even where the nibble keeps
        // its -5.
        EXPECT_EQ(o.parm.dbByte1, 0x96);
    }
}

TEST(CommonParm, DatabaseBytesAreZeroOtherwise) {
    struct Case {
        Database db;
        int16_t formatType;
    } cases[] = {{Database::kCombined0, 2},
                 {Database::kCombined1, 0},
                 {Database::kCombined2, 3},
                 {Database::kSeparated, 5}};
    for (const Case &c : cases) {
        JobModel m;
        m.database = c.db;
        m.formatType = c.formatType;
        // Host code 4 goes only with format type 0 here; the Refusals test shows it being turned
        // down for format type 5.
        const Outcome o = SetCommon(m, JobHost(c.formatType == 0 ? 4 : -1));
        ASSERT_EQ(o.rc, 0) << c.formatType;
        // The fields went in as -5, so zero means the call cleared them, unlike a nibble that an
        // unused selector leaves as it was.
        EXPECT_EQ(o.parm.dbNibble | o.parm.dbByte1 | o.parm.dbByte2, 0);
        EXPECT_EQ(o.parm.dbValue1, 7);
        EXPECT_EQ(o.parm.dbValue2, -3);
        EXPECT_EQ(o.parm.convValue1, 11);
        EXPECT_EQ(o.parm.convValue4, 14);
    }
}

TEST(CommonParm, ExtendedSettingsByFormatType) {
    HostParm host = JobHost(-1);
    host.setting35 = 1;
    host.setting38 = 2;
    host.setting39 = 39;
    host.setting43 = 43;
    host.setting44 = 44;
    host.setting45 = 45;
    host.setting46 = 46;
    host.extSetting = 6;
    // In these cases format type 3 turns setting41 into 0 unless it is 127, while from 4 on 41
    // passes unchanged. setting43 reads 99 below format type 7, whatever the host sent; at 7 the
    // host's 43 to 46 come through, and extSetting joins them only at 8.
    struct Case {
        int16_t formatType;
        int16_t setting41;
        // setting35, 38, 39, 41, 43, 44, 45, 46, extSetting
        std::array<int16_t, 9> expected;
    } cases[] = {
        {3, 41, {1, 2, 39, 0, 99, 0, 0, 0, 0}},     {3, 127, {1, 2, 39, 127, 99, 0, 0, 0, 0}},
        {4, 41, {1, 2, 39, 41, 99, 0, 0, 0, 0}},    {7, 41, {1, 2, 39, 41, 43, 44, 45, 46, 0}},
        {8, 41, {1, 2, 39, 41, 43, 44, 45, 46, 6}},
    };
    for (const Case &c : cases) {
        JobModel m;
        m.formatType = c.formatType;
        m.database = Database::kCombined1;
        // The model's keys repeat what the finished record should carry: 1 and 2 as the host sends
        // them, and an extSetting of 0 below format type 8, where the host's 6 is dropped.
        m.keys.setting35 = 1;
        m.keys.setting38 = 2;
        m.keys.extSetting = c.formatType >= 8 ? 6 : 0;
        // The host record is shared by all the cases, and only setting41 changes between them.
        host.setting41 = c.setting41;
        const Outcome o = SetCommon(m, host);
        ASSERT_EQ(o.rc, 0) << c.formatType;
        const QxParm &p = o.parm;
        // JobHost was given -1, yet the record comes back with host code 7.
        EXPECT_EQ(p.hostCode, 7);
        EXPECT_EQ(p.setting4, 0);
        const std::array<int16_t, 9> got = {p.setting35, p.setting38, p.setting39, p.setting41, p.setting43,
                                            p.setting44, p.setting45, p.setting46, p.extSetting};
        EXPECT_EQ(got, c.expected) << c.formatType;
    }
}

TEST(CommonParm, Refusals) {
    auto model = [](int16_t formatType, Database db) {
        JobModel m;
        m.formatType = formatType;
        m.database = db;
        return BuildJobModel(m);
    };
    // Builds a model of format type 0 and applies one change to it, so the code a case expects can
    // be traced to that change.
    auto changed = [&](std::function<void(TableFile &)> change, Database db = Database::kCombined0) {
        TableFile tf = model(0, db);
        change(tf);
        return tf;
    };
    struct Case {
        const char *what;
        TableFile model;
        int16_t hostCode;
        int rc;
    } cases[] = {
        {"basic host, format 5, struct type 0", model(5, Database::kCombined0), 4, COMCOM_ERR_UNSUPPORTED},
        {"basic host, format 5, struct type 1", model(5, Database::kCombined1), 4, COMCOM_ERR_OPEN},
        {"basic host, format 5, separated", model(5, Database::kSeparated), 4, COMCOM_ERR_OPEN},
        {"format type 1", model(1, Database::kCombined1), -1, COMCOM_ERR_UNSUPPORTED},
        {"format type -2", model(-2, Database::kCombined1), -1, COMCOM_ERR_UNSUPPORTED},
        {"no database", model(0, Database::kNone), 4, COMCOM_ERR_UNSUPPORTED},
        {"no model header", changed([](TableFile &tf) { RemoveResource(tf, 1000); }), 4,
         COMCOM_ERR_MODEL_HEADER},
        {"no 1019", changed([](TableFile &tf) { RemoveResource(tf, 1019); }), 4, COMCOM_ERR_MODEL_HEADER},
        {"1019 without a record", changed([](TableFile &tf) {
             // The table is present, but its only record is keyed on 9 instead of kSetting28. A
             // lookup without a match gives the same code as a missing table.
             SetResource(tf, 1019, KeyedTable({28}, 2, {{{9}, {1}}}));
         }),
         4, COMCOM_ERR_MODEL_HEADER},
        {"1019 with two values", changed([](TableFile &tf) {
             SetResource(tf, 1019, KeyedTable({28}, 2, {{{kSetting28}, {1, 2}}}));
         }),
         4, COMCOM_ERR_MODEL_HEADER},
        {"1019 variant 1", changed([](TableFile &tf) {
             // The record itself has the accepted shape, one value under the right key. Only the
             // variant differs, and that is answered as unsupported rather than as a bad header.
             SetResource(tf, 1019, KeyedTable({28}, 2, {{{kSetting28}, {1}}}, ResourceType::kFirstMatch, 1));
         }),
         4, COMCOM_ERR_UNSUPPORTED},
        {"no database record", changed([](TableFile &tf) {
             // One value under the right key, so 1019 passes. The value 41 then leads to no
             // database record, and the error comes from that later step.
             SetResource(tf, 1019, KeyedTable({28}, 2, {{{kSetting28}, {41}}}));
         }),
         4, COMCOM_ERR_DATABASE},
        {"1018 variant 1, struct type 0", changed([](TableFile &tf) {
             SetResource(tf, 1018, KeyedTable({}, 2, {{{}, {1, 2}}}, ResourceType::kFirstMatch, 1));
         }),
         4, COMCOM_ERR_MODEL_HEADER},
        {"1018 variant 1, struct type 1",
         changed(
             [](TableFile &tf) {
                 // The same change as in the case before, but on struct type 1 the answer is
                 // unsupported, where struct type 0 reports a model header error.
                 SetResource(tf, 1018, KeyedTable({}, 2, {{{}, {1, 2}}}, ResourceType::kFirstMatch, 1));
             },
             Database::kCombined1),
         4, COMCOM_ERR_UNSUPPORTED},
        {"1018 record of three values", changed([](TableFile &tf) {
             SetResource(tf, 1018, KeyedTable({}, 2, {{{}, {1, 2, 3}}}));
         }),
         4, COMCOM_ERR_MODEL_HEADER},
    };
    for (const Case &c : cases) EXPECT_EQ(SetCommon(c.model, JobHost(c.hostCode)).rc, c.rc) << c.what;
}

TEST(CommonParm, SubstitutionFailureAndPartialResults) {
    JobModel m;
    m.formatType = 5;
    m.database = Database::kCombined1;
    TableFile tf = BuildJobModel(m);
    AddResource(tf, 1037, KeyedTable({}, 2, {{{}, {2, 1}}}));  // item 2 has no field
    EXPECT_EQ(SetCommon(tf, JobHost(-1)).rc, COMCOM_ERR_COMMON_SUBSTITUTION);

    // No 1018 record for the second mode value: the first pair is already written.
    tf = BuildJobModel(JobModel{});
    // 1018 is looked up once for each mode value, and each record gives a pair of conversion
    // values. Keeping only the first mode value's record lets the first lookup succeed and the
    // second fail.
    SetResource(tf, 1018, KeyedTable({27}, 2, {{{int16_t(kModeValues[0])}, {11, 12}}}));
    const Outcome o = SetCommon(tf, JobHost(4));
    EXPECT_EQ(o.rc, COMCOM_ERR_MODEL_HEADER);
    // The first pair stays in the record although the call failed, so a caller cannot take the
    // record as untouched after an error.
    EXPECT_EQ(o.parm.convValue1, 11);
    EXPECT_EQ(o.parm.convValue2, 12);
}

TEST(CommonParm, DatabaseIsAskedWithTheSubstitutedCopy) {
    // 1037 turns print quality 9 into 5, the quality the database record is keyed on.
    JobModel m;
    m.formatType = 5;
    m.database = Database::kSeparated;
    TableFile tf = BuildJobModel(m);
    // Item 3 appears twice: as the key column, matched against 9, and as the first value of the
    // pair, naming the item that receives kQuality.
    AddResource(tf, 1037, KeyedTable({3}, 2, {{{9}, {3, kQuality}}}));
    HostParm host = JobHost(-1);
    host.printQuality = 9;
    const Outcome o = SetCommon(tf, host);
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(o.parm.printQuality, 9);  // the host's record keeps its own value
    // The value is found only because the lookup used the substituted quality; the record is not
    // keyed on the host's 9.
    EXPECT_EQ(o.parm.dbValue1, 7);
}

}  // namespace

namespace {

// The file's first combined table says format 0, but the job's media table holds format-1 records:
// the database refuses the mixed file rather than fill a record the request did not ask for.
TEST(CommonParm, MediaTableOfAnotherFormat) {
    JobModel m;
    m.database = Database::kCombined1;
    TableFile tf = BuildJobModel(m);
    CombinedTable first;
    first.format = 0;
    first.records = {CombinedRecord{}};
    tf.Add(kDatabaseTag, CombinedTableID(0), PackCombinedTable(first));
    const Outcome o = SetCommon(tf, JobHost(4));
    EXPECT_EQ(o.rc, COMCOM_ERR_DATABASE);

    // SetCommon's model file ended with that call, so the same tables are packed again to ask
    // through CommandComp2Ext.
    ModelFile f(tf);
    HostParm host = JobHost(4);
    int16_t code = COMCOM_REQ_NATIVE_COMMAND;
    // This request starts from the record the failed call left behind, and the database error must
    // come through with its code unchanged.
    QxParm parm = o.parm;
    EXPECT_EQ(CommandComp2Ext(&host, &code, nullptr, &parm, f.get()), COMCOM_ERR_DATABASE);
}

}  // namespace
