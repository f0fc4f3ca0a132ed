// The host records' layouts: each field's offset and size must be what its place in the record's
// documented field order gives under natural alignment, on every target.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vexo/vexo.h"  // every public header, compiled as C++

namespace {

// A field's width and the alignment it naturally has: integers and pointers align to their size,
// byte arrays to 1.
struct Width {
    // The expected side of each check. It is written by hand in the tables below, not taken from
    // the compiled record, so a changed field type shows up as a difference.
    size_t size, align;
};
constexpr Width kInt16{2, 2};
constexpr Width kInt32{4, 4};
// The one width that depends on the target: 4 bytes on 32-bit and 8 on 64-bit builds.
constexpr Width kPointer{sizeof(void *), sizeof(void *)};
constexpr Width Bytes(size_t n) {
    return {n, 1};
}
// An array aligns like its element, so 16 of them take 64 bytes but need a multiple of 4 only.
constexpr Width Int32s(size_t n) {
    return {4 * n, 4};
}

struct Field {
    const char *name;
    Width width;    // from the record's definition
    size_t offset;  // in the compiled record
    size_t size;    // in the compiled record
};

// Puts the hand-written width beside what the compiler made of the member. The member's name
// becomes the text shown on failure, and sizeof takes the member without needing an object.
#define FIELD(Record, member, width)                                     \
    Field {                                                              \
#member, width, offsetof(Record, member), sizeof(Record::member) \
    }

// The next multiple of align at or above n; align must not be 0. A multiple stays as it is:
// RoundUp(299, 2) is 300 and RoundUp(300, 2) is 300.
constexpr size_t RoundUp(size_t n, size_t align) {
    return (n + align - 1) / align * align;
}

// Lays the fields out in order and checks each, then the record's size (rounded up to the
// largest alignment, as an array of records needs).
void ExpectLayout(const char *record, const std::vector<Field> &fields, size_t actualSize) {
    // offset is where the previous field should end. It advances by the expected widths, not the
    // compiled ones, so the tables must name the fields in order and without gaps; a field left
    // out normally shifts the expected place of those behind it.
    size_t offset = 0, align = 1;
    for (const Field &f : fields) {
        // Padding in front of a field comes from this rounding, so it must happen before the
        // comparison.
        offset = RoundUp(offset, f.width.align);
        EXPECT_EQ(f.offset, offset) << record << "." << f.name;
        EXPECT_EQ(f.size, f.width.size) << record << "." << f.name;
        offset += f.width.size;
        align = std::max(align, f.width.align);
    }
    EXPECT_EQ(actualSize, RoundUp(offset, align)) << record;
}

// The fields before dataDir add up to 152 bytes without padding. As 152 is a multiple of 8, the
// pointer needs none on either kind of target.
TEST(RecordLayout, QxParm) {
    ExpectLayout("QxParm",
                 {
                     FIELD(QxParm, hostCode, kInt16),        FIELD(QxParm, mediaType, kInt16),
                     FIELD(QxParm, dbValue1, kInt16),        FIELD(QxParm, dbValue2, kInt16),
                     FIELD(QxParm, dbByte1, kInt16),         FIELD(QxParm, dbByte2, kInt16),
                     FIELD(QxParm, dbNibble, kInt16),        FIELD(QxParm, setting22, kInt16),
                     FIELD(QxParm, setting21, kInt16),       FIELD(QxParm, convValue1, kInt16),
                     FIELD(QxParm, convValue2, kInt16),      FIELD(QxParm, convValue3, kInt16),
                     FIELD(QxParm, convValue4, kInt16),      FIELD(QxParm, bannerFlag, kInt16),
                     FIELD(QxParm, dataFileName, Bytes(60)), FIELD(QxParm, paperSize, kInt16),
                     FIELD(QxParm, setting5, kInt16),        FIELD(QxParm, setting4, kInt16),
                     FIELD(QxParm, printQuality, kInt16),    FIELD(QxParm, customWidth, kInt32),
                     FIELD(QxParm, customHeight, kInt32),    FIELD(QxParm, printHead, kInt16),
                     FIELD(QxParm, setting35, kInt16),       FIELD(QxParm, setting38, kInt16),
                     FIELD(QxParm, setting39, kInt16),       FIELD(QxParm, setting41, kInt16),
                     FIELD(QxParm, setting43, kInt16),       FIELD(QxParm, setting44, kInt16),
                     FIELD(QxParm, setting45, kInt16),       FIELD(QxParm, setting46, kInt16),
                     FIELD(QxParm, extSetting, kInt16),      FIELD(QxParm, reserved1, Bytes(28)),
                     FIELD(QxParm, dataDir, kPointer),       FIELD(QxParm, reserved2, Bytes(36)),
                 },
                 sizeof(QxParm));
    // The pointer lands on the same offset on every target; only the tail differs.
    EXPECT_EQ(offsetof(QxParm, dataDir), 152u);
    // With 8-byte pointers the fields end at 152 + 8 + 36 = 196, rounded up to 200; with 4-byte
    // pointers they end at 192, already a multiple of 4.
    EXPECT_EQ(sizeof(QxParm), sizeof(void *) == 8 ? 200u : 192u);
}

// This record holds no pointer, so its size is one number on every target. Padding arises in three
// places: a byte before commandFlag, two before tableSetNumber and two at the end.
TEST(RecordLayout, HostParm) {
    ExpectLayout("HostParm",
                 {
                     FIELD(HostParm, hostCode, kInt16),          FIELD(HostParm, mediaType, kInt16),
                     FIELD(HostParm, printQuality, kInt16),      FIELD(HostParm, setting4, kInt16),
                     FIELD(HostParm, setting5, kInt16),          FIELD(HostParm, paperSize, kInt16),
                     FIELD(HostParm, setting28, kInt16),         FIELD(HostParm, bannerFlag, kInt16),
                     FIELD(HostParm, printHead, kInt16),         FIELD(HostParm, setting21, kInt16),
                     FIELD(HostParm, customWidth, kInt32),       FIELD(HostParm, customHeight, kInt32),
                     FIELD(HostParm, nativeCommand, Bytes(255)), FIELD(HostParm, commandExtra1, Bytes(8)),
                     FIELD(HostParm, commandExtra2, Bytes(8)),   FIELD(HostParm, commandFlag, kInt16),
                     FIELD(HostParm, nativeValue, kInt16),       FIELD(HostParm, reserved, Bytes(4)),
                     FIELD(HostParm, extHostCode, kInt16),       FIELD(HostParm, setting35, kInt16),
                     FIELD(HostParm, setting38, kInt16),         FIELD(HostParm, setting39, kInt16),
                     FIELD(HostParm, setting41, kInt16),         FIELD(HostParm, setting43, kInt16),
                     FIELD(HostParm, setting44, kInt16),         FIELD(HostParm, setting45, kInt16),
                     FIELD(HostParm, setting46, kInt16),         FIELD(HostParm, tableSetNumber, kInt32),
                     FIELD(HostParm, extSetting, kInt16),
                 },
                 sizeof(HostParm));
    // The byte arrays start at 28 and take 255 + 8 + 8 bytes, ending at the odd offset 299, so the
    // 16-bit field moves on to 300.
    EXPECT_EQ(offsetof(HostParm, commandFlag), 300u);
    // tableSetNumber goes from 326 to 328, extSetting ends at 334, and the 4-byte alignment rounds
    // the record up to 336.
    EXPECT_EQ(sizeof(HostParm), 336u);
}

TEST(RecordLayout, ItemsAndLayoutBlock) {
    ExpectLayout(
        "ItemEntry",
        {FIELD(ItemEntry, item, kInt16), FIELD(ItemEntry, value, kInt16), FIELD(ItemEntry, flag, kInt16)},
        sizeof(ItemEntry));
    // The 2-byte count is followed by padding up to the pointer's alignment, giving 24 bytes in
    // all with 8-byte pointers and 12 with 4-byte ones. That is why no fixed size is pinned for
    // this record below.
    ExpectLayout("ItemList",
                 {FIELD(ItemList, count, kInt16), FIELD(ItemList, entries, kPointer),
                  FIELD(ItemList, layout, kPointer)},
                 sizeof(ItemList));
    ExpectLayout("LayoutBlock",
                 {
                     FIELD(LayoutBlock, minCustomWidth, kInt32),
                     FIELD(LayoutBlock, maxCustomWidth, kInt32),
                     FIELD(LayoutBlock, minCustomHeight, kInt32),
                     FIELD(LayoutBlock, maxCustomHeight, kInt32),
                     FIELD(LayoutBlock, paperWidth, kInt32),
                     FIELD(LayoutBlock, paperHeight, kInt32),
                     FIELD(LayoutBlock, topMargin, kInt32),
                     FIELD(LayoutBlock, leftMargin, kInt32),
                     FIELD(LayoutBlock, printableWidth, kInt32),
                     FIELD(LayoutBlock, printableHeight, kInt32),
                     FIELD(LayoutBlock, layoutFlag, kInt16),
                     FIELD(LayoutBlock, extraHead, kInt16),
                     FIELD(LayoutBlock, extraValues, Int32s(16)),
                 },
                 sizeof(LayoutBlock));
    EXPECT_EQ(sizeof(ItemEntry), 6u);
    // Ten 32-bit fields, two 16-bit ones and 16 more 32-bit values make 40 + 4 + 64 = 108. The two
    // 16-bit fields fill one 4-byte unit together, so there is no padding; a single one would
    // bring some in.
    EXPECT_EQ(sizeof(LayoutBlock), 108u);
}

}  // namespace
