// Command bytes: page start and header, raster skips, colour selections and band listing.
#include <gtest/gtest.h>

#include "tests/output/output_fixture.h"

using namespace outtest;

namespace {

// A raster header whose byte count is 0, expected for a selected plane that has no dots in the
// band.
const ByteVec kEmptyRaster = {0x1B, 0x28, 0x46, 0x00, 0x00};

// Appends a band of eight lines to a plane's locked band buffer: blank lines, or a first line
// holding one byte of dots.
void FillBand(QxOutputContext *c, int plane, bool dots) {
    // The buffer must be locked, because the bytes go straight through its write position. The
    // reset comes first so that the header is in place for the count to be added to.
    QxBCB &b = c->planes[plane].bandRing;
    ResetRasterBuffer(&b);
    for (int line = 0; line < c->bandHeight; ++line) {
        const ByteVec encoded = (dots && line == 0) ? ByteVec{0x00, 0x55, 0x80} : ByteVec{0x80};
        for (uint8_t byte : encoded) *b.writePositions[0]++ = byte;
        // Keeps the count in the header in step with the bytes written: 3 + 7 * 1 = 10 for a band
        // with dots, 8 for a blank one.
        addlength(static_cast<int>(encoded.size()), b.bufferBases[0]);
    }
}

ByteVec DotsBand() {
    // The count of 10 is the three bytes of the first line plus seven blank lines of one byte, so
    // it holds for a band height of eight only.
    ByteVec v = {0x1B, 0x28, 0x46, 10, 0x00, 0x00, 0x55, 0x80};
    v.insert(v.end(), 7, 0x80);
    return v;
}

// Lists one band of plane mode 5 in which the planes marked in `dots` (C M Y K) have dots.
std::vector<ByteVec> ListBand(OpenContext &ctx, const char *dots) {
    // Every plane is refilled on each call, but the selection and the pending blank bands stay in
    // the context, so the result depends on the bands listed before.
    LockCallState(ctx.get());
    for (int p = 0; p < 4; ++p) FillBand(ctx.get(), p, dots[p] == '1');
    EXPECT_EQ(OutDataSet(ctx.get()), 0);
    std::vector<ByteVec> items = Items(ctx->outputListHandle);
    UnlockCallState(ctx.get());
    return items;
}

}  // namespace

TEST(CommandsTest, FixedCommands) {
    uint8_t out[8] = {};
    // The skip count goes high byte first, 258 = 0x0102 as 01 02, while the length field before it
    // is low byte first (02 00).
    EXPECT_EQ(WriteSkipCommand(258, out), 7);
    EXPECT_EQ(ByteVec(out, out + 7), (ByteVec{0x1B, 0x28, 0x65, 0x02, 0x00, 0x01, 0x02}));
    uint8_t untouched[8] = {};
    // A count of zero or less writes nothing and returns 0, so a caller can advance by the result
    // without a test of its own.
    EXPECT_EQ(WriteSkipCommand(0, untouched), 0);
    EXPECT_EQ(WriteSkipCommand(-5, untouched), 0);
    EXPECT_EQ(ByteVec(untouched, untouched + 8), ByteVec(8, 0));
    EXPECT_EQ(WriteSkipCommand(32767, out), 7);
    EXPECT_EQ(ByteVec(out + 5, out + 7), (ByteVec{0x7F, 0xFF}));

    QxOutputContext context{};
    QxBCB block{};
    block.bufferSize = 64;
    uint8_t buffer[64] = {0xAA};
    // The block borrows a stack buffer, so it must not go through the release functions. The 0xAA
    // byte placed before the call shows that the header is appended at the write position; the
    // band height of 16 comes out as its last byte, 0x10.
    block.bufferHandles[0] = block.bufferBases[0] = block.writePositions[0] = buffer + 0;
    *block.writePositions[0]++ = 0xAA;
    context.bandHeight = 16;
    makeHeaderCommand(&context, &block);
    EXPECT_EQ(ByteVec(buffer, block.writePositions[0]),
              (ByteVec{0xAA, 0x1B, 0x28, 0x49, 0x01, 0x00, 0x01, 0x1B, 0x28, 0x4A, 0x01, 0x00, 0x10}));
}

TEST(CommandsTest, PageSetUpWritesPageStart) {
    const QxParm parm = FourPlaneParm();
    OpenContext ctx(parm);
    EXPECT_EQ(Bytes(ctx->commandChain), (ByteVec{0x1B, 0x28, 0x62, 0x01, 0x00, 0x01}));
}

TEST(CommandsTest, ColourSelectionFollowsWhichPlanesHaveDots) {
    const QxParm parm = FourPlaneParm();
    OpenContext ctx(parm);
    const ByteVec blackOnly = {0x1B, 0x28, 0x4C, 0x01, 0x00, 0x4B};
    const ByteVec all = {0x1B, 0x28, 0x4C, 0x04, 0x00, 0x43, 0x4D, 0x59, 0x4B};
    const ByteVec skipOne = {0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, 0x01};
    // The steps share one context and their order matters. A selection is listed only when it
    // differs from the last one, so the second step has none. The blank fourth band lists nothing
    // but leaves one pending, which the fifth step writes as a skip before its data; it needs no
    // selection, as all colours are still selected from step three.
    struct Step {
        const char *dots;
        std::vector<ByteVec> items;
        int32_t pendingAfter;
    } steps[] = {
        {"0001", {blackOnly, DotsBand()}, 0},
        {"0001", {DotsBand()}, 0},
        {"1000", {all, DotsBand(), kEmptyRaster, kEmptyRaster, kEmptyRaster}, 0},
        {"0000", {}, 1},
        {"0110", {skipOne, kEmptyRaster, DotsBand(), DotsBand(), kEmptyRaster}, 0},
        {"0001", {blackOnly, DotsBand()}, 0},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(ListBand(ctx, s.dots), s.items) << s.dots;
        EXPECT_EQ(ctx->pendingBlankBands, s.pendingAfter);
    }
}

TEST(CommandsTest, BandBlankFlagDropsAPlane) {
    const QxParm parm = FourPlaneParm();
    OpenContext ctx(parm);
    // The flag overrides the dots in plane 0, so the whole band counts as blank and is left
    // pending. It is cleared afterwards and so applies to one band only.
    ctx->bandBlankFlags[0] = 1;
    EXPECT_EQ(ListBand(ctx, "1000"), std::vector<ByteVec>{});
    EXPECT_EQ(ctx->pendingBlankBands, 1);
    EXPECT_EQ(ctx->bandBlankFlags[0], 0);
}

TEST(CommandsTest, LongSkipRunsAreSplit) {
    const QxParm parm = FourPlaneParm();
    // One command can skip at most 32767 bands: 32768 becomes 32767 + 1, and 600 * 32767 + 5 needs
    // 601 commands.
    struct Case {
        int32_t pending;
        int skips;
        int32_t lastCount;
    } cases[] = {{32768, 2, 1}, {32767, 1, 32767}, {600 * 32767 + 5, 601, 5}};
    for (const Case &c : cases) {
        OpenContext ctx(parm);
        ctx->pendingBlankBands = c.pending;
        // With black already selected no selection is listed, so everything before the last item
        // must be skip commands.
        ctx->lastColourSelection = kBlackOnly;
        const std::vector<ByteVec> items = ListBand(ctx, "0001");
        ASSERT_GE(items.size(), 2u);
        ByteVec commands;
        // The commands may be spread over several items, each no larger than a command buffer, so
        // they are joined before being cut into sevens.
        for (size_t i = 0; i + 1 < items.size(); ++i) {
            EXPECT_LE(items[i].size(), static_cast<size_t>(QX_COMMAND_BUFFER_SIZE));
            commands.insert(commands.end(), items[i].begin(), items[i].end());
        }
        ASSERT_EQ(commands.size(), static_cast<size_t>(7 * c.skips));
        int32_t total = 0;
        for (int i = 0; i < c.skips; ++i) {
            const uint8_t *k = &commands[7 * i];
            ASSERT_EQ(ByteVec(k, k + 5), (ByteVec{0x1B, 0x28, 0x65, 0x02, 0x00}));
            const int32_t count = (k[5] << 8) | k[6];
            EXPECT_EQ(count, i + 1 < c.skips ? 32767 : c.lastCount);
            total += count;
        }
        EXPECT_EQ(total, c.pending);
        EXPECT_EQ(items.back(), DotsBand());
        EXPECT_EQ(ctx->pendingBlankBands, 0);
    }
}

TEST(CommandsTest, SelectionLettersPerPlaneMode) {
    // Mode 4 uses the letters of mode 2 with the top bit set: 0x43 becomes 0xC3.
    struct Case {
        int quality, media;
        int16_t head;
        ByteVec selection;
    } cases[] = {
        {3, 3, 0, {0x1B, 0x28, 0x4C, 0x03, 0x00, 0x43, 0x4D, 0x59}},  // mode 2
        {4, 7, 0, {0x1B, 0x28, 0x4C, 0x03, 0x00, 0xC3, 0xCD, 0xD9}},  // mode 4
    };
    for (const Case &c : cases) {
        const QxParm parm = Parm(c.quality, c.media, c.head);
        OpenContext ctx(parm);
        LockCallState(ctx.get());
        for (int p = 0; p < ctx->outputPlanes; ++p) FillBand(ctx.get(), p, p == 1);
        EXPECT_EQ(OutDataSet(ctx.get()), 0);
        const std::vector<ByteVec> items = Items(ctx->outputListHandle);
        UnlockCallState(ctx.get());
        // One selection and three planes: dots in one colour plane are enough for all three to be
        // listed.
        ASSERT_EQ(items.size(), 4u);
        EXPECT_EQ(items[0], c.selection);
    }
}

// An item longer than one item's byte count goes out in pieces; pieces that do not fit the item
// array make it grow, keeping the items already listed, and a growth without memory adds nothing.
TEST(CommandsTest, LongItemsAreSplitIntoPieces) {
    const QxParm parm = FourPlaneParm();
    // Static because almost 100 KB is a lot for the stack. The items point into this array rather
    // than holding copies.
    static uint8_t bytes[3 * 32767];
    // A count of 0 still makes one item. 32768 is split into 32767 + 1, so 153 listed items become
    // 155.
    struct Case {
        int16_t listed;  // items already in the list
        int32_t count;
        std::vector<int16_t> pieces;
    } cases[] = {
        {0, 0, {0}},
        {153, 32767, {32767}},
        {153, 32768, {32767, 1}},
        {152, 65534, {32767, 32767}},
        {153, 3 * 32767, {32767, 32767, 32767}},
    };
    for (const Case &c : cases) {
        OpenContext ctx(parm);
        LockCallState(ctx.get());
        QxOutputList *list = ctx->outputList;
        // Each earlier item gets its index as byte count, so the check after the growth finds a
        // lost or moved entry.
        for (int i = 0; i < c.listed; ++i) EXPECT_TRUE(AddItem(ctx.get(), bytes, i)) << c.count;
        ASSERT_TRUE(AddItem(ctx.get(), bytes, c.count)) << c.count;
        const int16_t total = static_cast<int16_t>(c.listed + c.pieces.size());
        ASSERT_EQ(list->itemCount, total) << c.count;
        EXPECT_GE(ItemRoom(ctx.get()), total) << c.count;
        // Growth may replace the array, so the list's pointer, the list's handle and the context's
        // handle must all name the same one afterwards.
        EXPECT_EQ(list->items, ctx->itemArrayHandle);
        EXPECT_EQ(list->itemArrayHandle, ctx->itemArrayHandle);
        for (int i = 0; i < c.listed; ++i) EXPECT_EQ(list->items[i].byteCount, i) << c.count;
        for (size_t k = 0; k < c.pieces.size(); ++k) {
            EXPECT_EQ(list->items[c.listed + k].buffer, bytes + 32767 * k) << c.count;
            EXPECT_EQ(list->items[c.listed + k].byteCount, c.pieces[k]) << c.count;
        }
        UnlockCallState(ctx.get());
    }

    OpenContext ctx(parm);
    LockCallState(ctx.get());
    for (int i = 0; i < 153; ++i) AddItem(ctx.get(), bytes, 1);
    // The two pieces need a larger array that cannot be had. Neither may be listed, not even the
    // first, so the count stays at 153 and the room unchanged.
    VexoTestFailAllocationsAfter(0);
    EXPECT_FALSE(AddItem(ctx.get(), bytes, 32768));
    VexoTestFailAllocationsAfter(-1);
    EXPECT_EQ(ctx->outputList->itemCount, 153);
    EXPECT_EQ(ItemRoom(ctx.get()), QX_ITEM_ROOM);
    UnlockCallState(ctx.get());
}
