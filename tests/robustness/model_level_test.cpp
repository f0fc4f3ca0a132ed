// Damaged model-level files (name list, group and change files, calibration lists and the model
// data files they name) against the name, group and change functions: documented answers only,
// terminated names, nothing written past the caller's record, nothing left allocated.
#include <string>
#include <vector>

#include "modelkit/database_tables.h"
#include "modelkit/model_files.h"
#include "modelkit/resource_table.h"
#include "modelkit/table_file.h"
#include "tests/robustness/mutation.h"
#include "vexo/qxsptsrc.h"

namespace {

using namespace vexo::modelkit;
using robust::Guarded;
using robust::IsOneOf;
using robust::LiveAllocations;
using robust::Mutant;

constexpr const char *kDefaultFile = "default.tbl";
constexpr const char *kCalibratedFile = "calib.tbl";
// Built from the calibration name and number of model 7 in the name list. If either changes here
// or in Files alone, the library looks for the list under another name.
const std::string kCalibrationList = CalibrationListName("abcde012.dll", 7);

// The entries differ in their two base names; the remaining values are the same for all of them.
NameListEntry Entry(const std::string &defaultBase, const std::string &calibrationBase) {
    NameListEntry e;
    e.defaultBase = defaultBase;
    e.calibrationBase = calibrationBase;
    e.valueP = {1, 2, 3, 4};
    e.extraBase = "extra1";
    e.valueS = 0x1234;
    return e;
}

// A model data file with a version text, a switch record and a separated database table.
TableFile DataFile(const std::string &version) {
    TableFile tf;
    tf.versionText = version;
    // Four bytes stand for the table, without a record. The undamaged test still expects
    // QXNAME_SEPARATED for a data file built this way.
    tf.Add(kDatabaseTag, 2000, {1, 0, 0, 0});
    AddResource(tf, 1050, BlockTable({1, 42}, 4));
    return tf;
}

struct Files {
    // The names of model 7 lead to files that WriteAll creates. Models 8 and 9 differ from it in
    // the calibration base. Model 10 names a data file that is not written and has no calibration
    // base.
    TableFile nameList = ModelTables({{7, PackNameListEntry(Entry("default", "abcde012"))},
                                      {8, PackNameListEntry(Entry("default", "supportc"))},
                                      {9, PackNameListEntry(Entry("default", "unknownc"))},
                                      {10, PackNameListEntry(Entry("missing", ""))}});
    // Model 9 has no group table and no change table, so CheckCalls also asks for an entry that is
    // absent.
    TableFile group = ModelTables({{7, PackGroupEntry({1, 3})}, {8, PackGroupEntry({1, -1})}});
    TableFile change =
        ModelTables({{7, PackChangeEntry({1, 5, 47, 6})}, {8, PackChangeEntry({1, 1, -1, 2})}});
    TableFile defaultData = DataFile("V1.00");
    TableFile calibratedData = DataFile("V1.00");
    // The query {1, 5, 0} of the undamaged test agrees with the numbers of the second line and so
    // yields calib.tbl. The first line has 0 in place of 1, and the third has 2, 6 and 3.
    std::string calibrationList = FormatCalibrationList(
        {{7, 0, 5, 0, "other.tbl"}, {7, 1, 5, 0, kCalibratedFile}, {7, 2, 6, 3, kCalibratedFile}});
};

void WriteAll(const std::string &dir, const Files &f) {
    // ASSERT needs a function that returns void. It leaves WriteAll at the first failed write, but
    // does not end the test that called it.
    ASSERT_TRUE(WriteFileAtomically(dir + "/" + kNameListFile, BuildTableFile(f.nameList)));
    ASSERT_TRUE(WriteFileAtomically(dir + "/" + kGroupFile, BuildTableFile(f.group)));
    ASSERT_TRUE(WriteFileAtomically(dir + "/" + kChangeFile, BuildTableFile(f.change)));
    ASSERT_TRUE(WriteFileAtomically(dir + "/" + kDefaultFile, BuildTableFile(f.defaultData)));
    ASSERT_TRUE(WriteFileAtomically(dir + "/" + kCalibratedFile, BuildTableFile(f.calibratedData)));
    const Bytes list(f.calibrationList.begin(), f.calibrationList.end());
    ASSERT_TRUE(WriteFileAtomically(dir + "/" + kCalibrationList, list));
}

// The reference to an array of 16 keeps sizeof at the full field, where a pointer parameter would
// give the pointer's size. A field of another length does not compile.
bool Terminated(const char (&field)[16]) {
    return std::memchr(field, 0, sizeof field) != nullptr;
}

::testing::AssertionResult NamesTerminated(const QXNameData &d) {
    if (Terminated(d.defaultDataName) && Terminated(d.calibratedDataName) && Terminated(d.calibrationName) &&
        Terminated(d.extraName))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "a name field has no NUL in its 16 bytes";
}

// Every name, group and change call on the folder's current files.
void CheckCalls(const std::string &dir) {
    const char *d = dir.c_str();
    // Models 7 to 10 are in the undamaged name list, 11 is not.
    for (int32_t model : {7, 8, 9, 10, 11}) {
        LiveAllocations live;
        // The room starts as zeros, so the name check below also holds after a failed call that
        // wrote nothing.
        Guarded data(sizeof(QXNameData), 0);
        const int r = GetDefaultQXNameData(model, data.get<QXNameData>(), d);
        // Besides the two failure codes, the answer may be a number that fits in five bits, 0 to
        // 31.
        EXPECT_TRUE(IsOneOf(r, {QXDB_BAD_ARGUMENT, QXDB_FILE_ERROR}) || (r >= 0 && r <= 31))
            << "default name " << model << ": " << r;
        EXPECT_TRUE(data.GuardIntact()) << "default name " << model;
        EXPECT_TRUE(NamesTerminated(*data.get<QXNameData>())) << "default name " << model;
        EXPECT_EQ(live.Leaked(), 0) << "default name " << model;
        // The folder has a calibration list for model 7 alone, so the calibrated forms are tried
        // just for that model.
        if (model != 7) continue;
        // The calibrated forms start from what the default form filled.
        const QXNameData filled = *data.get<QXNameData>();
        // 0 to 7 takes in every combination of three match bits.
        for (uint16_t match = 0; match <= 7; ++match) {
            const QXCalibrationQuery q{7, match, 1, 5, 0};
            Guarded one(sizeof(QXNameData), 0);
            *one.get<QXNameData>() = filled;
            const int r1 = GetCalibratedQXNameData(&q, one.get<QXNameData>(), d);
            EXPECT_TRUE(IsOneOf(r1, {0, 1, QXDB_BAD_ARGUMENT})) << "calibrated name, match " << match;
            EXPECT_TRUE(one.GuardIntact() && NamesTerminated(*one.get<QXNameData>()))
                << "calibrated name, match " << match;
            // A fresh copy of the filled record keeps the first call's result from hiding what
            // this one does.
            Guarded two(sizeof(QXNameData), 0);
            *two.get<QXNameData>() = filled;
            const int r2 = GetCalibratedQXNameDataTwo(&q, two.get<QXNameData>(), d, d);
            EXPECT_TRUE(IsOneOf(r2, {0, 1, QXDB_BAD_ARGUMENT})) << "calibrated name two, match " << match;
            EXPECT_TRUE(two.GuardIntact() && NamesTerminated(*two.get<QXNameData>()))
                << "calibrated name two, match " << match;
            EXPECT_EQ(live.Leaked(), 0) << "calibrated names, match " << match;
        }
    }
    const std::initializer_list<int> infoCodes = {0,
                                                  QXDB_INFO_OPEN_FAILED,
                                                  QXDB_INFO_NAME_TOO_LONG,
                                                  QXDB_INFO_BAD_ENTRY_FORMAT,
                                                  QXDB_INFO_BAD_RECORD_FORMAT,
                                                  QXDB_INFO_NO_TABLE,
                                                  QXDB_INFO_BAD_ARGUMENT};
    for (int32_t model : {7, 8, 9}) {
        LiveAllocations live;
        Guarded group(sizeof(QXGroupInfo), 0);
        EXPECT_TRUE(IsOneOf(GetGroupInfo(model, group.get<QXGroupInfo>(), d), infoCodes))
            << "group " << model;
        EXPECT_TRUE(group.GuardIntact()) << "group " << model;
        Guarded change(sizeof(QXChangeInfo), 0);
        const int r = GetChangeInfo(model, change.get<QXChangeInfo>(), d);
        EXPECT_TRUE(IsOneOf(r, infoCodes)) << "change " << model;
        EXPECT_TRUE(change.GuardIntact()) << "change " << model;
        // The name has to be terminated after a failure too, with QXDB_INFO_BAD_ARGUMENT as the
        // one exception.
        EXPECT_TRUE(Terminated(change.get<QXChangeInfo>()->modelFileName) || r == QXDB_INFO_BAD_ARGUMENT)
            << "change " << model;
        EXPECT_EQ(live.Leaked(), 0) << "group and change " << model;
    }
}

// Damaged copies of a calibration list: cut anywhere, separators and line ends moved, digits
// replaced by letters or NUL bytes, fields made long.
std::vector<Mutant> TextMutants(const std::string &text, uint64_t seed, int count) {
    const Bytes base(text.begin(), text.end());
    std::vector<Mutant> out;
    // The cuts run from an empty list, at 0, to one that lacks just its last byte.
    for (size_t cut = 0; cut < base.size(); ++cut)
        out.push_back({"cut@" + std::to_string(cut), Bytes(base.begin(), base.begin() + cut)});
    // The NUL is added as a char, because inside the literal it would end the string early. That
    // makes eight characters to draw from.
    const std::string alphabet = std::string(",\r\n9x- ") + '\0';
    robust::Rng rng(seed);
    for (int i = 0; i < count; ++i) {
        Mutant m{"text#" + std::to_string(i), base};
        for (uint32_t k = 0, n = 1 + rng.Below(3); k < n; ++k) {
            // The text must not be empty, since the position is drawn below its size.
            const size_t at = rng.Below(static_cast<uint32_t>(m.bytes.size()));
            if (rng.OneIn(4)) {
                // Inserts 20 to 79 letters, so even the shortest run is longer than a 16-byte name
                // field.
                m.bytes.insert(m.bytes.begin() + static_cast<std::ptrdiff_t>(at), 20 + rng.Below(60), 'a');
            } else {
                m.bytes[at] =
                    static_cast<uint8_t>(alphabet[rng.Below(static_cast<uint32_t>(alphabet.size()))]);
            }
        }
        out.push_back(std::move(m));
    }
    return out;
}

// A table file of the folder, by name, and how its damaged copies are made.
struct Damaged {
    const char *fileName;
    // A pointer to member picks which table of Files is damaged, so one test body serves all five
    // files. fileName has to name the file that WriteAll makes from that same member.
    TableFile Files::*table;
    uint64_t seed;
};

class DamagedModelLevelFile : public ::testing::TestWithParam<Damaged> {};

TEST_P(DamagedModelLevelFile, AnswersOnlyDocumentedCodesWithinRoom) {
    const Damaged &damaged = GetParam();
    const std::string dir = robust::ScratchFolder(std::string("model-level-") + damaged.fileName);
    const Files files;
    WriteAll(dir, files);
    // The dot binds tighter than .*, so this reads as files.*(damaged.table).
    const Bytes base = BuildTableFile(files.*damaged.table);
    const std::vector<robust::Field> fields = robust::TableFileFields(base, FindTags(base));
    for (const Mutant &m : robust::Mutants(base, fields, damaged.seed, 70, 30)) {
        SCOPED_TRACE(m.what);
        // Overwrites the one damaged file; the others stay as WriteAll left them, so an odd answer
        // can be traced to this copy.
        ASSERT_TRUE(WriteFileAtomically(dir + "/" + damaged.fileName, m.bytes));
        CheckCalls(dir);
        if (HasFailure()) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedModelLevelFile,
                         ::testing::Values(Damaged{kNameListFile, &Files::nameList, 21},
                                           Damaged{kGroupFile, &Files::group, 22},
                                           Damaged{kChangeFile, &Files::change, 23},
                                           Damaged{kDefaultFile, &Files::defaultData, 24},
                                           Damaged{kCalibratedFile, &Files::calibratedData, 25}),
                         [](const auto &info) {
                             std::string name = info.param.fileName;
                             // Test names may not contain a dot, so the extension is cut off. A
                             // name without a dot would stay whole.
                             return name.substr(0, name.find('.'));
                         });

TEST(DamagedCalibrationList, AnswersOnlyDocumentedCodesWithinRoom) {
    const std::string dir = robust::ScratchFolder("calibration-list");
    const Files files;
    WriteAll(dir, files);
    // The list is text without table fields, so its damage comes from TextMutants: one copy for
    // each cut, then 100 with random edits.
    for (const Mutant &m : TextMutants(files.calibrationList, 26, 100)) {
        SCOPED_TRACE(m.what);
        ASSERT_TRUE(WriteFileAtomically(dir + "/" + kCalibrationList, m.bytes));
        CheckCalls(dir);
        if (HasFailure()) break;
    }
}

}  // namespace

namespace {

// The damage starts from files that every call answers in full, so that it reaches past the checks.
TEST(UndamagedModelLevelFiles, AreAnsweredInFull) {
    const std::string dir = robust::ScratchFolder("model-level-intact");
    WriteAll(dir, Files{});
    QXNameData data{};
    EXPECT_EQ(GetDefaultQXNameData(7, &data, dir.c_str()), QXNAME_SEPARATED);
    EXPECT_STREQ(data.calibrationName, "abcde012.dll");
    const QXCalibrationQuery q{7, QXCAL_MATCH_AB, 1, 5, 0};
    // The calibrated forms work on a record that the default form has filled, so the call above
    // has to come first, and each form gets its own copy.
    QXNameData one = data, two = data;
    EXPECT_EQ(GetCalibratedQXNameData(&q, &one, dir.c_str()), 1);
    EXPECT_STREQ(one.calibratedDataName, kCalibratedFile);
    EXPECT_EQ(GetCalibratedQXNameDataTwo(&q, &two, dir.c_str(), dir.c_str()), 1);
    QXGroupInfo group{};
    EXPECT_EQ(GetGroupInfo(7, &group, dir.c_str()), 0);
    // 3 is the second value packed into the group entry of model 7.
    EXPECT_EQ(group.groupNumber, 3);
    QXChangeInfo change{};
    EXPECT_EQ(GetChangeInfo(7, &change, dir.c_str()), 0);
    EXPECT_STREQ(change.modelFileName, "vexopr5811b.tbl");
}

}  // namespace
