// The PackBits encoder's run decisions, shared by its scan variants: each variant's file includes
// this and instantiates Encode with its own byte scans. Everything here has internal linkage on
// purpose: the variants are compiled with different instruction sets, and a shared out-of-line
// copy picked by the linker could carry vector instructions into the portable path.
#pragma once

#include <stdint.h>

namespace {

constexpr int kMaxLiteral = 128;             // bytes one literal run can hold
constexpr int kMaxRepeat = 128;              // repetitions one repeat run can hold
constexpr uint8_t kLongRepeatHeader = 0x81;  // repeat run of kMaxRepeat bytes
constexpr uint8_t kPairLiteralHeader = 1;    // literal of two bytes

inline bool TripleAt(const uint8_t *s, int k, int n) {
    return k + 2 < n && s[k] == s[k + 1] && s[k + 1] == s[k + 2];
}

// First t in [from, limit) at which a run of three starts (s[i + t] == s[i + t + 1] == s[i + t + 2]),
// or limit; byte by byte.
inline int FindTripleBytewise(const uint8_t *s, int i, int n, int from, int limit) {
    for (int t = from; t < limit; ++t) {
        if (TripleAt(s, i + t, n)) return t;
    }
    return limit;
}

// How many bytes from s[i] on join the open literal that has `room` bytes left. Lone bytes and
// pairs join; a run of three or more closes the literal (`triple`: where the first one starts, or
// the smaller of room and the bytes left). A pair may not end at the literal's 128th byte or
// straddle it: a pair arriving at 126 or 127 bytes starts the next literal instead.
// s[i] starts a run, so a pair found at the literal's end is a whole run of two.
inline int CutLiteral(const uint8_t *s, int i, int n, int room, int triple) {
    const int limit = room < n - i ? room : n - i;
    if (triple < limit) return triple;
    if (limit < room) return limit;                          // the source ends inside the literal's room
    const int p = i + room;                                  // first byte beyond a full literal
    if (p < n && s[p - 1] == s[p]) return room - 1;          // a pair would straddle the end
    if (room >= 2 && s[p - 2] == s[p - 1]) return room - 2;  // a pair would end at byte 128
    return room;
}

// One pass over the source, run by run. The only state is the open literal: where its header
// lies and how many bytes it holds. While a literal is open, lone bytes and pairs are stored in
// it as they are, so the scans copy whole stretches up to the next run of three or the end of
// the literal's room.
template <typename Scan>
int Encode(uint8_t *out, const uint8_t *s, int count) {
    const int n = static_cast<int16_t>(count);
    if (n <= 0 || out == nullptr || s == nullptr) return 0;
    // The room the caller must provide: a scan may store whole blocks of a literal up to here.
    uint8_t *const room = out + n + n / 126 + 1;
    int written = 0;
    int header = -1;  // position of the open literal's header, -1 when none is open
    int held = 0;     // bytes in the open literal
    int i = 0;
    while (i < n) {
        if (header < 0) {
            bool open = false;
            const int taken = Scan::WholeLiteral(s, i, n, out + written + 1, room, &open);
            if (taken > 0) {
                out[written] = static_cast<uint8_t>(taken - 1);
                if (open) {
                    header = written;
                    held = taken;
                }
                written += taken + 1;
                i += taken;
                continue;
            }
        } else {
            const int joined = Scan::CopyLiteral(s, i, n, out + written, room, kMaxLiteral - held);
            if (joined > 0) {
                written += joined;
                i += joined;
                held += joined;
                out[header] = static_cast<uint8_t>(held - 1);
                if (held == kMaxLiteral) header = -1;
                continue;
            }
        }
        const uint8_t c = s[i];
        const int end = i + 1 < n && s[i + 1] == c ? Scan::RunEnd(s, i, n) : i + 1;
        int r = end - i;
        i = end;
        if (header >= 0) {
            if (r == 2) {  // the open literal is too full for the pair: it starts the next one
                header = written;
                held = 2;
                out[written++] = kPairLiteralHeader;
                out[written++] = c;
                out[written++] = c;
                continue;
            }
            header = -1;  // a run of three or more closes the literal
        }
        for (; r > kMaxRepeat; r -= kMaxRepeat) {
            out[written++] = kLongRepeatHeader;
            out[written++] = c;
        }
        if (r == 1) {  // a lone byte opens a literal
            header = written;
            held = 1;
            out[written++] = 0;
            out[written++] = c;
        } else {
            out[written++] = static_cast<uint8_t>(1 - r);
            out[written++] = c;
        }
    }
    // The result is the true byte count: for the longest lines (close to 32767 bytes of literal
    // data) it exceeds the 16-bit range, where a narrowed count would read as a failure.
    return written;
}


}  // namespace
