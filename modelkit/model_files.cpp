// Packers for the name-list, group and change files and the calibration lists (see model_files.h).
#include "modelkit/model_files.h"

#include <stdexcept>

namespace vexo::modelkit {

namespace {

// Turns plain structs into fixed-layout bytes and builds the file names and list text that go with
// them. The entry packers write fields in the exact order in which the parsers in
// model_readers.cpp take them, so a field added or moved here must change there too, together with
// the sizes checked there (66, 6 and 10 bytes). ModelTables then wraps packed entries, keyed by
// model, into one table file.
constexpr size_t kNameField = 16;
constexpr size_t kMaxListName = 14;

void PutName(ByteWriter &w, const std::string &name) {
    // A name of exactly 16 bytes passes and fills the field with no NUL; GetName accepts that
    // because it also stops at the field's end.
    if (name.size() > kNameField)
        throw std::invalid_argument("name \"" + name + "\" is longer than 16 bytes");
    w.Raw(name).Zeros(kNameField - name.size());
}

template <size_t N>
void Put(ByteWriter &w, const std::array<uint8_t, N> &a) {
    for (uint8_t b : a) w.U8(b);
}

char Base36(int d) {
    return static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10));
}

}  // namespace

Bytes PackNameListEntry(const NameListEntry &e) {
    ByteWriter w;
    w.I32(e.entryFormat);
    PutName(w, e.defaultBase);
    PutName(w, e.calibrationBase);
    Put(w, e.valueP);
    Put(w, e.valueQ);
    PutName(w, e.extraBase);
    Put(w, e.valueR);
    w.I16(e.valueS);
    return w.Take();
}

Bytes PackGroupEntry(const GroupEntry &e) {
    return ByteWriter().I32(e.entryFormat).I16(e.groupNumber).Take();
}

Bytes PackChangeEntry(const ChangeEntry &e) {
    return ByteWriter()
        .I32(e.entryFormat)
        .I16(e.changeValueA)
        .I16(e.modelFileNumber)
        .I16(e.changeValueB)
        .Take();
}

TableFile ModelTables(const std::map<int16_t, Bytes> &tables) {
    TableFile tf;
    // ModelTableID wraps in 16 bits: model 5 gets ID 1005, but model 32767 gets -31769.
    for (const auto &[model, bytes] : tables) tf.Add(8, ModelTableID(model), bytes);
    return tf;
}

std::string ModelFileName(int number) {
    if (number < 0 || number > 36 * 36 - 1)
        throw std::invalid_argument("model file number " + std::to_string(number) + " outside 0 to 1295");
    // Number 100 gives 100 / 36 = 2 and 100 % 36 = 28, so the name ends in "2s.tbl".
    return std::string("vexopr581") + Base36(number / 36) + Base36(number % 36) + ".tbl";
}

std::string CalibrationListName(const std::string &calibrationName, int modelID) {
    if (modelID < 0 || modelID > 999) throw std::invalid_argument("model ID " + std::to_string(modelID));
    std::string digits = std::to_string(modelID);
    // The range check keeps digits to three characters at most, so the padding count cannot go
    // below zero; model 7 gives "007". A calibration name under five characters is used whole.
    return calibrationName.substr(0, 5) + std::string(3 - digits.size(), '0') + digits + ".ini";
}

std::string FormatCalibrationList(const std::vector<CalibrationLine> &lines, const std::string &lineEnd) {
    std::string text;
    for (const CalibrationLine &l : lines) {
        if (l.name.size() > kMaxListName)
            throw std::invalid_argument("list name \"" + l.name + "\" too long");
        text += std::to_string(l.number1) + "," + std::to_string(l.number2) + "," +
                std::to_string(l.number3) + "," + std::to_string(l.number4) + "," + l.name + lineEnd;
    }
    return text;
}

}  // namespace vexo::modelkit
