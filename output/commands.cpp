// Printer command emission: page start and page header, raster skips, colour selections, the
// empty raster data command, and the listing of a finished band; with the output list items and
// the command writer they use.
#include <stdint.h>

#include "output/output_internal.h"
#include "vexo/qxoutput.h"
#include "vexo/qxvs.h"

namespace {

// Letters of the colour selection; C3, CD and D9 are the second cyan, magenta and yellow planes.
constexpr uint8_t C = 0x43, M = 0x4D, Y = 0x59, K = 0x4B, C2 = 0xC3, M2 = 0xCD, Y2 = 0xD9;

// input planes, output planes, base colour plane, black plane, letter count, letters
constexpr PlaneModeRow kPlaneModes[10] = {
    {1, 1, 0, -1, 0, {}},                      // 0: cannot be printed
    {1, 1, 0, 0, 1, {K}},                      // 1
    {3, 3, 0, -1, 3, {C, M, Y}},               // 2
    {3, 3, 0, -1, 3, {C2, M2, Y2}},            // 3
    {3, 3, 0, -1, 3, {C2, M2, Y2}},            // 4
    {4, 4, 3, 3, 4, {C, M, Y, K}},             // 5
    {6, 6, 0, -1, 6, {C, M, Y, C2, M2, Y2}},   // 6
    {3, 6, 0, -1, 6, {C, M, Y, C2, M2, Y2}},   // 7
    {7, 7, 3, 3, 7, {C, M, Y, K, C2, M2, Y2}}, // 8
    {4, 7, 3, 3, 7, {C, M, Y, K, C2, M2, Y2}}, // 9
};

// The two bytes after the letter give the number of parameter bytes, low byte first: here one, the
// final 0x01.
constexpr uint8_t kPageStart[kPageStartSize] = {kEsc, kParen, 'b', 0x01, 0x00, 0x01};
constexpr int kColourSelectionHeader = 5;

void CopyBytes(const uint8_t *from, uint8_t *to, int32_t count) {
    for (int32_t i = 0; i < count; ++i) to[i] = from[i];
}

// Colour selection command for a selection, into out (room for 5 + 7 bytes); its size.
int32_t SelectionBytes(const QxOutputContext *context, int16_t selection, uint8_t *out) {
    // A black-only selection names the single letter K whatever the mode; otherwise all letters of
    // the mode are sent. Mode 7 gives a length byte of 6 and 5 + 6 = 11 bytes in all, and the
    // longest case, seven letters, just fills the 12 bytes of room.
    const PlaneModeRow &mode = PlaneModeOf(context->planeMode);
    const uint8_t *letters = selection == kBlackOnly ? &K : mode.letters;
    const int16_t count = selection == kBlackOnly ? 1 : mode.letterCount;
    const uint8_t header[kColourSelectionHeader] = {kEsc, kParen, 'L', static_cast<uint8_t>(count), 0};
    CopyBytes(header, out, kColourSelectionHeader);
    CopyBytes(letters, out + kColourSelectionHeader, count);
    return kColourSelectionHeader + count;
}

// A buffer counts as blank when it holds no data, when its data is exactly one byte per line, or
// when CompleteOpenBands flagged the whole plane. With a band height of 128 and 2 buffers per band
// the line count is 64, so length 64 is blank and 65 is not. A buffer count of 0 is taken as 1,
// which also keeps the division valid.
bool RasterBufferIsBlank(const QxOutputContext *context, int plane, const QxBCB *block, int slot) {
    const int32_t length = RasterLength(block->bufferBases[slot]);
    const int32_t linesPerBuffer = context->bandHeight / (context->buffersPerBand > 0 ? context->buffersPerBand : 1);
    return length == linesPerBuffer || length == 0 || context->bandBlankFlags[plane] != 0;
}

}  // namespace

const PlaneModeRow &PlaneModeOf(int planeMode) {
    // A mode outside 1 to 9 gets row 0, which has no letters, so callers always receive a usable
    // row.
    if (planeMode < 1 || planeMode > 9) return kPlaneModes[0];
    return kPlaneModes[planeMode];
}

// Writes a raster command of length 0 and puts the write position right behind it, so that
// appended lines follow the header. The buffer must be locked, as the base address is used
// unchecked.
void ResetRasterBuffer(QxBCB *block) {
    const uint8_t header[kCommandHeaderSize] = {kEsc, kParen, 'F', 0, 0};
    CopyBytes(header, block->bufferBases[0], kCommandHeaderSize);
    block->writePositions[0] = block->bufferBases[0] + kCommandHeaderSize;
}

// The band height travels in a single byte, so it has to be at most 255 to reach the printer
// whole.
void PageHeaderBytes(int16_t bandHeight, uint8_t out[kPageHeaderSize]) {
    const uint8_t header[kPageHeaderSize] = {kEsc, kParen, 'I', 0x01, 0x00, 0x01,
                                             kEsc, kParen, 'J', 0x01, 0x00, static_cast<uint8_t>(bandHeight)};
    CopyBytes(header, out, kPageHeaderSize);
}

namespace {

// Moves the locked item array into one with room for at least `need` items. False when the count
// would leave the list's 16-bit item count, or no memory was had; the array is unchanged then.
bool GrowItemArray(QxOutputContext *context, int32_t need) {
    OutputListBlock *block = static_cast<OutputListBlock *>(context->outputListHandle);
    constexpr int32_t kMaxItems = 32767;
    if (need > kMaxItems) return false;
    // Doubling keeps repeated growth rare, and the cap keeps the count within 16 bits: room 100
    // becomes 200, while room 20000 becomes 32767 and not 40000.
    int32_t room = block->itemRoom * 2;
    if (room < need) room = need;
    if (room > kMaxItems) room = kMaxItems;
    void *larger = QXVSNewHNDL(static_cast<int32_t>(sizeof(QxOutputItem)) * room);
    if (larger == nullptr) return false;
    QXVSCopyData(context->itemArrayHandle, larger,
                 static_cast<int32_t>(sizeof(QxOutputItem)) * block->list.itemCount);
    // The old array is given up only after the new one exists and holds the items. From here on
    // pointers into the old array are stale, so the context and both list fields must all take the
    // new address.
    QXVSDisposeHNDL(&context->itemArrayHandle);
    context->itemArrayHandle = larger;
    block->list.itemArrayHandle = larger;
    block->list.items = static_cast<QxOutputItem *>(larger);
    block->itemRoom = room;
    return true;
}

}  // namespace

bool AddItem(QxOutputContext *context, uint8_t *bytes, int32_t count) {
    QxOutputList *list = context->outputList;
    // Items point into the caller's bytes without copying them, so the buffer must keep its
    // content until the list has been used. The piece count is rounded up: one byte more than
    // kMaxItemBytes needs two items. Room for all pieces is secured first, so a false return
    // leaves no partial entry.
    int32_t pieces = count > 0 ? (count + kMaxItemBytes - 1) / kMaxItemBytes : 1;
    if (list->itemCount + pieces > ItemRoom(context) && !GrowItemArray(context, list->itemCount + pieces))
        return false;
    // The test comes last so that a count of 0 still yields one item, of 0 bytes, matching the
    // single piece reckoned above.
    do {
        const int32_t n = count < kMaxItemBytes ? count : kMaxItemBytes;
        QxOutputItem &item = list->items[list->itemCount++];
        item.buffer = bytes;
        item.byteCount = static_cast<int16_t>(n);
        bytes += n;
        count -= n;
    } while (count > 0);
    return true;
}

CommandWriter StartCommands(QxOutputContext *context) { return CommandWriter{context, nullptr, false}; }

void WriteCommand(CommandWriter &writer, const uint8_t *bytes, int32_t count) {
    // Failure sticks: later writes do nothing, so callers may write several commands in a row and
    // look only at the result of FinishCommands.
    if (writer.failed) return;
    QxBCB *block = writer.block;
    if (block == nullptr || block->bufferSize - UsedBytes(block) < count) {
        // A command is never split between blocks. When the rest of the block is too small, the
        // block is listed as it stands and the command goes whole into the next one, so it must
        // fit into a single block.
        if (block != nullptr && !AddItem(writer.context, block->bufferBases[0], UsedBytes(block))) {
            writer.failed = true;
            return;
        }
        block = GetFreeBCB(&writer.context->commandChain);
        writer.block = block;
        if (block == nullptr) {
            writer.failed = true;
            return;
        }
        // The chain is locked, and every block in it has its buffer.
        assert(block->bufferBases[0] != nullptr);
    }
    CopyBytes(bytes, block->writePositions[0], count);
    block->writePositions[0] += count;
}

void WriteSkips(CommandWriter &writer, int32_t count) {
    uint8_t skip[kSkipCommandSize];
    // A count of 0 writes nothing. One more than kMaxSkipCount gives two commands, the second with
    // a count of 1.
    while (count > 0) {
        const int32_t run = count > kMaxSkipCount ? kMaxSkipCount : count;
        WriteSkipCommand(static_cast<int16_t>(run), skip);
        WriteCommand(writer, skip, kSkipCommandSize);
        count -= run;
    }
}

// Every block before the last one taken holds bytes, so the search for a free block goes on from
// there.
int ListSkips(QxOutputContext *context, int32_t count) {
    QxBCB *block = &context->commandChain;
    for (; count > 0; count -= kMaxSkipCount) {
        // Unlike WriteSkips, each command gets a block and a list item of its own. After a failure
        // the items listed so far remain until RestoreSnapshot drops them.
        block = GetFreeBCB(block);
        if (block == nullptr) return QXOUT_NO_MEMORY;
        assert(block->bufferBases[0] != nullptr);
        const int16_t run = static_cast<int16_t>(count > kMaxSkipCount ? kMaxSkipCount : count);
        block->writePositions[0] += WriteSkipCommand(run, block->writePositions[0]);
        if (!AddItem(context, block->bufferBases[0], UsedBytes(block))) return QXOUT_NO_MEMORY;
    }
    return 0;
}

bool FinishCommands(CommandWriter &writer) {
    if (writer.failed) return false;
    QxBCB *block = writer.block;
    // Blocks that filled up were listed by WriteCommand, so only the last one is still open. A
    // writer that wrote nothing has no block and lists nothing.
    if (block != nullptr && UsedBytes(block) > 0 && !AddItem(writer.context, block->bufferBases[0], UsedBytes(block)))
        return false;
    // Forgetting the block makes a further write take a new one, so bytes already listed are not
    // listed again.
    writer.block = nullptr;
    return true;
}

extern "C" {

VEXO_API void setCmd_ESC_b(QxOutputContext *context) {
    if (context == nullptr) return;
    QxBCB *chain = &context->commandChain;
    LockChain(chain);
    // Only the first block of the chain is tried, and without room the command is left out
    // silently. The bytes are stored but no list item is made for them here.
    if (chain->bufferBases[0] != nullptr && chain->bufferSize - UsedBytes(chain) >= kPageStartSize) {
        CopyBytes(kPageStart, chain->writePositions[0], kPageStartSize);
        chain->writePositions[0] += kPageStartSize;
    }
    UnlockChain(chain);
}

VEXO_API void makeHeaderCommand(QxOutputContext *context, QxBCB *block) {
    if (context == nullptr || block == nullptr || block->bufferBases[0] == nullptr) return;
    // Room is tested for both header commands together, so either both are written or neither. The
    // block must already be locked by the caller.
    if (block->bufferSize - UsedBytes(block) < kPageHeaderSize) return;
    PageHeaderBytes(context->bandHeight, block->writePositions[0]);
    block->writePositions[0] += kPageHeaderSize;
}

VEXO_API int WriteSkipCommand(int16_t count, uint8_t *destination) {
    if (count <= 0 || destination == nullptr) return 0;
    // The count goes out high byte first, unlike the parameter length before it: 300 is 0x012C and
    // is sent as 01 2C after the length 02 00.
    const uint8_t skip[kSkipCommandSize] = {kEsc, kParen, 'e', 0x02, 0x00, static_cast<uint8_t>(count >> 8),
                                            static_cast<uint8_t>(count & 0xFF)};
    CopyBytes(skip, destination, kSkipCommandSize);
    return kSkipCommandSize;
}

// Lists the band given by the base colour plane's committed band number. The context's call
// state must be locked. 0, or -108 when no command block or no item room could be had.
VEXO_API int OutDataSet(QxOutputContext *context) {
    if (context == nullptr || context->outputList == nullptr) return QXOUT_NO_MEMORY;
    const int16_t black = static_cast<int16_t>(getPosition_K(context->planeMode));
    const int base = context->baseColourPlane;
    const int buffers = context->buffersPerBand > 0 ? context->buffersPerBand : 1;
    QxBCB *blocks[QX_MAX_PLANES] = {};
    int16_t selection = kNoSelection;
    for (int p = 0; p < UsedPlanes(context); ++p) {
        QxPlaneRecord &plane = context->planes[p];
        // ListedBand applies the same offset when CompleteNewBand empties what was listed, so the
        // two must change together. With all planes committed at 4, the base plane uses band 4 and
        // the others band 5 of their rings.
        const int32_t band = plane.committed.bandNumber + (p != base ? 1 : 0);
        blocks[p] = RingBlock(&plane.bandRing, band, context->bandRingLength);
        for (int slot = 0; slot < buffers; ++slot) {
            if (blocks[p]->bufferBases[slot] == nullptr) continue;
            if (RasterBufferIsBlank(context, p, blocks[p], slot)) {
                // If the band is listed for all planes because of another one, this plane still
                // sends a raster command, but one without data.
                ResetRasterBuffer(blocks[p]);
            } else if (p != black) {
                // Data in a colour plane decides for all planes at once, while black data counts
                // only if nothing was chosen before. The result therefore does not depend on the
                // order of the planes.
                selection = kAllPlanes;
            } else if (selection == kNoSelection) {
                selection = kBlackOnly;
            }
        }
        // The flag holds for one band only and must not carry over to the next band that ListBands
        // steps to.
        context->bandBlankFlags[p] = 0;
    }
    if (selection == kNoSelection) {
        // An empty band lists nothing and is only counted. Three empty bands followed by a printed
        // one come out as a skip of 3 ahead of that band's data.
        ++context->pendingBlankBands;
        return 0;
    }
    CommandWriter writer = StartCommands(context);
    WriteSkips(writer, context->pendingBlankBands);
    // The selection is sent only when it changes, after the skips and before the raster data it
    // applies to. A remembered kNoSelection always differs here, so the first listed band after it
    // gets a selection.
    if (selection != context->lastColourSelection) {
        uint8_t bytes[kColourSelectionHeader + QX_MAX_PLANES];
        WriteCommand(writer, bytes, SelectionBytes(context, selection, bytes));
    }
    if (!FinishCommands(writer)) return QXOUT_NO_MEMORY;
    context->pendingBlankBands = 0;
    context->lastColourSelection = selection;
    for (int p = 0; p < UsedPlanes(context); ++p) {
        // A black-only selection named one letter, so only the black plane's buffers may follow
        // it.
        if (selection != kAllPlanes && p != black) continue;
        for (int slot = 0; slot < buffers; ++slot) {
            QxBCB *block = blocks[p];
            if (block->bufferBases[slot] == nullptr) continue;
            const int32_t used = static_cast<int32_t>(block->writePositions[slot] - block->bufferBases[slot]);
            // The item points into the band buffer itself, so the buffer cannot be emptied here;
            // CompleteNewBand does that later.
            if (!AddItem(context, block->bufferBases[slot], used)) return QXOUT_NO_MEMORY;
        }
    }
    return 0;
}

}  // extern "C"
