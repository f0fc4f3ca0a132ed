// Calibration lists: hand-edited text files of lines "n1,n2,n3,n4,name" that map a model and a
// calibration query to a calibrated model data file. The content is not terminated in memory; every
// read is checked against its length, and the end of the content counts like a NUL byte.
#include "database/model_files.h"

namespace vexo::database {
namespace {

constexpr uint8_t kCR = '\r';
constexpr uint8_t kLF = '\n';
constexpr uint8_t kComma = ',';
constexpr int32_t kMaxNameField = 14;
constexpr int kNumbers = 4;

// A cursor over the content; Peek answers 0 (as a NUL byte would) at the end.
class Cursor {
  public:
    Cursor(const uint8_t *content, int32_t length) : content_(content), length_(length) {}
    bool AtEnd() const { return pos_ >= length_; }
    uint8_t Peek() const { return AtEnd() ? 0 : content_[pos_]; }
    void Next() {
        if (!AtEnd()) ++pos_;
    }
    int32_t Pos() const { return pos_; }
    const uint8_t *At(int32_t pos) const { return content_ + pos; }

  private:
    const uint8_t *content_;
    int32_t length_;
    int32_t pos_ = 0;
};

bool IsDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}
bool EndsName(uint8_t c) {
    return c == kCR || c == kLF || c == 0;
}

// One numeric field: digits accumulated with 32-bit wrap-around, then a comma. False for any other
// byte, including the end of the content.
bool ReadNumber(Cursor *c, uint32_t *value) {
    uint32_t v = 0;
    while (IsDigit(c->Peek())) {
        v = v * 10u + static_cast<uint32_t>(c->Peek() - '0');
        c->Next();
    }
    if (c->AtEnd() || c->Peek() != kComma) return false;
    c->Next();
    *value = v;
    return true;
}

struct Line {
    uint32_t number[kNumbers];
    int32_t nameAt;
    int32_t nameLength;
};

// Number 1 is a 16-bit value; numbers 2 to 4 are compared as 32-bit values.
bool Matches(const Line &line, const QXCalibrationQuery &q) {
    if (static_cast<int16_t>(line.number[0]) != q.modelID) return false;
    const bool a = static_cast<int32_t>(line.number[1]) == q.valueA;
    const bool b = static_cast<int32_t>(line.number[2]) == q.valueB;
    const bool c = static_cast<int32_t>(line.number[3]) == q.valueC;
    switch (q.matchType) {
        case QXCAL_MATCH_B:
            return b;
        case QXCAL_MATCH_C:
            return c;
        case QXCAL_MATCH_A:
            return a;
        case QXCAL_MATCH_BC:
            return b && c;
        case QXCAL_MATCH_AC:
            return a && c;
        case QXCAL_MATCH_AB:
            return a && b;
        default:
            return false;
    }
}

// Reads the four numbers and the name field of the line at the cursor. False ends the search.
bool ReadLine(Cursor *c, Line *line) {
    for (uint32_t &n : line->number)
        if (!ReadNumber(c, &n)) return false;
    line->nameAt = c->Pos();
    line->nameLength = 0;
    while (!EndsName(c->Peek())) {
        if (++line->nameLength > kMaxNameField) return false;
        c->Next();
    }
    c->Next();  // the terminating byte
    if (c->Peek() == kLF) c->Next();
    return true;
}

}  // namespace

bool SearchCalibrationList(const uint8_t *content, int32_t length, const QXCalibrationQuery &query,
                           char *name) {
    if (content == nullptr || length <= 0 || name == nullptr) return false;
    Cursor c(content, length);
    for (;;) {
        while (c.Peek() == kCR || c.Peek() == kLF) c.Next();
        if (c.Peek() == 0) return false;  // a NUL or the end of the content
        Line line;
        if (!ReadLine(&c, &line)) return false;
        if (!Matches(line, query)) continue;
        for (int32_t i = 0; i < line.nameLength; ++i) name[i] = static_cast<char>(*c.At(line.nameAt + i));
        name[line.nameLength] = 0;
        return true;
    }
}

}  // namespace vexo::database
