// Internal helpers shared by the output module's files: the plane-mode table, command writing
// into the command chain, output list items, band buffer room, and the page-start raster state.
#pragma once

#include <stdint.h>

#include "vexo/qxoutput.h"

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
// Second output plane fed by input plane `plane`, or -1.
int SecondOutputPlane(const QxOutputContext *context, int plane);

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

// Raster kinds and page-end kinds recorded as the last output type.
enum OutputType : int32_t {
    kSameBand = 0,
    kFirstBandLater = 1,
    kNewBand = 2,
    kFlushed = 3,
    kFormFed = 4,
    kNothingOutput = -1,  // a call that produced nothing for the completion to act on
};

// Colour selections.
enum Selection : int16_t { kNoSelection = 0, kBlackOnly = 1, kAllPlanes = 2 };

// Page-start raster state: no raster yet, blank.
QxRasterState PageStartState();

// Bytes used in slot 0 of a locked block.
inline int32_t UsedBytes(const QxBCB *block) {
    return static_cast<int32_t>(block->writePositions[0] - block->bufferBases[0]);
}

// Makes sure slot 0 of a locked band block has room for `need` more bytes. A band that outgrows
// its buffer moves into a larger one, up to what one raster data command can carry (its 16-bit
// length): 0, -148 when the band would not fit one command, -108 when no larger buffer was had.
int EnsureBandRoom(QxBCB *block, int32_t need);

// Appends `count` line ends (blank lines) to a locked band block and counts them in its header.
int AppendBlankLines(QxBCB *block, int32_t count);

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
};
// Taken and restored while the call state is locked.
void TakeSnapshot(const QxOutputContext *context, CallSnapshot &snapshot);
void RestoreSnapshot(QxOutputContext *context, const CallSnapshot &snapshot);

// Ends an output call that locked the call state: on success hands the list to the caller and
// advances the call sequence, on failure puts the context back as the snapshot found it; then
// unlocks. The call's result.
int FinishOutputCall(QxOutputContext *context, int result, const CallSnapshot &snapshot, int16_t operation,
                     void **outputList);

// Writes a raster data header with length 0 at the start of slot 0 and puts the write position
// after it.
void ResetRasterBuffer(QxBCB *block);

// Length field of the raster data header at the start of a buffer.
int32_t RasterLength(const uint8_t *buffer);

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

// Output planes of the page set up, never more than a context has records for. Only these have
// band buffers.
inline int UsedPlanes(const QxOutputContext *context) {
    return context->outputPlanes < QX_MAX_PLANES ? context->outputPlanes : QX_MAX_PLANES;
}

// Locks and unlocks every part of the context an output call works on.
void LockCallState(QxOutputContext *context);
void UnlockCallState(QxOutputContext *context);

// Page header commands for a band height, 12 bytes.
void PageHeaderBytes(int16_t bandHeight, uint8_t out[kPageHeaderSize]);
