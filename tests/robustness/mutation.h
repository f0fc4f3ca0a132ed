// Damaged-input machinery of the robustness suites: a seeded generator that gives the same numbers
// on every host, the fields of a table file worth damaging, the damaged copies of a file, caller
// buffers with guard bytes behind their room, and the check that a call freed what it took.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "modelkit/bytes.h"
#include "tests/jobs/random.h"
#include "support/alloc_hook.h"

namespace robust {

using Bytes = std::vector<uint8_t>;

using Rng = vexo::testjobs::Rng;

// A little-endian integer field of a file: where it lies and how wide it is (2 or 4 bytes).
struct Field {
    size_t offset;
    int width;
};

inline int32_t ReadLE32(const Bytes &b, size_t at) {
    if (at + 4 > b.size()) return -1;
    return static_cast<int32_t>(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                                uint32_t(b[at + 3]) << 24);
}

inline void WriteLE(Bytes &b, const Field &f, int64_t v) {
    for (int i = 0; i < f.width && f.offset + i < b.size(); ++i)
        b[f.offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The container fields of a well-formed table file (version pointer and length, tag slots, list
// counts and entries, record lengths) and, for every table record, the int16 and int32 words of
// the first `contentWords` bytes of its contents, where the readers find their headers and counts.
inline std::vector<Field> TableFileFields(const Bytes &file, const std::vector<int32_t> &tags,
                                          size_t contentWords = 64) {
    std::vector<Field> fields{{4, 4}};
    const int32_t version = ReadLE32(file, 4);
    if (version >= 0) fields.push_back({static_cast<size_t>(version) + 4, 4});
    for (int32_t tag : tags) {
        const int32_t list = ReadLE32(file, static_cast<size_t>(tag));
        if (list < 0) continue;
        fields.push_back({static_cast<size_t>(tag), 4});
        fields.push_back({static_cast<size_t>(list), 4});
        const int32_t n = ReadLE32(file, static_cast<size_t>(list));
        for (int32_t i = 0; i < n && i < 4096; ++i) {
            const size_t entry = static_cast<size_t>(list) + 4 + 12 * static_cast<size_t>(i);
            for (size_t k = 0; k < 3; ++k) fields.push_back({entry + 4 * k, 4});
            const int32_t record = ReadLE32(file, entry + 8);
            if (record < 0) continue;
            fields.push_back({static_cast<size_t>(record), 4});
            const int32_t length = ReadLE32(file, static_cast<size_t>(record));
            const size_t contents = static_cast<size_t>(record) + 4;
            for (size_t at = 0; at + 2 <= std::min<size_t>(contentWords, length > 0 ? length : 0); at += 2) {
                fields.push_back({contents + at, 2});
                if (at % 4 == 0 && at + 4 <= static_cast<size_t>(length))
                    fields.push_back({contents + at, 4});
            }
        }
    }
    return fields;
}

struct Mutant {
    std::string what;
    Bytes bytes;
};

// Values that break counts, lengths and offsets: empty, negative, one past, huge, the most negative.
inline std::vector<int64_t> NastyValues(int width, size_t fileSize) {
    if (width == 2) return {0, -1, 1, 2, 3, 5, 16, 17, 199, 200, 0x7FFF, -32768};
    return {0,
            -1,
            1,
            3,
            0x7FFFFFFF,
            INT32_MIN,
            0x10000,
            0x55555556,
            static_cast<int64_t>(fileSize) - 4,
            static_cast<int64_t>(fileSize)};
}

// Damaged copies of `base`: nasty values in the fields, truncation at the fields (and one byte into
// them), then `randomCount` copies with seeded bit flips, random field values or random bytes over
// a field's neighbourhood. When there are more than `systematicCount` field values and cuts, a
// seeded sample of that many is kept, so the suites stay fast on the emulated targets.
inline std::vector<Mutant> Mutants(const Bytes &base, const std::vector<Field> &fields, uint64_t seed,
                                   size_t systematicCount, int randomCount) {
    std::vector<Mutant> out;
    Rng rng(seed);
    for (const Field &f : fields) {
        for (int64_t v : NastyValues(f.width, base.size())) {
            Mutant m{
                "field@" + std::to_string(f.offset) + "/" + std::to_string(f.width) + "=" + std::to_string(v),
                base};
            WriteLE(m.bytes, f, v);
            out.push_back(std::move(m));
        }
    }
    std::vector<size_t> cuts{0, 1, 4, 7, 8, base.size() - 1};
    for (const Field &f : fields) {
        cuts.push_back(f.offset);
        cuts.push_back(f.offset + 1);
        cuts.push_back(f.offset + static_cast<size_t>(f.width));
    }
    for (size_t cut : cuts) {
        if (cut >= base.size()) continue;
        out.push_back({"truncated@" + std::to_string(cut), Bytes(base.begin(), base.begin() + cut)});
    }
    // Partial Fisher-Yates: the first systematicCount entries become a uniform sample.
    for (size_t i = 0; i < systematicCount && i < out.size(); ++i)
        std::swap(out[i], out[i + rng.Below(static_cast<uint32_t>(out.size() - i))]);
    if (out.size() > systematicCount) out.resize(systematicCount);
    for (int i = 0; i < randomCount; ++i) {
        Mutant m{"random#" + std::to_string(i), base};
        switch (rng.Below(3)) {
            case 0:
                for (uint32_t k = 0, n = 1 + rng.Below(4); k < n; ++k) {
                    const size_t at = rng.Below(static_cast<uint32_t>(base.size()));
                    m.bytes[at] ^= static_cast<uint8_t>(1u << rng.Below(8));
                }
                break;
            case 1: {
                const Field &f = rng.Pick(fields);
                WriteLE(m.bytes, f, static_cast<int64_t>(rng.Next()));
                break;
            }
            default: {
                const Field &f = rng.Pick(fields);
                for (size_t at = f.offset; at < f.offset + 16 && at < m.bytes.size(); ++at)
                    m.bytes[at] = static_cast<uint8_t>(rng.Next());
                break;
            }
        }
        out.push_back(std::move(m));
    }
    return out;
}

// A caller's buffer: `room` bytes the call may write, then guard bytes it must leave alone. The
// room starts filled with `fill` too, so a test can also see what a call wrote.
class Guarded {
  public:
    static constexpr uint8_t kFill = 0xA5;
    static constexpr size_t kGuard = 64;
    explicit Guarded(size_t room, uint8_t fill = kFill) : room_(room), bytes_(room + kGuard, kFill) {
        std::fill(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(room), fill);
    }
    template <typename T = void>
    T *get() {
        return reinterpret_cast<T *>(bytes_.data());
    }
    size_t room() const { return room_; }
    bool GuardIntact() const {
        for (size_t i = room_; i < bytes_.size(); ++i)
            if (bytes_[i] != kFill) return false;
        return true;
    }
    // True if every byte of the room still holds kFill.
    bool Untouched() const {
        for (size_t i = 0; i < room_; ++i)
            if (bytes_[i] != kFill) return false;
        return true;
    }

  private:
    size_t room_;
    std::vector<uint8_t> bytes_;
};

// Fails the test unless result is one of the codes, or (when allowNonNegative) any value >= 0.
inline ::testing::AssertionResult IsOneOf(int result, std::initializer_list<int> codes,
                                          bool allowNonNegative = false) {
    if (allowNonNegative && result >= 0) return ::testing::AssertionSuccess();
    for (int c : codes)
        if (result == c) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "undocumented result " << result;
}

// Counts the allocations that a block of code leaves behind.
class LiveAllocations {
  public:
    LiveAllocations() : start_(VexoTestLiveAllocations()) {}
    int32_t Leaked() const { return VexoTestLiveAllocations() - start_; }

  private:
    int32_t start_;
};

inline std::string ScratchFolder(const std::string &name) {
    const char *d = std::getenv("VEXO_TEST_TMPDIR");
    const std::string dir = std::string(d ? d : "/tmp") + "/" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace robust
