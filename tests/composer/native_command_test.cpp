// Native command (request 6): the mode section, the page-format command, the media section and
// resource 1010, written length-prefixed into nativeCommand.
#include <gtest/gtest.h>

#include <functional>

#include "job_model.h"

namespace {

using namespace vexo::modelkit;
using namespace vexo::testing;

// Not zero, so bytes the call clears can be told from bytes it never touched.
constexpr uint8_t kFill = 0xEE;

struct Outcome {
    int rc;
    HostParm host;
    // Byte 0 holds the length and the command starts at byte 1. The result has meaning after
    // success only; a refusal leaves kFill there, which would read as 238 bytes.
    Bytes run() const {
        return Bytes(host.nativeCommand + 1, host.nativeCommand + 1 + host.nativeCommand[0]);
    }
};

// Runs request 6 with the job's settings; nativeCommand and the fields after it start filled.
Outcome Native(const TableFile &tf) {
    ModelFile f(tf);
    Outcome o{0, JobHost()};
    std::memset(o.host.nativeCommand, kFill, sizeof o.host.nativeCommand);
    std::memset(o.host.commandExtra1, kFill, sizeof o.host.commandExtra1);
    std::memset(o.host.commandExtra2, kFill, sizeof o.host.commandExtra2);
    o.host.commandFlag = 9;
    o.host.nativeValue = 9;
    QxParm parm = JobParm(f.name());
    o.rc = CM3_SetNativeCommand(&o.host, &parm, f.get());
    return o;
}

Outcome Native(const JobModel &m) {
    return Native(BuildJobModel(m));
}

// The 13-byte form for format type 0; format types 2 and 3 give 51 bytes instead.
const Bytes kPageFormat1 = {0x1B, 0x28, 0x70, 0x08, 0x00, 0x02, 0x99, 0x00, 0x06, 0x01, 0xE0, 0x00, 0x08};
const Bytes kMediaCommand = {0x1B, 0x28, 0x6C, 0x02, 0x00, 0x21, 0x03};

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The sections add up to 9 + 8 + 8 + 13 + 7 = 45 bytes, the value of the length byte, which does
// not count itself.
TEST(NativeCommand, FirstGenerationLayout) {
    const Outcome o = Native(JobModel{});
    ASSERT_EQ(o.rc, 0);
    const Bytes expected = Cat({{0x1B, 0x28, 0x64, 0x04, 0x00, 0x01, 0x68, 0x02, 0xD0},  // 1-9: 360, 720
                                {0x1B, 0x28, 0x74, 0x03, 0x00, 0x74, 0x85, 0x96},        // 10-17
                                {0x1B, 0x28, 0x63, 0x03, 0x00, 0x41, 0x52, 0x63},        // 18-25
                                kPageFormat1,                                            // 26-38
                                kMediaCommand});                                         // 39-45
    EXPECT_EQ(o.host.nativeCommand[0], 45);
    EXPECT_EQ(o.run(), expected);
    // First byte behind the run: no terminator is written.
    EXPECT_EQ(o.host.nativeCommand[46], kFill);
    EXPECT_EQ(o.host.nativeValue, 0x4321);
    EXPECT_EQ(o.host.commandFlag, 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(o.host.commandExtra1[i] | o.host.commandExtra2[i], 0);
}

// Resource 1010 gives one value of any width; of several agreeing records the first counts.
TEST(NativeCommand, NativeValueOfAnyWidth) {
    struct Case {
        int16_t width;
        std::vector<int64_t> values;  // one agreeing record each
        int16_t expected;
    };
    const Case cases[] = {
        {1, {0x21}, 0x21},         {2, {0x4321}, 0x4321},         {4, {0x12345678}, 0x5678},
        {2, {0x21, 0x7777}, 0x21}, {1, {0x21, 0x22, 0x23}, 0x21},
    };
    for (const Case &c : cases) {
        // No keys and kAllMatches make each added record agree. A four-byte value is cut to its
        // low 16 bits, so 0x12345678 gives 0x5678.
        ResourceTable t = KeyedTable({}, c.width, {}, ResourceType::kAllMatches);
        for (int64_t v : c.values) t.Add({}, {v});
        TableFile tf = BuildJobModel(JobModel{});
        SetResource(tf, 1010, t);
        const Outcome o = Native(tf);
        EXPECT_EQ(o.rc, 0) << c.width << " " << c.values.size();
        EXPECT_EQ(o.host.nativeValue, c.expected) << c.width << " " << c.values.size();
    }
}

// The size of the page format follows the format type and not the kind of database: a separated
// database gives 51 bytes with type 2 and 13 with type 0. The command block, where there is one,
// stands in front of it.
TEST(NativeCommand, CommandBlocksAndLaterGenerations) {
    struct Case {
        const char *what;
        Database db;
        int16_t formatType;
        Bytes block;
        size_t pageFormatSize;
    } cases[] = {
        {"struct type 1", Database::kCombined1, 0, kModeBlock, 13},
        {"format 2 records", Database::kCombined2, 2, kModeBlock, 51},
        {"separated", Database::kSeparated, 2, kModeBlock, 51},
        {"separated, empty block", Database::kSeparated, 0, {}, 13},
    };
    for (const Case &c : cases) {
        JobModel m;
        m.database = c.db;
        m.formatType = c.formatType;
        m.commandBlock = c.block;
        const Outcome o = Native(m);
        ASSERT_EQ(o.rc, 0) << c.what;
        const Bytes run = o.run();
        // Checked with ASSERT because the ranges below are cut from these sizes and would pass the
        // end of a shorter run.
        ASSERT_EQ(run.size(), c.block.size() + c.pageFormatSize + kMediaCommand.size()) << c.what;
        EXPECT_EQ(Bytes(run.begin(), run.begin() + c.block.size()), c.block) << c.what;
        EXPECT_EQ(Bytes(run.begin() + c.block.size(), run.begin() + c.block.size() + 3),
                  (Bytes{0x1B, 0x28, 0x70}));
        EXPECT_EQ(Bytes(run.end() - 7, run.end()), kMediaCommand) << c.what;
    }
}

TEST(NativeCommand, NegativeBlockLengthAddsNothing) {
    JobModel m;
    m.database = Database::kCombined1;
    TableFile tf = BuildJobModel(m);
    for (TableEntry &e : tf.entries)
        if (e.tag == kDatabaseTag) e.contents[12 + 168] = 0x80;  // the record's command block length
    const Outcome o = Native(tf);
    ASSERT_EQ(o.rc, 0);
    // A negative length counts as no block: the mode section is empty and the run is just the page
    // format and media command, 13 + 7 bytes.
    EXPECT_EQ(o.run(), Cat({kPageFormat1, kMediaCommand}));
}

TableFile CommandListModel(std::vector<std::pair<int16_t, Bytes>> strings, std::vector<int64_t> list) {
    JobModel m;
    m.formatType = 3;
    m.database = Database::kSeparated;
    m.commandBlock = {};
    TableFile tf = BuildJobModel(m);
    // Without 1008 the run can only be built if format type 3 takes its commands from the list in
    // 1027.
    RemoveResource(tf, 1008);
    AddResource(tf, 1027, KeyedTable({}, 2, {{{}, list}}));
    // Each string is keyed on item 3 with the job's quality and carries its own length byte in
    // front, which is not copied into the run.
    for (auto &[id, command] : strings)
        AddResource(tf, id, KeyedTable({3}, 1, {{{kQuality}, LengthPrefixed(command)}}));
    return tf;
}

TEST(NativeCommand, CommandListOfLaterModels) {
    // 1101 is an empty string and adds nothing; the 0 ends the list, so the second 1100 is not
    // used. That leaves 2 + 1 = 3 bytes behind the 51 of the page format.
    const Outcome o = Native(
        CommandListModel({{1100, {0xA1, 0xA2}}, {1101, {}}, {1102, {0xB1}}}, {1100, 1101, 1102, 0, 1100}));
    ASSERT_EQ(o.rc, 0);
    const Bytes run = o.run();
    ASSERT_EQ(run.size(), 51u + 3);
    EXPECT_EQ(Bytes(run.begin() + 51, run.end()), (Bytes{0xA1, 0xA2, 0xB1}));
}

TEST(NativeCommand, RunOfExactly254BytesFitsAndOneMoreIsRefused) {
    // 51 bytes of page format, then command strings of 203 bytes (fits) or 204 bytes.
    for (size_t tail : {size_t{203}, size_t{204}}) {
        // 51 + 100 + 103 = 254 fits and 51 + 100 + 104 = 255 does not. The first string fills
        // positions 52 to 151, so the second would start at 152.
        const Bytes a(100, 0xA1), b(tail - 100, 0xB2);
        const Outcome o = Native(CommandListModel({{1100, a}, {1101, b}}, {1100, 1101}));
        if (tail == 203) {
            ASSERT_EQ(o.rc, 0);
            EXPECT_EQ(o.host.nativeCommand[0], 254);
            EXPECT_EQ(o.host.nativeCommand[254], 0xB2);
        } else {
            EXPECT_EQ(o.rc, COMCOM_ERR_COMMAND_TOO_LONG);
            EXPECT_EQ(o.host.nativeCommand[0], kFill);    // the length byte is written only on success
            EXPECT_EQ(o.host.nativeCommand[152], kFill);  // the second string was not started
        }
        for (uint8_t byte : o.host.commandExtra1) EXPECT_EQ(byte, tail == 203 ? 0 : kFill);
    }
}

TEST(NativeCommand, ManyLongStringsNeverPassTheRoom) {
    // Twenty strings of 255 bytes: over five thousand bytes, which would wrap an 8-bit position.
    std::vector<std::pair<int16_t, Bytes>> strings;
    std::vector<int64_t> list;
    for (int16_t i = 0; i < 20; ++i) {
        // 255 is the longest string a length byte can announce, and 1027 may list twenty IDs but
        // not 21, so the refusal comes from the total of 51 + 20 * 255 = 5151 bytes.
        strings.push_back({int16_t(1100 + i), Bytes(255, uint8_t(i + 1))});
        list.push_back(1100 + i);
    }
    const Outcome o = Native(CommandListModel(strings, list));
    EXPECT_EQ(o.rc, COMCOM_ERR_COMMAND_TOO_LONG);
    EXPECT_EQ(o.host.nativeCommand[0], kFill);
    for (uint8_t byte : o.host.commandExtra1) EXPECT_EQ(byte, kFill);
}

TEST(NativeCommand, Refusals) {
    // Builds the standard job model, then applies one change to it. Format type 3 is passed for
    // the cases that need 1027.
    auto changed = [](std::function<void(TableFile &)> change, int16_t formatType = 0) {
        JobModel m;
        m.formatType = formatType;
        TableFile tf = BuildJobModel(m);
        change(tf);
        return tf;
    };
    auto variant1 = [](int16_t id, std::vector<int64_t> values, int16_t width) {
        // Captured by value, because the returned function runs after id, values and width have
        // gone out of scope.
        return [=](TableFile &tf) {
            SetResource(tf, id, KeyedTable({}, width, {{{}, values}}, ResourceType::kFirstMatch, 1));
        };
    };
    struct Case {
        const char *what;
        TableFile model;
        int rc;
    } cases[] = {
        {"no model header", changed([](TableFile &tf) { RemoveResource(tf, 1000); }),
         COMCOM_ERR_NATIVE_SUBSTITUTION},
        {"no database",
         [] {
             JobModel m;
             m.database = Database::kNone;
             return BuildJobModel(m);
         }(),
         COMCOM_ERR_DATABASE},
        {"format type 1", changed([](TableFile &) {}, 1), COMCOM_ERR_UNSUPPORTED},
        {"no margin record", changed([](TableFile &tf) { RemoveResource(tf, 1003); }), COMCOM_ERR_MARGIN},
        {"no 1008", changed([](TableFile &tf) { RemoveResource(tf, 1008); }), COMCOM_ERR_MEDIA_COMMAND},
        {"1008 without a record", changed([](TableFile &tf) {
             // The resource is present, but its one record asks for 99 in item 1, so no record
             // agrees with the job.
             SetResource(tf, 1008, KeyedTable({1}, 1, {{{99}, {1, 1, 1, 1}}}));
         }),
         COMCOM_ERR_MEDIA_COMMAND},
        {"1008 variant 1", changed(variant1(1008, {1, 2, 3, 4}, 1)), COMCOM_ERR_UNSUPPORTED},
        // A value above 15 would spill into its neighbour's nibble of the ESC ( l parameter.
        {"1008 with a value above 15", changed([](TableFile &tf) {
             // 16 needs a fifth bit, so the record is refused instead of being packed.
             SetResource(tf, 1008, KeyedTable({}, 1, {{{}, {2, 16, 0, 3}}}));
         }),
         COMCOM_ERR_MEDIA_COMMAND},
        {"no 1010", changed([](TableFile &tf) { RemoveResource(tf, 1010); }), COMCOM_ERR_NATIVE_VALUE},
        {"1010 variant 1", changed(variant1(1010, {1}, 2)), COMCOM_ERR_UNSUPPORTED},
        {"no 1027", changed([](TableFile &) {}, 3), COMCOM_ERR_COMMAND_LIST},
        {"1027 variant 1", changed(variant1(1027, {1100, 0}, 2), 3), COMCOM_ERR_UNSUPPORTED},
        {"listed table missing",
         changed(
             [](TableFile &tf) {
                 AddResource(tf, 1027, KeyedTable({}, 2, {{{}, {1100}}}));
             },
             3),
         COMCOM_ERR_LISTED_COMMAND},
        {"listed string shorter than its length byte",
         changed(
             [](TableFile &tf) {
                 AddResource(tf, 1027, KeyedTable({}, 2, {{{}, {1100}}}));
                 // The length byte says 5 and two bytes follow.
                 AddResource(tf, 1100, KeyedTable({}, 1, {{{}, {5, 1, 2}}}));
             },
             3),
         COMCOM_ERR_LISTED_COMMAND},
        // One value or record more than each room holds.
        {"1008 with five values", changed([](TableFile &tf) {
             SetResource(tf, 1008, KeyedTable({}, 1, {{{}, {1, 2, 3, 4, 5}}}));
         }),
         COMCOM_ERR_MEDIA_COMMAND},
        {"1010 with two values", changed([](TableFile &tf) {
             // Two values in one record are refused, unlike two agreeing records of one value
             // each, where the first is taken.
             SetResource(tf, 1010, KeyedTable({}, 4, {{{}, {1, 2}}}));
         }),
         COMCOM_ERR_NATIVE_VALUE},
        {"1027 with 21 IDs",
         changed(
             [](TableFile &tf) {
                 // Table 1100 does not exist here either, so this code shows that the list length
                 // is refused before a listed table is looked up.
                 AddResource(tf, 1027, KeyedTable({}, 2, {{{}, std::vector<int64_t>(21, 1100)}}));
             },
             3),
         COMCOM_ERR_COMMAND_LIST},
        {"listed string of 257 bytes",
         changed(
             [](TableFile &tf) {
                 AddResource(tf, 1027, KeyedTable({}, 2, {{{}, {1100}}}));
                 // The first byte gives a length of 1; the refusal is about the 257 bytes of the
                 // record, one more than a length byte and its longest string of 255 need.
                 AddResource(tf, 1100, KeyedTable({}, 1, {{{}, std::vector<int64_t>(257, 1)}}));
             },
             3),
         COMCOM_ERR_LISTED_COMMAND},
    };
    for (const Case &c : cases) {
        const Outcome o = Native(c.model);
        EXPECT_EQ(o.rc, c.rc) << c.what;
        // Whichever step refuses, the length byte stays unwritten, so a partial run is not passed
        // off as a finished command.
        EXPECT_EQ(o.host.nativeCommand[0], kFill) << c.what;
    }
}

TEST(NativeCommand, DatabaseRecordMissing) {
    // The database is keyed on a print head the job does not have.
    JobModel m;
    m.keys.printHead = 1;
    // A database without a record for the job gives the same code as no database at all.
    EXPECT_EQ(Native(m).rc, COMCOM_ERR_DATABASE);
}

}  // namespace
