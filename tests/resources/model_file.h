// Test helper: writes a table file built with modelkit into the test scratch folder and keeps it
// open for reading; also a zeroed query vector.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "modelkit/resource_table.h"
#include "modelkit/table_file.h"
#include "vexo/qxvs.h"

namespace vexo::testing {

using Query = std::array<int16_t, 200>;

inline std::string ScratchDir() {
    const char *d = std::getenv("VEXO_TEST_TMPDIR");
    return d ? d : "/tmp";
}

class ModelFile {
  public:
    explicit ModelFile(const modelkit::TableFile &tf, const std::string &name = "model.dat") : name_(name) {
        EXPECT_TRUE(modelkit::WriteFileAtomically(ScratchDir() + "/" + name, modelkit::BuildTableFile(tf)));
        file_ = QXVSOpenFile(ScratchDir().c_str(), name.c_str(), QXVS_MODE_READ);
        EXPECT_NE(file_, nullptr);
    }
    ~ModelFile() {
        if (file_) QXVSCloseFile(file_);
    }
    ModelFile(const ModelFile &) = delete;
    ModelFile &operator=(const ModelFile &) = delete;
    FILE *get() const { return file_; }
    const std::string &name() const { return name_; }

  private:
    std::string name_;
    FILE *file_ = nullptr;
};

}  // namespace vexo::testing
