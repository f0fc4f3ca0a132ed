// Writer and reader of table files: numbered tables grouped by tag, with a version block.
//
// Layout written: the head of slots (offset 0 unused, offset 4 locating the version block, offset T
// holding the position of tag T's list), the version block, the tag lists in ascending tag order,
// then every table record (int32 length, contents). The writer can also make the broken files a
// loader must survive: negative record offsets, record length 0, a length past the end of the file,
// a list count of 0, a list count that does not match its entries, a slot pointing elsewhere.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "modelkit/bytes.h"

namespace vexo::modelkit {

struct TableEntry {
    int32_t tag = 0;
    int32_t tableID = 0;
    Bytes contents;
    std::optional<int32_t> recordOffset;  // written instead of the real offset (e.g. -1: missing)
    std::optional<int32_t> length;        // written instead of the contents' size
};

struct TableFile {
    std::string versionText;
    bool hasVersionBlock = true;
    std::vector<TableEntry> entries;           // in list order within each tag
    std::map<int32_t, int32_t> listCounts;     // count written for a tag instead of its entry count
    std::vector<int32_t> emptyTags;            // tags that get a list with no entries
    std::map<int32_t, int32_t> listPositions;  // written in a tag's slot instead of its list's position

    TableEntry &Add(int32_t tag, int32_t tableID, Bytes contents);
    TableEntry &AddMissing(int32_t tag, int32_t tableID);
    const TableEntry *Find(int32_t tag, int32_t tableID) const;
};

Bytes BuildTableFile(const TableFile &file);

// Parses a file the writer produced (or any well-formed table file whose tags are known).
// Throws std::runtime_error naming what is wrong.
TableFile ParseTableFile(const Bytes &bytes, const std::vector<int32_t> &tags);

// Tags with a list in the file: every slot from offset 8 whose position points at a plausible list.
std::vector<int32_t> FindTags(const Bytes &bytes);

// Writes bytes to path through a temporary file in the same folder and a rename, so a failure never
// leaves a half-written file. Returns false on failure with errno set.
bool WriteFileAtomically(const std::string &path, const Bytes &bytes);
bool ReadWholeFile(const std::string &path, Bytes *out);

}  // namespace vexo::modelkit
