// Readers of the name-list, group and change entries: the inverse of the packers in model_files.cpp.
#include <stdexcept>
#include <string>

#include "modelkit/model_files.h"

namespace vexo::modelkit {

namespace {

constexpr size_t kNameField = 16;

ByteReader Sized(const Bytes &bytes, size_t size, const char *what) {
    if (bytes.size() != size)
        throw std::runtime_error(std::string(what) + " is not " + std::to_string(size) + " bytes");
    return ByteReader(bytes);
}

// A 16-byte name field: the name up to its first NUL; the rest of the field must be zero.
std::string GetName(ByteReader &r) {
    const Bytes field = r.Take(kNameField);
    size_t end = 0;
    while (end < field.size() && field[end]) ++end;
    for (size_t i = end; i < field.size(); ++i)
        if (field[i]) throw std::runtime_error("bytes after the end of a name");
    return std::string(field.begin(), field.begin() + end);
}

template <size_t N>
void Get(ByteReader &r, std::array<uint8_t, N> *a) {
    for (uint8_t &b : *a) b = r.U8();
}

}  // namespace

NameListEntry ParseNameListEntry(const Bytes &bytes) {
    ByteReader r = Sized(bytes, 66, "a name-list entry");
    NameListEntry e;
    e.entryFormat = r.I32();
    e.defaultBase = GetName(r);
    e.calibrationBase = GetName(r);
    Get(r, &e.valueP);
    Get(r, &e.valueQ);
    e.extraBase = GetName(r);
    Get(r, &e.valueR);
    e.valueS = r.I16();
    return e;
}

GroupEntry ParseGroupEntry(const Bytes &bytes) {
    ByteReader r = Sized(bytes, 6, "a group entry");
    GroupEntry e;
    e.entryFormat = r.I32();
    e.groupNumber = r.I16();
    return e;
}

ChangeEntry ParseChangeEntry(const Bytes &bytes) {
    ByteReader r = Sized(bytes, 10, "a change entry");
    ChangeEntry e;
    e.entryFormat = r.I32();
    e.changeValueA = r.I16();
    e.modelFileNumber = r.I16();
    e.changeValueB = r.I16();
    return e;
}

}  // namespace vexo::modelkit
