// The output module's internal interface. How a page passes through it, in the order of the files
// that hold each step:
//
// context.cpp     OutputOpen makes the context; OutputInitTwo starts the job; OutputInitPart sets a
//                 page up: the print mode gives the planes, their depths and the band height, each
//                 output plane gets a band buffer and a spare buffer that start with an empty raster
//                 data command, and ESC ( b goes into the command chain's first buffer.
// produce.cpp     OutputProduceTwo takes one line: finds each plane's span, encodes the line into the
//                 buffer of the band being assembled. A line of a later band completes the old band
//                 with blank lines, goes into the spare buffers and has the old band listed.
// band_cycle.cpp  The band life cycle: which bands a call lists (BandLimit, ListBands), completing
//                 open bands with blank lines, and what the completion does to listed bands.
// commands.cpp    The printer commands and the output list: a listed band is its pending skips and
//                 colour selection, then one ESC ( F per plane (OutDataSet).
// page_end.cpp    OutputFlush (cut sheets: the last band; banner paper: the end of the roll) and
//                 OutputFormFeed (a page of the roll): complete the open band and list it.
// completion.cpp  OutputComplete, after every call that listed: acts on what that call did.
// Helpers: call_state.cpp (locking, undoing a failed call), band_blocks.cpp (buffer chains and
// their lengths), call_sequence.cpp (the call-state tables), print_mode.cpp (print-mode tables).
//
// Two phases. An output call lists: it writes into buffers and puts them in the output list, but
// leaves the committed raster states (what the printer has been sent) as they were, and a call
// that fails is undone whole. The completion advances: committed := current, the spare buffers
// become the new band, sent buffers are emptied. So nothing sent is listed again and nothing
// listed is lost, whatever the host's next call is.
//
// Call states, cut paper / banner paper (call_sequence.cpp), and the call behind each step:
//   opened 1 / 9          --OutputInitTwo-->                 between pages 2 / 10
//   between pages 2 / 10  --OutputInitPart-->                page set up 3 / 11
//   page set up 3 / 11    --OutputProduceTwo, OutputProduce--> raster listed 4 / 12
//   raster listed 4 / 12  --OutputComplete-->                page set up 3 / 11
//   page set up 3         --OutputFlush--> 7                 --OutputComplete--> between pages 2
//   page set up 11        --OutputFormFeed--> 15             --OutputComplete--> between pages 10
//   between pages 10      --OutputFlush--> 16                --OutputComplete--> roll ended 19
// Any other order is refused with -256; OutputClose is allowed in every state.
#pragma once

#include <assert.h>
#include <stdint.h>
#include <string.h>

#include "vexo/qxoutput.h"

// The context behind the host's variable, or null.
inline QxOutputContext *ContextOf(void **context) {
    return context == nullptr ? nullptr : static_cast<QxOutputContext *>(*context);
}

// One plane mode: plane counts, base colour plane, black plane (-1 none) and the letters its
// full colour selection sends, in plane order.
struct PlaneModeRow {
    int16_t inputPlanes;
    int16_t outputPlanes;
    int16_t basePlane;
    int16_t blackPlane;
    int16_t letterCount;
    uint8_t letters[QX_MAX_PLANES];
};

// Row of a plane mode; modes outside 1 to 9 give the row of mode 0.
const PlaneModeRow &PlaneModeOf(int planeMode);

// Dot expansion modes 5 to 7 turn every source byte into two output bytes.
inline bool IsDoublingExpansion(int mode) { return mode >= 5 && mode <= 7; }

// In plane modes 7 and 9 an input plane with this dot expansion mode also feeds a second output
// plane, 3 (mode 7) or 4 (mode 9) further on.
constexpr int16_t kSecondPlaneExpansion = 4;

// Command bytes.
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kParen = 0x28;
constexpr uint8_t kLineEnd = 0x80;
constexpr int kCommandHeaderSize = 5;   // ESC ( letter length-low length-high
constexpr int kSkipCommandSize = 7;
constexpr int kPageHeaderSize = 12;     // ESC ( I and ESC ( J
constexpr int kPageStartSize = 6;       // ESC ( b
constexpr int32_t kMaxSkipCount = 32767;
// An output item's byte count is a signed 16-bit value.
constexpr int32_t kMaxItemBytes = 32767;
// A raster data command's length field is 16 bits: its lines can never exceed this.
constexpr int32_t kMaxBandLines = 65535;

// What the last output call did, for the completion that follows it: the raster kinds, the page
// ends, and a call that listed nothing.
enum OutputType : int32_t {
    kSameBand = 0,
    kFirstBandLater = 1,
    kNewBand = 2,
    kFlushed = 3,
    kFormFed = 4,
    kNothingOutput = -1,
};

// Stages of TypeA_Proc: a line of the band being assembled (the page's first band included), or the
// first line of a new band, which completes the old one and goes into the spare blocks.
enum TypeAStage : int { kStageSameBand = 0, kStageFirstBand = 1, kStageNewBand = 2 };

// Colour selections.
enum Selection : int16_t { kNoSelection = 0, kBlackOnly = 1, kAllPlanes = 2 };

// Header state: whether the page header has been listed on this page.
constexpr int16_t kHeaderPending = 0;
constexpr int16_t kHeaderListed = 2;

// Banner mode of the context and of the status block.
constexpr int16_t kCutSheets = 0;
constexpr int16_t kBannerPaper = 1;

// Release flag of freeTempBuf.
constexpr int16_t kKeepBuffers = 0;
constexpr int16_t kReleaseBuffers = 1;

// Raster state values: a blank raster, one with dots, and the line of a band without any yet.
constexpr int16_t kLineBlank = 1;
constexpr int16_t kLineHasDots = 0;
constexpr int16_t kNoLine = -1;

// Output planes and input planes of the page set up (the print-mode tables never name more than
// a context has records for). Only the output planes have band buffers.
inline int UsedPlanes(const QxOutputContext *context) {
    assert(context->outputPlanes >= 0 && context->outputPlanes <= QX_MAX_PLANES);
    return context->outputPlanes;
}
inline int InputPlanes(const QxOutputContext *context) {
    assert(context->inputPlanes >= 0 && context->inputPlanes <= UsedPlanes(context));
    return context->inputPlanes;
}

// Second output plane fed by input plane `plane`, or -1: modes 7 and 9 have three and four input
// planes and six and seven output planes.
inline int SecondOutputPlane(const QxOutputContext *context, int plane) {
    if (context->planes[plane].dotExpansionMode != kSecondPlaneExpansion) return -1;
    assert(plane < InputPlanes(context));
    if (context->planeMode == 7) return plane + 3;
    if (context->planeMode == 9) return plane + 4;
    return -1;
}

// The plane whose band numbers decide which bands a call lists.
inline QxPlaneRecord &BasePlane(QxOutputContext *context) { return context->planes[context->baseColourPlane]; }

// --- band buffers (band_blocks.cpp) ---

// Makes `count` buffers of `size` bytes in the first slots of a block (at most its four), each
// locked and empty, and sets the block's buffer size. False when memory ran out; the buffers made
// so far stay in the block.
bool MakeBuffers(QxBCB *block, int32_t size, int count);

// Bytes used in slot 0 of a locked block.
inline int32_t UsedBytes(const QxBCB *block) {
    return static_cast<int32_t>(block->writePositions[0] - block->bufferBases[0]);
}

// Length field of the command header at the start of a buffer (the two bytes after introducer and
// letter, least significant first), setting it, and adding to it modulo 16 bits (as addlength).
inline int32_t RasterLength(const uint8_t *buffer) { return buffer[3] | (buffer[4] << 8); }
inline void SetRasterLength(uint8_t *buffer, int32_t length) {
    buffer[3] = static_cast<uint8_t>(length & 0xFF);
    buffer[4] = static_cast<uint8_t>((length >> 8) & 0xFF);
}
inline void AddRasterLength(uint8_t *buffer, int32_t count) {
    SetRasterLength(buffer, static_cast<int32_t>((static_cast<uint32_t>(RasterLength(buffer)) +
                                                  static_cast<uint32_t>(count)) & 0xFFFFu));
}

// Moves slot 0 of a locked band block into a buffer with room for `need` more bytes, up to what
// one raster data command can carry (its 16-bit length): 0, -148 when the band would not fit one
// command, -108 when no larger buffer was had.
int GrowBandBuffer(QxBCB *block, int32_t need);

// Makes sure slot 0 of a locked band block has room for `need` more bytes, moving a band that
// outgrows its buffer into a larger one (GrowBandBuffer).
inline int EnsureBandRoom(QxBCB *block, int32_t need) {
    assert(block->bufferBases[0] != nullptr);
    return need <= block->bufferSize - UsedBytes(block) ? 0 : GrowBandBuffer(block, need);
}

// Appends `count` line ends (blank lines) to a locked band block and counts them in its header.
int AppendLineEnds(QxBCB *block, int32_t count);
// The same, with the one blank line after a line (the most common case) written in place.
inline int AppendBlankLines(QxBCB *block, int32_t count) {
    if (count <= 0) return 0;
    if (count > 1 || block->bufferSize - UsedBytes(block) < 1) return AppendLineEnds(block, count);
    *block->writePositions[0]++ = kLineEnd;
    AddRasterLength(block->bufferBases[0], 1);
    return 0;
}

// The block of a band ring that holds band `band` (as GetAdrBCB); rings of one block are the rule.
inline QxBCB *RingBlock(QxBCB *first, int32_t band, int16_t ringLength) {
    return ringLength == 1 ? first : GetAdrBCB(first, band, ringLength);
}

// Locking and unlocking of one of the context's block chains, as AllLockBCB_GMem and
// AllUnlockBCB_GMem. The context's own blocks have their buffers in their first slots (MakeBuffers
// fills slots in order, and a buffer is only ever replaced alone or disposed of with all the
// others; CheckContext asserts it), so their locking stops at the first empty slot.
inline void LockChain(QxBCB *first) {
    for (QxBCB *block = first; block != nullptr; block = block->next) {
        block->next = static_cast<QxBCB *>(block->nextHandle);
        for (int i = 0; i < 4 && block->bufferHandles[i] != nullptr; ++i) {
            block->bufferBases[i] = static_cast<uint8_t *>(block->bufferHandles[i]);
            block->writePositions[i] = block->bufferBases[i] + block->recordedLengths[i];
        }
    }
}

inline void UnlockChain(QxBCB *first) {
    for (QxBCB *block = first; block != nullptr; block = block->next) {
        for (int i = 0; i < 4 && block->bufferHandles[i] != nullptr; ++i) {
            if (block->bufferBases[i] == nullptr) continue;
            block->recordedLengths[i] = static_cast<int32_t>(block->writePositions[i] - block->bufferBases[i]);
            block->bufferBases[i] = nullptr;
            block->writePositions[i] = nullptr;
        }
    }
}

// Locking and unlocking of the output planes' spare blocks, as lockTempBuf and freeTempBuf without
// release.
void LockSpares(QxOutputContext *context);
void UnlockSpares(QxOutputContext *context);

// --- the band life cycle (band_cycle.cpp) ---

// The band below which a call lists: the base plane's committed band plus the ring length, or
// `upTo` if that comes first.
int32_t BandLimit(QxOutputContext *context, int32_t upTo);

// Lists the bands from the base plane's committed band up to (not including) `limit`, leaving the
// committed band numbers as they were: the completion advances them. 0, or -108.
int ListBands(QxOutputContext *context, int32_t limit);

// Completes every plane's band being assembled with blank lines. Counted fill marks a plane that
// got no line in the band as blank, so that the band drops it.
enum class Fill { kCounted, kUncounted };
int CompleteOpenBands(QxOutputContext *context, Fill fill);

// What the completion does after a call that opened a new band, and after a form feed.
void CompleteNewBand(QxOutputContext *context);
void CompleteFormFeed(QxOutputContext *context);
// Gives the band buffers and the temporary buffers of a page back.
void ReleasePageBuffers(QxOutputContext *context);

// --- commands and the output list (commands.cpp) ---

// Writes an empty raster data command (ESC ( F, length 0) at the start of slot 0 of a locked block
// and puts the write position after it.
void ResetRasterBuffer(QxBCB *block);

// Page header commands for a band height, 12 bytes.
void PageHeaderBytes(int16_t bandHeight, uint8_t out[kPageHeaderSize]);

// The output list as the context keeps it: the fields the host reads, then the room of the item
// array. The array starts with QX_ITEM_ROOM items and grows when one call lists more (a gap of
// many blank bands lists one skip item per 32767 bands).
struct OutputListBlock {
    QxOutputList list;
    int32_t itemRoom;
};
inline int32_t ItemRoom(const QxOutputContext *context) {
    return static_cast<const OutputListBlock *>(context->outputListHandle)->itemRoom;
}

// Appends an item (split into pieces of at most kMaxItemBytes) to the locked item array, growing
// it when full. False when no larger array could be had; nothing is added then.
bool AddItem(QxOutputContext *context, uint8_t *bytes, int32_t count);

// Writes commands into free blocks of the locked command chain, taking a further free block when
// the current one is full; every block it filled gets one item when the writer is finished.
struct CommandWriter {
    QxOutputContext *context;
    QxBCB *block;  // null until the first byte is written
    bool failed;
};
CommandWriter StartCommands(QxOutputContext *context);
void WriteCommand(CommandWriter &writer, const uint8_t *bytes, int32_t count);
// Skip commands for `count` blank bands, in runs of at most kMaxSkipCount.
void WriteSkips(CommandWriter &writer, int32_t count);
// Adds the item of the block being written. False when no memory or no item room was had.
bool FinishCommands(CommandWriter &writer);

// Lists skips for `count` blank bands, each skip command in a command buffer and an item of its
// own. 0, or -108.
int ListSkips(QxOutputContext *context, int32_t count);

// --- the call sequence (call_sequence.cpp) ---

// CheckPrevStatus and SetCurrentStatus, for the library's own calls.
int CheckSequence(void **status, int16_t operation);
int AdvanceSequence(void **status, int16_t operation);

// --- one output call (call_state.cpp) ---

// What holds of a context between output calls, that is at the entry and the exit of each:
// - the output list address is set only while an output call has the call state locked;
// - the output list carries the context's item array, and its count lies within the array's room;
// - once a page is set up, the base colour plane is below the output planes, the input planes are
//   no more than the output planes, and those no more than the seven records;
// - the plane records beyond the output planes have no band buffers and no spare buffers;
// - every buffer of the command chain, the band rings and the spare blocks holds no more bytes
//   than its size (counted from its write position while locked, its recorded length otherwise),
//   and each block's buffers fill its first slots;
// - each used plane's band buffer and spare buffer start with a raster data command whose length
//   is the bytes used after its header;
// - no used plane's committed band lies beyond its current band (the completion only advances);
// - the pending blank bands are not negative, header state and colour selection are named ones.
// CheckContext asserts them; it does nothing in a build with NDEBUG.
#ifndef NDEBUG
void CheckContext(const QxOutputContext *context);
#else
inline void CheckContext(const QxOutputContext *) {}
#endif
struct ContextCheck {
    const QxOutputContext *context;
    explicit ContextCheck(const QxOutputContext *c) : context(c) { CheckContext(c); }
    ~ContextCheck() { CheckContext(context); }
    ContextCheck(const ContextCheck &) = delete;
    ContextCheck &operator=(const ContextCheck &) = delete;
};

// Locks and unlocks every part of the context an output call works on.
void LockCallState(QxOutputContext *context);
void UnlockCallState(QxOutputContext *context);

// What an output call may change, kept so that a failing call can put the context back as it
// found it: no bytes appended, no state advanced.
struct CallSnapshot {
    int32_t commandBytes;
    int32_t bandBytes[QX_MAX_PLANES];
    int32_t spareBytes[QX_MAX_PLANES];
    QxRasterState committed[QX_MAX_PLANES];
    QxRasterState current[QX_MAX_PLANES];
    int32_t fillCounters[QX_MAX_PLANES];
    uint8_t bandBlankFlags[QX_MAX_PLANES];
    int32_t lastOutputType;
    int32_t pendingBlankBands;
    int16_t headerState;
    int16_t lastColourSelection;
    int32_t ditherSeed;  // a refused line leaves the dot patterns' draws where they were
};
// Taken and restored while the call state is locked.
void TakeSnapshot(const QxOutputContext *context, CallSnapshot &snapshot);
void RestoreSnapshot(QxOutputContext *context, const CallSnapshot &snapshot);

// Ends an output call that locked the call state: on success hands the list to the caller and
// advances the call sequence, on failure puts the context back as the snapshot found it; then
// unlocks. The call's result.
int FinishOutputCall(QxOutputContext *context, int result, const CallSnapshot &snapshot, int16_t operation,
                     void **outputList);
