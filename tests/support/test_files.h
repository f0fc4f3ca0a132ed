// Scratch files for the support module's tests: the test's own folder, and table files written
// there from the table-file writer and opened for reading.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "modelkit/table_file.h"
#include "support/alloc_hook.h"
#include "vexo/qxvs.h"

namespace vexo::testing {

inline std::string TempDir() {
    const char *d = std::getenv("VEXO_TEST_TMPDIR");
    return d != nullptr ? d : "/tmp";
}

inline bool FileExists(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    fclose(f);
    return true;
}

// Writes bytes (or a table file) into the scratch folder and opens it with QXVSOpenFile for
// reading; the stream is closed when the object goes.
class OpenedFile {
  public:
    explicit OpenedFile(const modelkit::Bytes &bytes, const std::string &name = "t.tbl") {
        if (!modelkit::WriteFileAtomically(TempDir() + "/" + name, bytes)) return;
        file_ = QXVSOpenFile(TempDir().c_str(), name.c_str(), QXVS_MODE_READ);
    }
    explicit OpenedFile(const modelkit::TableFile &tf, const std::string &name = "t.tbl")
        : OpenedFile(modelkit::BuildTableFile(tf), name) {}
    ~OpenedFile() {
        if (file_ != nullptr) QXVSCloseFile(file_);
    }
    OpenedFile(const OpenedFile &) = delete;
    OpenedFile &operator=(const OpenedFile &) = delete;
    FILE *get() const { return file_; }

  private:
    FILE *file_ = nullptr;
};

// Makes every allocation after the first `allowed` fail while it lives.
class FailAllocationsAfter {
  public:
    explicit FailAllocationsAfter(int32_t allowed) { VexoTestFailAllocationsAfter(allowed); }
    ~FailAllocationsAfter() { VexoTestFailAllocationsAfter(-1); }
    FailAllocationsAfter(const FailAllocationsAfter &) = delete;
    FailAllocationsAfter &operator=(const FailAllocationsAfter &) = delete;
};

}  // namespace vexo::testing
