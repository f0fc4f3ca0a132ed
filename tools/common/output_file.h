// Output files that appear whole or not at all: bytes go to a temporary file beside the target,
// which is renamed onto the target only when the writer commits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vexo::tools {

class AtomicFile {
  public:
    AtomicFile() = default;
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;
    ~AtomicFile();  // removes the temporary file unless committed

    // Creates the temporary file. Returns false with `error` set.
    bool Open(const std::string &path, std::string *error);
    bool Write(const void *data, size_t length, std::string *error);
    // Flushes, closes and renames onto the target.
    bool Commit(std::string *error);
    // Removes the temporary file (also done by the destructor).
    void Discard();

  private:
    std::string path_;
    std::string tempPath_;
    FILE *file_ = nullptr;
};

// Writes a whole file atomically. Returns false with `error` set.
bool WriteFileAtomic(const std::string &path, const std::vector<uint8_t> &bytes, std::string *error);

// Reads a whole file. Returns false with `error` set.
bool ReadFileBytes(const std::string &path, std::vector<uint8_t> *bytes, std::string *error);

}  // namespace vexo::tools
