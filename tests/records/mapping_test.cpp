// Moving values between QxParm and the query's item vocabulary, in both directions.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "vexo/qxparm.h"

namespace {

// item, field
const struct {
    // The item number serves both as the index into the query array and as the first number of an
    // item and value pair.
    int16_t item;
    // A pointer to member lets one loop read or write every mapped field through record.*m.field,
    // so the tests need no line per field.
    int16_t QxParm::*field;
} kMapped[17] = {
    {1, &QxParm::mediaType},  {3, &QxParm::printQuality}, {4, &QxParm::setting4},   {5, &QxParm::setting5},
    {10, &QxParm::paperSize}, {19, &QxParm::bannerFlag},  {20, &QxParm::printHead}, {21, &QxParm::setting21},
    {22, &QxParm::setting22}, {35, &QxParm::setting35},   {38, &QxParm::setting38}, {39, &QxParm::setting39},
    {41, &QxParm::setting41}, {43, &QxParm::setting43},   {44, &QxParm::setting44}, {45, &QxParm::setting45},
    {46, &QxParm::setting46},
};

// Tells the slots that must stay untouched from those the mapping fills.
bool IsMapped(int item) {
    for (const auto &m : kMapped)
        if (m.item == item) return true;
    return false;
}

// A record whose every byte differs from its neighbours', so that a value taken from the wrong
// field, or written over a neighbour, shows.
QxParm PatternedRecord(uint8_t seed) {
    QxParm r;
    uint8_t *b = reinterpret_cast<uint8_t *>(&r);
    // Byte i is seed + 7 * i modulo 256: seed 3 gives 3, 10, 17 and so on. Two adjacent bytes are
    // never equal, and the pattern repeats only after 256 bytes.
    for (size_t i = 0; i < sizeof r; ++i) b[i] = static_cast<uint8_t>(seed + 7 * i);
    // The pattern would leave a pointer to nowhere here. Null also makes this field the same in
    // records of different seeds.
    r.dataDir = nullptr;
    return r;
}

bool SameBytes(const QxParm &a, const QxParm &b) {
    // This compares padding as well as fields, so both sides must start from the same patterned
    // record.
    return memcmp(&a, &b, sizeof a) == 0;
}

TEST(QueryMapping, FillsTheSeventeenItemsAndNothingElse) {
    const QxParm record = PatternedRecord(3);
    int16_t query[QX_QUERY_ITEMS];
    // No patterned field can hold 0x7777 by chance, because its two bytes would have to be equal.
    // A slot that still has this value was not written.
    for (int16_t &q : query) q = 0x7777;
    CopyQxParmTOQuery(&record, query);
    for (const auto &m : kMapped) EXPECT_EQ(query[m.item], record.*m.field) << "item " << m.item;
    for (int i = 0; i < QX_QUERY_ITEMS; ++i) {
        if (!IsMapped(i)) {
            EXPECT_EQ(query[i], 0x7777) << "item " << i;
        }
    }
}

TEST(QueryMapping, RoundTripReproducesTheMappedFieldsOnly) {
    const QxParm source = PatternedRecord(11);
    int16_t query[QX_QUERY_ITEMS] = {};
    CopyQxParmTOQuery(&source, query);
    std::vector<int16_t> pairs;
    // The list is flat, item then value, so 17 pairs make 34 numbers.
    for (const auto &m : kMapped) pairs.insert(pairs.end(), {m.item, query[m.item]});

    // With seed 200 against 11, each patterned byte differs from the source's, so a field that was
    // not copied shows.
    QxParm target = PatternedRecord(200);
    QxParm expected = target;
    for (const auto &m : kMapped) expected.*m.field = source.*m.field;
    // The count is in pairs, not in numbers.
    EXPECT_EQ(CopyResultTOQxParm(pairs.data(), &target, 17), 0);
    EXPECT_TRUE(SameBytes(target, expected));
}

TEST(ResultMapping, ItemsWithoutAFieldStopTheWalk) {
    // Besides the gaps between mapped items, the list tries negative numbers and both ends of the
    // int16 range.
    const int16_t unmapped[] = {0,  2,  6,  7,  8,  9,  11, 12,  13,  14, 15,     16,   17,
                                18, 23, 24, 25, 26, 27, 28, 29,  30,  31, 32,     33,   34,
                                36, 37, 40, 42, 47, 55, 56, 199, 200, -1, -32768, 32767};
    for (int16_t item : unmapped) {
        // The unmapped item sits between two good pairs, so item 1 is stored while item 3 must
        // keep its pattern.
        const int16_t pairs[] = {1, 5, item, 9, 3, 7};
        QxParm record = PatternedRecord(1);
        QxParm expected = record;
        expected.mediaType = 5;  // stored before the walk stopped
        EXPECT_EQ(CopyResultTOQxParm(pairs, &record, 3), -1) << item;
        EXPECT_TRUE(SameBytes(record, expected)) << item;
    }
}

TEST(ResultMapping, LaterPairsWinAndEmptyListsDoNothing) {
    // Item 43 comes twice, first with 1 and then with 99. Pairs are applied in order, so 99
    // remains.
    const int16_t pairs[] = {43, 1, 10, 256, 43, 99};
    QxParm record = PatternedRecord(5);
    QxParm expected = record;
    expected.setting43 = 99;
    expected.paperSize = 256;
    EXPECT_EQ(CopyResultTOQxParm(pairs, &record, 3), 0);
    EXPECT_TRUE(SameBytes(record, expected));

    // Only `count` pairs are read: the third one is not.
    const int16_t bad[] = {1, 2, 3, 4, 2, 0};
    EXPECT_EQ(CopyResultTOQxParm(bad, &record, 2), 0);
    EXPECT_EQ(record.mediaType, 2);
    EXPECT_EQ(record.printQuality, 4);

    const QxParm before = record;
    // A count of zero or below is an empty list: the call succeeds and leaves the record as it
    // was.
    EXPECT_EQ(CopyResultTOQxParm(bad, &record, 0), 0);
    EXPECT_EQ(CopyResultTOQxParm(bad, &record, -1), 0);
    EXPECT_TRUE(SameBytes(record, before));
}

TEST(ResultMapping, VersionText) {
    EXPECT_STREQ(QXPARMversion, "KELVARIN_QXPARM_2.97.01.001");
}

}  // namespace
