// PackBits encoders for the printer's raster lines: packbits, whose run decisions are sequential
// (pairs join an open literal, a lone byte after a repeat opens one), and LeftPack for blank runs.
// The stretches between runs are found with vector compares where the target has them; the run
// decisions, and so the output bytes, are the same on every path.
#include <string.h>

#include "raster/packbits_internal.h"
#include "vexo/qxraster.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kMaxLiteral = 128;             // bytes one literal run can hold
constexpr int kMaxRepeat = 128;              // repetitions one repeat run can hold
constexpr uint8_t kFullLiteralHeader = 127;  // header of a literal holding kMaxLiteral bytes
constexpr uint8_t kPairJoinLimit = 124;      // a pair joins an open literal up to this header
constexpr uint8_t kLongRepeatHeader = 0x81;  // repeat run of kMaxRepeat bytes
constexpr uint8_t kPairLiteralHeader = 1;    // literal of two bytes

// Byte scans done eight bytes at a time in a 64-bit word. A word only tells whether the eight
// bytes hold the sought property; the position is then found byte by byte, so the scans do not
// depend on the host's byte order.
struct WordScan {
    static uint64_t Load(const uint8_t *p) {
        uint64_t w;
        memcpy(&w, p, sizeof w);
        return w;
    }
    static bool HasZeroByte(uint64_t x) {
        constexpr uint64_t kLow = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
        return ((x - kLow) & ~x & kHigh) != 0;
    }

    // First k in [i, n - 1) with s[k] == s[k + 1], or n.
    static int FindPair(const uint8_t *s, int i, int n) {
        int k = i;
        while (k + 9 <= n && !HasZeroByte(Load(s + k) ^ Load(s + k + 1))) k += 8;
        for (; k + 1 < n; ++k) {
            if (s[k] == s[k + 1]) return k;
        }
        return n;
    }

    // First k > i with s[k] != s[i], or n.
    static int RunEnd(const uint8_t *s, int i, int n) {
        const uint64_t c = 0x0101010101010101ull * s[i];
        int k = i + 1;
        while (k + 8 <= n && Load(s + k) == c) k += 8;
        while (k < n && s[k] == s[i]) ++k;
        return k;
    }
};

#if defined(__SSE2__)
struct VectorScan {
    static __m128i Load(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

    static int FindPair(const uint8_t *s, int i, int n) {
        int k = i;
        for (; k + 17 <= n; k += 16) {
            const int equal = _mm_movemask_epi8(_mm_cmpeq_epi8(Load(s + k), Load(s + k + 1)));
            if (equal != 0) return k + __builtin_ctz(static_cast<unsigned>(equal));
        }
        return WordScan::FindPair(s, k, n);
    }

    static int RunEnd(const uint8_t *s, int i, int n) {
        const __m128i c = _mm_set1_epi8(static_cast<char>(s[i]));
        int k = i + 1;
        for (; k + 16 <= n; k += 16) {
            const int differ = _mm_movemask_epi8(_mm_cmpeq_epi8(Load(s + k), c)) ^ 0xFFFF;
            if (differ != 0) return k + __builtin_ctz(static_cast<unsigned>(differ));
        }
        while (k < n && s[k] == s[i]) ++k;
        return k;
    }
};
using FastScan = VectorScan;
#else
using FastScan = WordScan;
#endif

// The encoder's output and its one piece of state: where the open literal's header lies.
class RunWriter {
  public:
    explicit RunWriter(uint8_t *destination) : out_(destination) {}

    int Written() const { return written_; }

    // `length` bytes each of which is a run of one.
    void AppendSingles(const uint8_t *p, int length) {
        while (length > 0) {
            if (header_ < 0) {
                OpenLiteral(0);
                Put(*p++);
                --length;
                continue;
            }
            const int room = kMaxLiteral - (out_[header_] + 1);
            const int take = length < room ? length : room;
            memcpy(out_ + written_, p, static_cast<size_t>(take));
            written_ += take;
            p += take;
            length -= take;
            out_[header_] = static_cast<uint8_t>(out_[header_] + take);
            if (out_[header_] == kFullLiteralHeader) header_ = -1;
        }
    }

    // A run of `count` (at least 2) bytes c.
    void AppendRun(uint8_t c, int count) {
        if (header_ >= 0) {
            if (count == 2) {
                AppendPairToLiteral(c);
                return;
            }
            header_ = -1;
        }
        for (; count > kMaxRepeat; count -= kMaxRepeat) {
            Put(kLongRepeatHeader);
            Put(c);
        }
        if (count == 1) {
            OpenLiteral(0);
            Put(c);
        } else {
            Put(static_cast<uint8_t>(1 - count));
            Put(c);
        }
    }

  private:
    // Inside an open literal a pair is stored literally; a literal too full for it is left at 126
    // or 127 bytes and the pair starts the next one.
    void AppendPairToLiteral(uint8_t c) {
        if (out_[header_] <= kPairJoinLimit) {
            out_[header_] = static_cast<uint8_t>(out_[header_] + 2);
        } else {
            OpenLiteral(kPairLiteralHeader);
        }
        Put(c);
        Put(c);
    }

    void OpenLiteral(uint8_t header) {
        header_ = written_;
        Put(header);
    }

    void Put(uint8_t b) { out_[written_++] = b; }

    uint8_t *out_;
    int written_ = 0;
    int header_ = -1;  // position of the open literal's header, -1 when none is open
};

template <typename Scan>
int Encode(uint8_t *destination, const uint8_t *source, int count) {
    const int n = static_cast<int16_t>(count);
    if (n <= 0 || destination == nullptr || source == nullptr) return 0;
    RunWriter writer(destination);
    int i = 0;
    while (i < n) {
        // Every byte before the next pair is a run of one; the pair starts a run of two or more.
        const int pair = Scan::FindPair(source, i, n);
        if (pair > i) {
            writer.AppendSingles(source + i, pair - i);
            i = pair;
            continue;
        }
        const int end = Scan::RunEnd(source, i, n);
        writer.AppendRun(source[i], end - i);
        i = end;
    }
    // The result is the true byte count: for the longest lines (close to 32767 bytes of literal
    // data) it exceeds the 16-bit range, where a narrowed count would read as a failure.
    return writer.Written();
}

}  // namespace

namespace vexo::raster {

int PackBitsPortable(uint8_t *destination, const uint8_t *source, int count) {
    return Encode<WordScan>(destination, source, count);
}

}  // namespace vexo::raster

extern "C" {

int packbits(uint8_t *destination, const uint8_t *source, int count) {
    return Encode<FastScan>(destination, source, count);
}

// Blank runs are written without reading any data. A count of 0 or less writes nothing.
int LeftPack(uint8_t *destination, int count) {
    int n = static_cast<int16_t>(count);
    if (n <= 0 || destination == nullptr) return 0;
    int written = 0;
    for (; n > kMaxRepeat; n -= kMaxRepeat) {
        destination[written++] = kLongRepeatHeader;
        destination[written++] = 0;
    }
    destination[written++] = static_cast<uint8_t>(1 - n);  // n = 1 gives the literal header 0
    destination[written++] = 0;
    return written;
}

}  // extern "C"
