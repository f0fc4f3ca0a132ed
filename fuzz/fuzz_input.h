// What every fuzz target needs: the input read as little-endian fields from the front (zero once
// it runs out, so that every input is a job), a scratch folder of the process, and a check that
// stops the run with a message libFuzzer keeps beside the crashing input.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

namespace vexo::fuzz {

using Bytes = std::vector<uint8_t>;

class Input {
  public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    template <typename T>
    T Take() {
        T value = 0;
        using U = std::make_unsigned_t<T>;
        U bits = 0;
        for (size_t i = 0; i < sizeof(T); ++i) {
            const U byte = at_ < size_ ? data_[at_++] : 0;
            bits = static_cast<U>(bits | byte << (8 * i));
        }
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    uint8_t Byte() { return Take<uint8_t>(); }
    // Copies up to `size` bytes over `to`; what the input does not have is left as it was.
    void Fill(void *to, size_t size) {
        const size_t n = size < left() ? size : left();
        std::memcpy(to, data_ + at_, n);
        at_ += n;
    }
    Bytes Rest() {
        Bytes b(data_ + at_, data_ + size_);
        at_ = size_;
        return b;
    }
    size_t left() const { return size_ - at_; }
    bool empty() const { return at_ >= size_; }

  private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

// Appends `value` in the order Input::Take reads it, for the seed makers.
template <typename T>
void Put(Bytes &b, T value) {
    using U = std::make_unsigned_t<T>;
    U bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (size_t i = 0; i < sizeof(T); ++i) b.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}
inline void PutBytes(Bytes &b, const void *data, size_t size) {
    const auto *p = static_cast<const uint8_t *>(data);
    b.insert(b.end(), p, p + size);
}

[[noreturn]] inline void Fail(const char *what, long value = 0) {
    std::fprintf(stderr, "fuzz check failed: %s (%ld)\n", what, value);
    std::abort();
}
#define VEXO_FUZZ_CHECK(cond, value)                           \
    do {                                                       \
        if (!(cond)) ::vexo::fuzz::Fail(#cond, (long)(value)); \
    } while (0)

// A folder of this process for the files a library reads by name; made once, removed at exit.
inline const std::string &ScratchFolder() {
    static const std::string dir = [] {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/vexo-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) Fail("cannot make a scratch folder");
        static std::string removeAtExit;
        removeAtExit = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        return pattern;
    }();
    return dir;
}

inline void WriteFile(const std::string &path, const uint8_t *data, size_t size) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) Fail("cannot write a scratch file");
    if (size > 0 && std::fwrite(data, 1, size, f) != size) Fail("short write of a scratch file");
    std::fclose(f);
}

inline Bytes ReadFile(const std::string &path) {
    Bytes b;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return b;
    uint8_t chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) b.insert(b.end(), chunk, chunk + n);
    std::fclose(f);
    return b;
}

}  // namespace vexo::fuzz
