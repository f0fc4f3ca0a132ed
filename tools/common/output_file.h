// Output files of the tools. What a path names decides how it is written:
//   - a regular file or a path that does not exist yet: through a temporary file in the same folder,
//     renamed onto the path when the writer commits, so the file appears whole or not at all;
//   - a symbolic link: followed, and what it leads to written by these rules (a file the link
//     names is replaced in the link target's folder; the link itself stays);
//   - a character device, FIFO or socket, or "-" (standard output): written directly, in order,
//     as the bytes come, with no temporary file and no rename;
//   - a directory or a block device: refused.
// Bytes are written as they come (through a small buffer), so a long job streams rather than
// piling up in memory. In a tool that asks for it (CleanUpOnSignals), SIGINT, SIGTERM, SIGHUP and
// SIGPIPE remove every temporary file still open and end the process with status 128 + the
// signal's number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vexo::tools {

// Makes SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the temporary files of every OutputFile and end
// the process with 128 + the signal. For command-line tools (RunMain does it); a server that
// writes files keeps its own signal handling.
void CleanUpOnSignals();

class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    ~OutputFile();  // discards what was not committed

    // Opens `path` ("-" for standard output). Returns false with `error` set.
    bool Open(const std::string &path, std::string *error);
    bool Write(const void *data, size_t length, std::string *error);
    // Writes out what is buffered and, for a replaced file, renames it onto its path.
    bool Commit(std::string *error);
    // Removes the temporary file; a direct output is closed as it is (what was sent is sent).
    void Discard();

    bool direct() const { return direct_; }
    bool open() const { return fd_ >= 0; }
    // The path that is replaced, after following symbolic links.
    const std::string &target() const { return target_; }

  private:
    bool Flush(std::string *error);

    std::string path_;    // as the caller named it, for messages
    std::string target_;  // what is replaced or written
    std::string tempPath_;
    int fd_ = -1;
    bool direct_ = false;
    bool ownsFd_ = false;  // false for standard output
    int slot_ = -1;        // the signal handler's record of the temporary file
    std::vector<uint8_t> buffer_;
};

// Writes a whole file by the rules above. Returns false with `error` set.
bool WriteOutputFile(const std::string &path, const std::vector<uint8_t> &bytes, std::string *error);

// Reads a whole file. Returns false with `error` set.
bool ReadFileBytes(const std::string &path, std::vector<uint8_t> *bytes, std::string *error);

}  // namespace vexo::tools
