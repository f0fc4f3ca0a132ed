// Calibrated model data names: the calibration list named after the calibration name and model ID,
// the existence of the file it names, and (second form) equal version texts.
#include "tests/modelfiles/modelfiles_fixture.h"

namespace {

using namespace mftest;

// Tests the two calls that look up a model's calibrated data name: one needs only the file named
// in the calibration list to exist, the other also needs its version text to equal that of the
// default file. Named builds the input record with "stale" already in the answer field, so a call
// that sets the name, clears it or leaves it alone shows a different result. Each test writes its
// lists and table files to a folder first, makes the calls, then checks the answer code together
// with the name left in the record.
QXNameData Named(const char *defaultName, const char *calibrationName) {
    QXNameData d;
    std::memset(&d, 0, sizeof d);
    std::strncpy(d.defaultDataName, defaultName, sizeof d.defaultDataName - 1);
    std::strncpy(d.calibrationName, calibrationName, sizeof d.calibrationName - 1);
    std::strcpy(d.calibratedDataName, "stale");
    return d;
}

// Model 7, match type 1, B = 5: type 1 compares only the third field of a list line, so
// "7,,5,,alt007.tbl" matches whatever its second and fourth fields hold.
const QXCalibrationQuery kQuery{7, 1, 0, 5, 0};

TEST(CalibratedName, FindsTheListAndTheFile) {
    const std::string dir = Folder("calibrated");
    // The list name is the first five characters of the calibration name, the model ID in three
    // digits and ".ini": "abcde012.dll" with model 7 gives abcde007.ini. The second line names
    // gone.tbl, which is not written, so B = 6 finds a line but no file.
    WriteText(dir, CalibrationListName("abcde012.dll", 7), "7,,5,,alt007.tbl\r\n7,,6,,gone.tbl\r\n");
    WriteText(dir, CalibrationListName("abcde012.dll", 123), "123,0,5,0,alt123.tbl\n");
    // A calibration name of fewer than five characters is used whole, so "abc" leads to
    // abc007.ini.
    WriteText(dir, "abc007.ini", "7,0,5,0,alt007.tbl");  // no final line break
    WriteText(dir, "empty007.ini", "");
    WriteVersioned(dir, "alt007.tbl", "v1");
    WriteVersioned(dir, "alt123.tbl", "v1");
    struct Case {
        const char *what;
        const char *calibrationName;
        QXCalibrationQuery q;
        int expected;
        const char *name;
    } cases[] = {
        {"model 7 reads abcde007.ini", "abcde012.dll", kQuery, 1, "alt007.tbl"},
        {"model 123 reads abcde123.ini", "abcde012.dll", {123, 1, 0, 5, 0}, 1, "alt123.tbl"},
        {"named file missing", "abcde012.dll", {7, 1, 0, 6, 0}, 0, ""},
        {"no matching line", "abcde012.dll", {7, 1, 0, 9, 0}, 0, ""},
        {"list missing", "zzzzz012.dll", kQuery, 0, ""},
        {"calibration name shorter than five", "abc", kQuery, 1, "alt007.tbl"},
        {"empty list", "empty.dll", kQuery, 0, ""},
        {"model ID 1000 has no list name", "abcde012.dll", {1000, 1, 0, 5, 0}, 0, ""},
        {"negative model ID has no list name", "abcde012.dll", {-7, 1, 0, 5, 0}, 0, ""},
    };
    // A new record for each case puts "stale" back, so an expected empty name shows that an answer
    // of 0 clears the field. IDs 1000 and -7 do not fit the three digits of a list name and answer
    // 0, not an error.
    for (const Case &c : cases) {
        QXNameData d = Named("default.tbl", c.calibrationName);
        EXPECT_EQ(GetCalibratedQXNameData(&c.q, &d, dir.c_str()), c.expected) << c.what;
        EXPECT_STREQ(d.calibratedDataName, c.name) << c.what;
    }
    EXPECT_EQ(VexoTestLiveAllocations(), 0);
}

TEST(CalibratedName, RefusesBadArguments) {
    const std::string dir = Folder("calibrated-args");
    // Types 0 and 7 lie just outside the six match types.
    const QXCalibrationQuery type0{7, 0, 0, 5, 0}, type7{7, 7, 0, 5, 0};
    QXNameData d = Named("default.tbl", "abcde012.dll");
    const QXNameData before = d;
    EXPECT_EQ(GetCalibratedQXNameData(&kQuery, &d, nullptr), -128);
    EXPECT_EQ(GetCalibratedQXNameData(&type0, &d, dir.c_str()), -128);
    EXPECT_EQ(GetCalibratedQXNameData(&type7, &d, dir.c_str()), -128);
    // The three refused calls share one record, so this single comparison shows that none of them
    // changed a byte of it, "stale" included.
    EXPECT_EQ(0, std::memcmp(&before, &d, sizeof d));
    QXNameData noCalibration = Named("default.tbl", "");
    EXPECT_EQ(GetCalibratedQXNameData(&kQuery, &noCalibration, dir.c_str()), -128);
    EXPECT_STREQ(noCalibration.calibratedDataName, "stale");
}

TEST(CalibratedNameTwo, RequiresEqualVersionTexts) {
    const std::string cal = Folder("two-cal"), def = Folder("two-def");
    // The lines differ only in their third field, so B alone picks the candidate file: 5 picks
    // same.tbl and 8 picks none.tbl, while 9 has no line.
    WriteText(cal, "abcde007.ini",
              "7,0,5,0,same.tbl\r\n7,0,6,0,other.tbl\r\n7,0,7,0,long.tbl\r\n7,0,8,0,none.tbl\r\n");
    WriteVersioned(def, "default.tbl", "1.00.02");
    WriteVersioned(cal, "same.tbl", "1.00.02");
    WriteVersioned(cal, "other.tbl", "1.00.03");
    WriteVersioned(cal, "long.tbl", std::string(32, 'x'));  // longer than the 32-byte buffers allow
    WriteText(cal, "none.tbl", "no table file");
    struct Case {
        int32_t valueB;
        int expected;
        const char *name;
    } cases[] = {{5, 1, "same.tbl"}, {6, 0, ""}, {7, 0, ""}, {8, 0, ""}, {9, 0, ""}};
    // Trouble with the calibrated file, be it another version, an overlong text or an unreadable
    // table, counts as no calibrated name: the answer is 0 and the name is cleared.
    for (const Case &c : cases) {
        const QXCalibrationQuery q{7, 1, 0, c.valueB, 0};
        QXNameData d = Named("default.tbl", "abcde012.dll");
        EXPECT_EQ(GetCalibratedQXNameDataTwo(&q, &d, cal.c_str(), def.c_str()), c.expected) << c.valueB;
        EXPECT_STREQ(d.calibratedDataName, c.name) << c.valueB;
    }

    // The default file's version text must be readable.
    WriteVersioned(def, "longdef.tbl", std::string(40, 'y'));
    // The query would find same.tbl, so only the default file can cause the -128 here. One name
    // has no file; the other has a version text of 40 characters.
    for (const char *defaultName : {"missing.tbl", "longdef.tbl"}) {
        QXNameData d = Named(defaultName, "abcde012.dll");
        EXPECT_EQ(GetCalibratedQXNameDataTwo(&kQuery, &d, cal.c_str(), def.c_str()), -128) << defaultName;
        EXPECT_STREQ(d.calibratedDataName, "") << defaultName;
    }

    // Bad arguments clear the calibrated data name and answer -128.
    const QXCalibrationQuery type9{7, 9, 0, 5, 0};
    QXNameData noDefault = Named("", "abcde012.dll");
    // Unlike the first form, which leaves the record untouched when it refuses, this one empties
    // the calibrated name.
    EXPECT_EQ(GetCalibratedQXNameDataTwo(&kQuery, &noDefault, cal.c_str(), def.c_str()), -128);
    EXPECT_STREQ(noDefault.calibratedDataName, "");
    QXNameData d = Named("default.tbl", "abcde012.dll");
    EXPECT_EQ(GetCalibratedQXNameDataTwo(&type9, &d, cal.c_str(), def.c_str()), -128);
    EXPECT_EQ(GetCalibratedQXNameDataTwo(&kQuery, &d, nullptr, def.c_str()), -128);
    EXPECT_EQ(GetCalibratedQXNameDataTwo(&kQuery, &d, cal.c_str(), nullptr), -128);
    QXNameData noCalibration = Named("default.tbl", "");
    EXPECT_EQ(GetCalibratedQXNameDataTwo(&kQuery, &noCalibration, cal.c_str(), def.c_str()), -128);
    EXPECT_EQ(VexoTestLiveAllocations(), 0);
}

}  // namespace
