// The substituted copy of QxParm: resource 1037 on models of format type 5 and above.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "composer_fixture.h"

namespace {

using namespace vexo::modelkit;
using namespace vexo::testing;

// Resource 1037 keyed on the media type (item 1), records of (item, value) pairs.
ResourceTable Substitutions(std::vector<ResourceRecord> records) {
    // kAllMatches lets several agreeing records contribute, specific and wildcard alike.
    return KeyedTable({1}, 2, std::move(records), ResourceType::kAllMatches);
}

QxParm Job() {
    QxParm p = ParmFor("model.dat");
    // Media type 4 selects the records; items 3 and 10 in the pairs are printQuality and
    // paperSize.
    p.mediaType = 4;
    p.printQuality = 5;
    p.paperSize = 9;
    return p;
}

struct Outcome {
    int rc;
    QxParm copy;
};

Outcome Fake(int16_t formatType, const ResourceTable *substitutions, const QxParm &parm = Job()) {
    TableFile tf = ModelOfFormat(formatType);
    if (substitutions) AddResource(tf, 1037, *substitutions);
    ModelFile f(tf);
    Outcome o;
    // Filler, so that a field the call does not copy shows up in Same().
    std::memset(&o.copy, 0x5A, sizeof o.copy);
    o.rc = CM3FakeQXParm(&parm, &o.copy, f.get());
    return o;
}

// Byte for byte up to the last field (a record's tail padding is not carried by copies of it).
bool Same(const QxParm &a, const QxParm &b) {
    return std::memcmp(&a, &b, offsetof(QxParm, reserved2) + sizeof a.reserved2) == 0;
}

TEST(Substitution, AppliesMatchingPairsInTableOrder) {
    const ResourceTable t = Substitutions({{{4}, {3, 10, 10, 256}},  // two pairs in one record
                                           {{7}, {3, 99, 3, 99}},
                                           {{kWildcardKey}, {3, 15, 3, 15}}});
    // For media type 4 the pairs run (3, 10), (10, 256), (3, 15), (3, 15), and the record for 7 is
    // passed over. printQuality goes from 5 to 10 to 15.
    const QxParm job = Job();
    const Outcome o = Fake(5, &t, job);
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.copy.printQuality, 15);  // the later pair for the same item wins
    EXPECT_EQ(o.copy.paperSize, 256);
    EXPECT_EQ(job.printQuality, 5);
    // The whole copy is compared, so a change to a field that no pair names would fail too.
    QxParm expected = job;
    expected.printQuality = 15;
    expected.paperSize = 256;
    EXPECT_TRUE(Same(o.copy, expected));
}

TEST(Substitution, CopyStaysExact) {
    // Would set printQuality to 15 if it were read, so an exact copy shows that format type 4
    // ignores it.
    const ResourceTable any = Substitutions({{{kWildcardKey}, {3, 15}}});
    // A single pair of -32768 stands for no substitution: nothing is changed and the call returns
    // 0.
    const ResourceTable marker = Substitutions({{{4}, {-32768, -32768}}});
    const ResourceTable none = Substitutions({{{7}, {3, 15}}});
    std::vector<ResourceRecord> many;
    // 101 pairs overfill the list; the result is then the plain copy with 0, not the pairs that
    // would have fitted.
    for (int i = 0; i < 101; ++i) many.push_back({{kWildcardKey}, {3, 15}});
    const ResourceTable tooMany = Substitutions(many);
    struct Case {
        const char *what;
        int16_t formatType;
        const ResourceTable *table;
    } cases[] = {
        {"format type 4 never reads 1037", 4, &any},
        {"no resource 1037", 5, nullptr},
        {"marker pair", 6, &marker},
        {"no agreeing record", 5, &none},
        {"more pairs than the list holds", 5, &tooMany},
    };
    for (const Case &c : cases) {
        const Outcome o = Fake(c.formatType, c.table);
        EXPECT_EQ(o.rc, 0) << c.what;
        EXPECT_TRUE(Same(o.copy, Job())) << c.what;
    }
}

TEST(Substitution, Failures) {
    // One marker pair is accepted in CopyStaysExact, but two that agree are an error.
    const ResourceTable twoMarkers = Substitutions({{{4}, {-32768, -32768}}, {{4}, {-32768, -32768}}});
    EXPECT_EQ(Fake(5, &twoMarkers).rc, -1);
    // Item 2 has no field in QxParm to write to, so the second pair ends the call with -1.
    const ResourceTable noField = Substitutions({{{4}, {3, 15, 2, 1}}});
    const Outcome o = Fake(5, &noField);
    EXPECT_EQ(o.rc, -1);
    EXPECT_EQ(o.copy.printQuality, 15);  // pairs before the bad one are applied

    ModelFile empty(TableFile{});  // no model header
    QxParm job = Job(), copy;
    EXPECT_EQ(CM3FakeQXParm(&job, &copy, empty.get()), -1);
    EXPECT_EQ(CM3FakeQXParm(nullptr, &copy, empty.get()), -1);
    EXPECT_EQ(CM3FakeQXParm(&job, nullptr, empty.get()), -1);
}

TEST(Substitution, OpensTheNamedFileWithoutAHandle) {
    TableFile tf = ModelOfFormat(5);
    AddResource(tf, 1037, Substitutions({{{4}, {3, 10}}}));
    ModelFile f(tf, "own.dat");
    QxParm job = Job();
    std::strcpy(job.dataFileName, "own.dat");
    QxParm copy;
    EXPECT_EQ(CM3FakeQXParm(&job, &copy, nullptr), 0);
    EXPECT_EQ(copy.printQuality, 10);
    std::strcpy(job.dataFileName, "absent.dat");
    EXPECT_EQ(CM3FakeQXParm(&job, &copy, nullptr), -1);

    // A name filling all 60 bytes without a terminator is no name: the bytes of the fields after
    // it must not be taken as the rest of the name, even when a file of that longer name exists.
    const std::string name60(60, 'n');
    ModelFile longer(tf, name60 + "b");
    std::memcpy(job.dataFileName, name60.data(), sizeof job.dataFileName);
    job.paperSize = 'b';  // low byte 'b', then 0, on a little-endian host
    EXPECT_EQ(CM3FakeQXParm(&job, &copy, nullptr), -1);
}

}  // namespace
