// Hand-made printer streams for vexo-decode's tests: command frames, and files in the scratch
// folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/vexo-print/run_tool.h"
#include "tools/common/output_file.h"

namespace vexo::testing {

using Bytes = std::vector<uint8_t>;

// ESC ( letter, the parameter length low byte first, the parameters.
inline Bytes Frame(char letter, const Bytes &parameters) {
    Bytes b = {0x1b, '(', static_cast<uint8_t>(letter), static_cast<uint8_t>(parameters.size()),
               static_cast<uint8_t>(parameters.size() >> 8)};
    b.insert(b.end(), parameters.begin(), parameters.end());
    return b;
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes &p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

// Writes `bytes` as `name` in the scratch folder and answers its path.
inline std::string Write(const std::string &name, const Bytes &bytes) {
    const std::string path = Scratch() + "/" + name;
    std::string error;
    EXPECT_TRUE(vexo::tools::WriteOutputFile(path, bytes, &error)) << error;
    return path;
}

}  // namespace vexo::testing
