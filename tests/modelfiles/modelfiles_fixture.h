// Model-level files for the tests, written into a scratch folder of their own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "modelkit/model_files.h"
#include "modelkit/table_file.h"
#include "support/alloc_hook.h"
#include "vexo/qxsptsrc.h"

namespace mftest {

using namespace vexo::modelkit;

// A folder below the test scratch folder; each test uses its own so files do not leak between them.
inline std::string Folder(const std::string &name) {
    const char *d = std::getenv("VEXO_TEST_TMPDIR");
    const std::string dir = std::string(d ? d : "/tmp") + "/" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline void WriteTables(const std::string &dir, const std::string &name, const TableFile &tf) {
    ASSERT_TRUE(WriteFileAtomically(dir + "/" + name, BuildTableFile(tf)));
}

inline void WriteText(const std::string &dir, const std::string &name, const std::string &text) {
    ASSERT_TRUE(WriteFileAtomically(dir + "/" + name, Bytes(text.begin(), text.end())));
}

// A model data file that carries only a version text.
inline void WriteVersioned(const std::string &dir, const std::string &name, const std::string &version) {
    TableFile tf;
    tf.versionText = version;
    tf.Add(8, 1000, {1, 0, 0, 0});
    WriteTables(dir, name, tf);
}

}  // namespace mftest
