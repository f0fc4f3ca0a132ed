// Test helpers for PackBits: a plain decoder of the standard format, a plain model of packbits'
// decisions and row generators.
#pragma once

#include <stdint.h>

#include <optional>
#include <random>
#include <vector>

namespace rastertest {

using Bytes = std::vector<uint8_t>;

// Standard PackBits decoding; nullopt when a run is cut short or a header is 0x80, which the
// encoders under test must never write.
inline std::optional<Bytes> DecodePackBits(const Bytes &in) {
    Bytes out;
    size_t i = 0;
    while (i < in.size()) {
        const int h = static_cast<int8_t>(in[i++]);
        if (h == -128) return std::nullopt;
        if (h >= 0) {
            if (i + h + 1 > in.size()) return std::nullopt;
            out.insert(out.end(), in.begin() + i, in.begin() + i + h + 1);
            i += h + 1;
        } else {
            if (i >= in.size()) return std::nullopt;
            out.insert(out.end(), static_cast<size_t>(1 - h), in[i++]);
        }
    }
    return out;
}

// packbits' decisions restated run by run, as a plain model for the encoders under test: pairs
// join an open literal, a lone byte opens one, and a pair that would end at a literal's 128th byte
// or straddle it starts the next literal.
inline Bytes ModelEncode(const Bytes &in) {
    Bytes out;
    long header = -1;
    for (size_t i = 0; i < in.size();) {
        const uint8_t c = in[i];
        size_t r = 1;
        while (i + r < in.size() && in[i + r] == c) ++r;
        i += r;
        if (header >= 0 && r == 1) {
            out.push_back(c);
            if (out[header]++ == 126) header = -1;
            continue;
        }
        if (header >= 0 && r == 2) {
            if (out[header] <= 124) {
                out[header] = static_cast<uint8_t>(out[header] + 2);
            } else {
                header = static_cast<long>(out.size());
                out.push_back(1);
            }
            out.insert(out.end(), {c, c});
            continue;
        }
        header = -1;
        for (; r > 128; r -= 128) out.insert(out.end(), {0x81, c});
        if (r == 1) {
            header = static_cast<long>(out.size());
            out.insert(out.end(), {0, c});
        } else {
            out.insert(out.end(), {static_cast<uint8_t>(257 - r), c});
        }
    }
    return out;
}

// A row of runs of distinct neighbouring values, each run's length drawn by runLength(rng).
template <typename RunLength>
Bytes RowOfRuns(std::mt19937 &rng, size_t length, RunLength runLength) {
    Bytes row;
    std::uniform_int_distribution<int> value(0, 255);
    while (row.size() < length) {
        const size_t run = runLength(rng);
        uint8_t v = static_cast<uint8_t>(value(rng));
        if (!row.empty() && v == row.back()) v = static_cast<uint8_t>(v + 1);
        row.insert(row.end(), run, v);
    }
    row.resize(length);
    return row;
}

// Rows with a mix of lone bytes, pairs, triples and long runs: the decisions that differ between
// encoders all occur in them.
inline Bytes MixedRow(std::mt19937 &rng, size_t length) {
    return RowOfRuns(rng, length, [](std::mt19937 &r) {
        const int k = std::uniform_int_distribution<int>(0, 9)(r);
        return k < 5   ? 1
               : k < 8 ? 2
               : k < 9 ? 3
                       : static_cast<size_t>(std::uniform_int_distribution<int>(3, 400)(r));
    });
}

// Lone bytes and pairs with a rare run of three: literals fill up to their limit, and pairs meet
// the limit at every offset.
inline Bytes SinglesAndPairsRow(std::mt19937 &rng, size_t length) {
    return RowOfRuns(rng, length, [](std::mt19937 &r) -> size_t {
        const int k = std::uniform_int_distribution<int>(0, 99)(r);
        return k < 55 ? 1 : k < 99 ? 2 : 3;
    });
}

// Bytes where equal neighbours are rare, as in halftoned photographs.
inline Bytes NoisyRow(std::mt19937 &rng, size_t length) {
    Bytes row(length);
    std::uniform_int_distribution<int> value(0, 255);
    for (auto &b : row) b = static_cast<uint8_t>(value(rng));
    return row;
}

}  // namespace rastertest
