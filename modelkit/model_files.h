// Packers for the model-level files beside the model data files: the name-list file, the group and
// change files (table files with one tag-8 table per model, ID model ID + 1000), and the text of
// calibration lists. Integers are written little-endian; names go into 16-byte fields.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "modelkit/bytes.h"
#include "modelkit/table_file.h"

namespace vexo::modelkit {

inline constexpr const char *kNameListFile = "vexoname581.tbl";
inline constexpr const char *kGroupFile = "vexodbg0581.tbl";
inline constexpr const char *kChangeFile = "vexochg0581.tbl";

// Base names the library accepts: room for a four-character extension and a NUL in 16 bytes.
constexpr size_t kMaxBaseName = 11;

// The table ID of a model's entry: model ID + 1000 computed in 16 bits.
inline int32_t ModelTableID(int16_t modelID) {
    return static_cast<int16_t>(modelID + 1000);
}

// One model's entry in the name-list file. Base names of up to 16 characters are written (longer
// ones throw std::invalid_argument); the library refuses those above kMaxBaseName.
struct NameListEntry {
    int32_t entryFormat = 1;
    std::string defaultBase;      // default model data file, without ".tbl"
    std::string calibrationBase;  // calibration name, without ".dll"; empty for none
    std::array<uint8_t, 4> valueP{};
    std::array<uint8_t, 4> valueQ{};
    std::string extraBase;  // extra name, without ".dll"; empty for none
    std::array<uint8_t, 4> valueR{};
    int16_t valueS = 0;
};
Bytes PackNameListEntry(const NameListEntry &e);

struct GroupEntry {
    int32_t entryFormat = 1;
    int16_t groupNumber = 0;
};
Bytes PackGroupEntry(const GroupEntry &e);

struct ChangeEntry {
    int32_t entryFormat = 1;
    int16_t changeValueA = 0;
    int16_t modelFileNumber = -1;  // -1: none; else 0 to 1295
    int16_t changeValueB = 0;
};
Bytes PackChangeEntry(const ChangeEntry &e);

// A table file with one tag-8 table per model.
TableFile ModelTables(const std::map<int16_t, Bytes> &tables);

// "vexopr581" + the number as two base-36 digits + ".tbl", for numbers 0 to 1295.
std::string ModelFileName(int number);

// One line of a calibration list. Numbers are written in decimal; number1 is a 16-bit value.
struct CalibrationLine {
    uint16_t number1 = 0;
    uint32_t number2 = 0;
    uint32_t number3 = 0;
    uint32_t number4 = 0;
    std::string name;  // at most 14 characters
};

// The list's file name: the first five characters of the calibration name, the model ID as three
// digits (0 to 999), ".ini".
std::string CalibrationListName(const std::string &calibrationName, int modelID);

// The list text, each line ended by lineEnd ("\r\n", "\n" or "\r").
std::string FormatCalibrationList(const std::vector<CalibrationLine> &lines,
                                  const std::string &lineEnd = "\r\n");


// Readers of the entries (the inverse of the packers, for describing existing files). They throw
// std::runtime_error for an entry of another size or a name field with bytes after its NUL.
NameListEntry ParseNameListEntry(const Bytes &bytes);
GroupEntry ParseGroupEntry(const Bytes &bytes);
ChangeEntry ParseChangeEntry(const Bytes &bytes);

}  // namespace vexo::modelkit
