// Printer command stream reader: splits a stream into its command frames, checks each one,
// decodes the band data (PackBits lines ended by 0x80, blank bands, raster skips) and rebuilds
// every plane of every page as rows of bytes, as the printer would receive them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vexo/qxoutput.h"

namespace vexo::streamkit {

using Bytes = std::vector<uint8_t>;

// Command letters (the byte after ESC "(").
enum class CommandKind : uint8_t {
    PageStart = 'b',        // ESC ( b 01
    PageHeader = 'I',       // ESC ( I 01
    BandHeight = 'J',       // ESC ( J H
    ColourSelection = 'L',  // ESC ( L n, plane letters
    RasterSkip = 'e',       // ESC ( e hh ll: blank bands, big-endian count
    RasterData = 'F',       // ESC ( F ll hh, the band's encoded lines of one plane
};

// A problem found in the stream, at the offset of the byte where it shows.
struct Error {
    size_t offset = 0;
    std::string message;
};

struct Command {
    size_t offset = 0;  // offset of the ESC byte in the stream
    uint8_t letter = 0;
    Bytes parameters;  // the frame's parameter bytes (for ESC ( F the encoded lines)
    int page = 0;      // index of the page the command belongs to
    // Decoded facts, by command: ESC ( b / I the parameter byte; ESC ( J the band height;
    // ESC ( e the skip count; ESC ( F the number of lines decoded. -1 when not applicable.
    int value = -1;
    Bytes planes;   // ESC ( L: the selected plane letters; ESC ( F: the letter of its plane
    int band = -1;  // ESC ( F: band on the page; ESC ( e: first band skipped
    bool setup = false;  // a command of the printer's set-up run, before the first ESC ( b
    bool known() const;
};

// The bytes of one decoded line; a blank row has none.
struct LineView {
    const uint8_t *data = nullptr;
    size_t size = 0;
};

// One plane of a page. Only the bands that carried data are kept, each as its lines' bytes one after
// the other, so that memory follows what the stream holds rather than the page's size: a page of
// 32767-band skips costs nothing.
struct Plane {
    uint8_t letter = 0;
    size_t widthBytes = 0;  // the widest decoded line
    size_t height = 0;      // rows on the page: every row below is blank
    struct Band {
        size_t firstRow = 0;
        Bytes data;                  // the lines' bytes, in order
        std::vector<uint32_t> ends;  // where each line ends in `data`
    };
    std::vector<Band> bands;  // in row order; a later band over the same rows wins
    LineView Line(size_t row) const;
    // Byte `byte` of row `row`; 0 outside the decoded lines (blank).
    uint8_t At(size_t row, size_t byte) const;
    // Row `row` padded with zeros to `widthBytes`.
    Bytes Row(size_t row) const;
    // First and one past the last row whose line has bytes (0, 0 for none).
    size_t FirstRow() const;
    size_t EndRow() const;
};

struct Page {
    size_t offset = 0;          // offset of the page's first command
    int bandHeight = 0;         // from ESC ( J (the last one seen when the page has none of its own)
    int bandsSent = 0;          // bands that carried raster data
    int bandsSkipped = 0;       // bands announced blank with ESC ( e
    int bands = 0;              // bands placed on the page: the last sent or skipped band + 1
    std::vector<Plane> planes;  // in plane order: C M Y K, then the second C M Y set, then others
    const Plane *Find(uint8_t letter) const;
    size_t rows() const { return static_cast<size_t>(bands) * static_cast<size_t>(bandHeight); }
};

// Where a new page begins. Every page starts with ESC ( b (page set-up) and the page header; on
// banner paper the later pages of a roll start with the page header alone.
enum class PageBreak {
    AtPageHeader,  // ESC ( b, or ESC ( I, once the current page holds bands
    AtPageStart,   // ESC ( b only: a roll job reads as one long page
};

// Decoded raster the parser holds at most, over all pages: PackBits may expand a stream 64-fold,
// and a stream beyond this is refused (an error, and the parse stops) rather than exhausting memory.
constexpr size_t kDefaultDecodedLimit = size_t{1} << (sizeof(size_t) > 4 ? 32 : 29);

struct Options {
    PageBreak pageBreak = PageBreak::AtPageHeader;
    size_t decodedLimit = kDefaultDecodedLimit;
};

struct Stream {
    std::vector<Command> commands;
    std::vector<Page> pages;
    std::vector<Error> errors;  // empty when every frame and every band checked out
    bool ok() const { return errors.empty(); }
};

// Parses and checks a whole stream. A frame that cannot be read ends the parse (its error is
// the last one); other problems are recorded and the parse goes on.
Stream ParseStream(const uint8_t *data, size_t size, const Options &options = {});
inline Stream ParseStream(const Bytes &data, const Options &options = {}) {
    return ParseStream(data.data(), data.size(), options);
}

// The decoded lines of one plane's band data: each line is PackBits runs ended by the byte 0x80.
// `offset` is where the data lies in the stream, for the error positions.
struct BandLines {
    std::vector<Bytes> lines;
    std::optional<Error> error;
};
BandLines DecodeBandData(const uint8_t *data, size_t size, size_t offset = 0);

// Display name of a plane letter: C M Y K, and C2 M2 Y2 for the second set.
std::string PlaneName(uint8_t letter);
// The plane letter of an ink (VEXO_INK_*), 0 for a value that is none; and the ink of a plane
// letter, -1 for a letter that names no plane.
uint8_t PlaneLetterOfInk(int ink);
int InkOfPlaneLetter(uint8_t letter);
// Display name of a command, e.g. "ESC ( F".
std::string CommandName(uint8_t letter);
// One line describing a command: offset, name, parameter length and decoded parameters.
std::string FormatCommand(const Command &command);
// The listing of a stream: one line per command, then the pages with their band counts, then the
// errors.
std::string ListStream(const Stream &stream);

// Appends the bytes of every item of an output list to `stream`, in list order. The item's byte
// count is read as an unsigned 16-bit value, since band buffers may hold more than 32767 bytes.
void AppendOutputList(const QxOutputList &list, Bytes &stream);

}  // namespace vexo::streamkit
