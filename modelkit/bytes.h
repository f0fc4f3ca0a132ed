// Little-endian byte composition for the files the libraries read: every integer field of a table
// file and of the tables inside it is stored least significant byte first.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexo::modelkit {

using Bytes = std::vector<uint8_t>;

class ByteWriter {
public:
    ByteWriter &U8(uint8_t v) {
        bytes_.push_back(v);
        return *this;
    }
    ByteWriter &I16(int v) {
        const uint16_t u = static_cast<uint16_t>(v);
        bytes_.push_back(static_cast<uint8_t>(u));
        bytes_.push_back(static_cast<uint8_t>(u >> 8));
        return *this;
    }
    ByteWriter &I32(int64_t v) {
        const uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(u >> (8 * i)));
        return *this;
    }
    // A value of `width` bytes (1, 2 or 4).
    ByteWriter &Value(int64_t v, int width) {
        if (width == 1) return U8(static_cast<uint8_t>(v));
        if (width == 2) return I16(static_cast<int>(v));
        return I32(v);
    }
    ByteWriter &Raw(const Bytes &b) {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    ByteWriter &Raw(const std::string &s) {
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        return *this;
    }
    ByteWriter &Zeros(size_t n) {
        bytes_.insert(bytes_.end(), n, 0);
        return *this;
    }
    // Overwrites an int32 already written at `offset`.
    void PatchI32(size_t offset, int64_t v) {
        const uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) bytes_.at(offset + i) = static_cast<uint8_t>(u >> (8 * i));
    }
    size_t Size() const { return bytes_.size(); }
    const Bytes &Get() const { return bytes_; }
    Bytes Take() { return std::move(bytes_); }

private:
    Bytes bytes_;
};

// Reads little-endian values from a byte vector; reading past the end throws std::out_of_range.
class ByteReader {
public:
    explicit ByteReader(const Bytes &b, size_t pos = 0) : b_(b), pos_(pos) {}
    uint8_t U8() { return b_.at(pos_++); }
    int16_t I16() {
        const uint16_t lo = b_.at(pos_), hi = b_.at(pos_ + 1);
        pos_ += 2;
        return static_cast<int16_t>(lo | (hi << 8));
    }
    int32_t I32() {
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(b_.at(pos_ + i)) << (8 * i);
        pos_ += 4;
        return static_cast<int32_t>(u);
    }
    int64_t Value(int width) { return width == 1 ? U8() : width == 2 ? I16() : I32(); }
    Bytes Take(size_t n) {
        if (pos_ + n > b_.size()) throw std::out_of_range("read past the end");
        Bytes out(b_.begin() + pos_, b_.begin() + pos_ + n);
        pos_ += n;
        return out;
    }
    size_t Pos() const { return pos_; }
    void Seek(size_t pos) { pos_ = pos; }

private:
    const Bytes &b_;
    size_t pos_;
};

}  // namespace vexo::modelkit
