// The PackBits encoder's run decisions, shared by its variants. A variant first marks, for the
// whole line, the bytes that equal the byte after them (the pair bits, built with the variant's
// own instructions). From those bits the first and last byte of every run of three or more are
// marked, a machine word of positions at a time, and Encode goes from one such run to the next:
// the runs are written as repeats, the stretches between them are copied whole into literals. So
// every byte is compared once, in the variant's pass, and afterwards only copied. Everything here
// has internal linkage on purpose: the variants are compiled with different instruction sets, and
// a shared out-of-line copy picked by the linker could carry vector instructions into the
// portable path.
#pragma once

#include <assert.h>
#include <stdint.h>
#include <string.h>

namespace {

constexpr int kMaxLiteral = 128;             // bytes one literal run can hold
constexpr int kMaxRepeat = 128;              // repetitions one repeat run can hold
constexpr uint8_t kLongRepeatHeader = 0x81;  // repeat run of kMaxRepeat bytes
constexpr uint8_t kPairLiteralHeader = 1;    // literal of two bytes
constexpr int kMaxCount = 32767;             // the longest line the 16-bit count allows

// One bit per byte position, in the order of the positions (bit k % kWordBits of word
// k / kWordBits), whatever the byte order: 64 positions a word on x86_64, 32 on the 32-bit targets.
using BitWord = unsigned long;
constexpr int kWordBits = static_cast<int>(8 * sizeof(BitWord));

// Words a line's pair bits take: those of the n positions, then zero words that the scans may read
// past the last position (up to four, for the vector variant's steps of 16 bytes).
constexpr int PairWords(int n) {
    return n / kWordBits + 5;
}
constexpr int kMaxPairWords = PairWords(kMaxCount);

// The words of a line's bits that have bits set, in order, each with the position of its bit 0;
// one more entry, empty, follows the last. Words of a blank stretch take no entry. Made in place
// from all the words (KeepSetWords).
struct SetWords {
    BitWord bits[kMaxPairWords];
    uint16_t base[kMaxPairWords];  // positions are below kMaxCount + kWordBits
};

// Bit k is set where s[k] == s[k + 1]. Bits from n - 1 on are clear (the last byte has no
// neighbour), up to the end of PairWords(n) words.
class PairBits {
public:
    explicit PairBits(const BitWord *words) : word_(words) {}

    bool At(int k) const { return (word_[static_cast<unsigned>(k) / kWordBits] >> (k % kWordBits)) & 1; }

private:
    const BitWord *word_;
};

// The ends of the runs of three or more, from the pair bits (pairs[-1] readable, zero): bit k of
// ends[w], for the words w = 0 to last, set where s[k] is the first byte of such a run (s[k - 1] !=
// s[k] == s[k + 1] == s[k + 2]) or its last (s[k - 2] == s[k - 1] == s[k] != s[k + 1]). These never
// meet: in order they are a run's first byte, its last, the next run's first... A word at a time;
// the vector variant has its own, several words at a time, and may write up to three words past
// `last`.
inline void MarkRunEndsByWord(const BitWord *pairs, unsigned last, BitWord *ends) {
    for (unsigned w = 0; w <= last; ++w) {
        const BitWord *at = pairs + w;
        const BitWord here = at[0], before = at[-1], after = at[1];
        const BitWord back1 = here << 1 | before >> (kWordBits - 1);  // bit k: pair at k - 1
        const BitWord back2 = here << 2 | before >> (kWordBits - 2);
        const BitWord triples = here & (here >> 1 | after << (kWordBits - 1));
        ends[w] = (triples & ~back1) | (~here & back1 & back2);
    }
}

// Turns words 0 to last of ends->bits into the SetWords they make, in place.
inline void KeepSetWords(SetWords *ends, unsigned last) {
    unsigned kept = 0;
    for (unsigned w = 0; w <= last; ++w) {
        // Every word is stored, and kept by counting it only when it has bits: no branch.
        const BitWord bits = ends->bits[w];
        ends->bits[kept] = bits;
        ends->base[kept] = static_cast<uint16_t>(w * kWordBits);
        kept += bits != 0;
    }
    ends->bits[kept] = 0;
    ends->base[kept] = 0;
}

// The positions of a line's set bits, in order, up to a last one that is known to be set.
class BitPositions {
public:
    explicit BitPositions(const SetWords &words) : words_(words), base_(words.base[0]), bits_(words.bits[0]) {}

    int Next() {
        const int k = base_ + __builtin_ctzl(bits_);
        bits_ &= bits_ - 1;
        // A used-up word gives way to the next one without a branch (where the positions lie is
        // not foreseeable, and a branch would be mispredicted about once a word), chosen with
        // masks, as compilers turn a conditional here into a branch.
        const unsigned usedUp = bits_ == 0;
        at_ += usedUp;
        bits_ |= words_.bits[at_] & (BitWord{0} - usedUp);  // bits_ is 0 when it is used up
        base_ ^= (base_ ^ words_.base[at_]) & -static_cast<int>(usedUp);
        return k;
    }

private:
    const SetWords &words_;
    unsigned at_ = 0;  // the word being taken
    int base_;         // its first position
    BitWord bits_;     // its positions not yet taken
};

// Writes the repeat runs of the r (two or more) bytes c, and returns where the output goes on. A
// lone byte left of a long run opens a literal, which *header then points at (else -1).
inline int WriteRepeats(uint8_t *out, int written, uint8_t c, int r, int *header) {
    for (; r > kMaxRepeat; r -= kMaxRepeat) {
        out[written++] = kLongRepeatHeader;
        out[written++] = c;
    }
    *header = r == 1 ? written : -1;
    out[written++] = static_cast<uint8_t>(1 - r);  // r = 1 gives the literal header 0
    out[written++] = c;
    return written;
}

// The encoder's state between the runs: the output and the open literal.
struct Output {
    uint8_t *out;
    uint8_t *room;  // the end of the room the caller provides
    int written;
    int header;     // position of the open literal's header, -1 when none is open
    int held;       // bytes in the open literal
};

// Writes s[a] to s[b - 1], a stretch of lone bytes and pairs (the bytes between two runs of three
// or more), as literals. A pair met with no literal open is a repeat of two; a lone byte opens a
// literal, and from there on lone bytes and pairs join it as they are, so that it is copied whole
// up to 128 bytes. A pair may not end at a literal's 128th byte or straddle it: the literal ends
// one or two bytes short and the pair starts the next one. b is n or the start of a run, so
// neither a pair nor a literal reads past it.
template <typename Copy>
void WriteStretch(Output &o, const PairBits &bits, const uint8_t *s, int n, int a, int b) {
    while (a < b) {
        if (o.header < 0) {
            if (bits.At(a)) {  // a pair, with no literal open
                o.out[o.written++] = 0xFF;
                o.out[o.written++] = s[a];
                a += 2;
                continue;
            }
            o.header = o.written++;  // a lone byte opens a literal
            o.held = 0;
        }
        const int space = kMaxLiteral - o.held;
        if (b - a < space) {  // the rest of the stretch fits: the common case
            Copy::Bytes(o.out + o.written, o.room, s, a, n, b - a);
            o.written += b - a;
            o.held += b - a;
            o.out[o.header] = static_cast<uint8_t>(o.held - 1);
            return;
        }
        const int take = bits.At(a + space - 1)                 ? space - 1   // a pair would straddle the end
                         : space >= 2 && bits.At(a + space - 2) ? space - 2   // a pair would end at byte 128
                                                                : space;
        Copy::Bytes(o.out + o.written, o.room, s, a, n, take);
        o.written += take;
        o.out[o.header] = static_cast<uint8_t>(o.held + take - 1);
        a += take;
        if (take == space) {
            o.header = -1;
            continue;
        }
        o.header = o.written;  // the pair that had no room starts the next literal
        o.out[o.written++] = kPairLiteralHeader;
        o.out[o.written++] = s[a];
        o.out[o.written++] = s[a];
        o.held = 2;
        a += 2;
    }
}

// One pass over the line's runs of three or more, which are written as repeats; the stretches
// between them go out as literals (WriteStretch). Literal bytes are copied by
// Copy::Bytes(to, roomEnd, s, i, n, length). n is 1 to kMaxCount, and `out` has the room
// n + n / 126 + 1 that packbits promises to stay within.
template <typename Copy>
int Encode(uint8_t *out, const uint8_t *s, int n, const PairBits &bits, const SetWords &endWords) {
    assert(n > 0 && n <= kMaxCount);
    Output o{out, out + n + n / 126 + 1, 0, -1, 0};
    BitPositions ends(endWords);
    int next = 0;  // the first byte not yet written
    for (;;) {
        const int first = ends.Next();
        WriteStretch<Copy>(o, bits, s, n, next, first);
        if (first == n) break;
        next = ends.Next() + 1;
        assert(next - first >= 3 && next <= n);
        o.written = WriteRepeats(out, o.written, s[first], next - first, &o.header);  // closes a literal
        o.held = 1;
    }
    // The result is the true byte count: for the longest lines (close to 32767 bytes of literal
    // data) it exceeds the 16-bit range, where a narrowed count would read as a failure.
    return o.written;
}

// The line's pair bits, from Variant::PairWord(p), which gives the kWordBits positions from p on
// and reads kWordBits + 1 bytes: all of PairWords(n) words.
template <typename Variant>
void MarkPairs(const uint8_t *s, int n, BitWord *words) {
    int k = 0, w = 0;
    for (; k + kWordBits + 1 <= n; k += kWordBits) words[w++] = Variant::PairWord(s + k);
    if (k < n) {  // the last bytes, read from a copy so that nothing past the line is read
        uint8_t last[kWordBits + 16] = {};
        memcpy(last, s + k, static_cast<size_t>(n - k));
        words[w++] = Variant::PairWord(last) & ((BitWord{1} << (n - 1 - k)) - 1);
    }
    while (w < PairWords(n)) words[w++] = 0;
}

// packbits on one variant: Variant::PairWord marks the line's pair bits (MarkPairs),
// Variant::MarkRunEnds(pairs, last, ends) the ends of its runs of three or more (as
// MarkRunEndsByWord does), Variant::Bytes copies literals. Only the count's low 16 bits are read;
// a count of 0 or less, or a missing buffer, writes nothing. The bits of the longest line are kept
// on the stack: about 10 KB on every target.
template <typename Variant>
int PackBitsWith(uint8_t *out, const uint8_t *s, int count) {
    const int n = static_cast<int16_t>(count);
    if (n <= 0 || out == nullptr || s == nullptr) return 0;
    BitWord pairWords[1 + kMaxPairWords];
    pairWords[0] = 0;  // the word before the line's first
    BitWord *const pairs = pairWords + 1;
    MarkPairs<Variant>(s, n, pairs);
    // The ends, and bit n, which stands for the first byte of a run after the line: it comes where
    // a first byte is due.
    SetWords ends;
    const unsigned last = static_cast<unsigned>(n) / kWordBits;
    Variant::MarkRunEnds(pairs, last, ends.bits);
    ends.bits[last] |= BitWord{1} << (n % kWordBits);
    KeepSetWords(&ends, last);
    return Encode<Variant>(out, s, n, PairBits(pairs), ends);
}

}  // namespace
