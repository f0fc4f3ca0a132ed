// Atomic output files: a temporary file in the target's folder, renamed when complete.
#include "output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vexo::tools {

namespace {

std::string Describe(const std::string &what, const std::string &path) {
    return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

AtomicFile::~AtomicFile() {
    Discard();
}

bool AtomicFile::Open(const std::string &path, std::string *error) {
    Discard();
    path_ = path;
    std::string pattern = path + ".tmp-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        *error = Describe("cannot create", path);
        return false;
    }
    tempPath_ = name.data();
    // mkstemp makes the file private; give it the permissions an ordinary new file would get.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        *error = Describe("cannot open", tempPath_);
        close(fd);
        Discard();
        return false;
    }
    return true;
}

bool AtomicFile::Write(const void *data, size_t length, std::string *error) {
    if (file_ == nullptr) {
        *error = "output file is not open";
        return false;
    }
    if (length != 0 && std::fwrite(data, 1, length, file_) != length) {
        *error = Describe("cannot write", path_);
        return false;
    }
    return true;
}

bool AtomicFile::Commit(std::string *error) {
    if (file_ == nullptr) {
        *error = "output file is not open";
        return false;
    }
    const bool flushed = std::fflush(file_) == 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!flushed || !closed) {
        *error = Describe("cannot write", path_);
        Discard();
        return false;
    }
    if (std::rename(tempPath_.c_str(), path_.c_str()) != 0) {
        *error = Describe("cannot rename onto", path_);
        Discard();
        return false;
    }
    tempPath_.clear();
    return true;
}

void AtomicFile::Discard() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!tempPath_.empty()) {
        std::remove(tempPath_.c_str());
        tempPath_.clear();
    }
}

bool WriteFileAtomic(const std::string &path, const std::vector<uint8_t> &bytes, std::string *error) {
    AtomicFile file;
    return file.Open(path, error) && file.Write(bytes.data(), bytes.size(), error) && file.Commit(error);
}

bool ReadFileBytes(const std::string &path, std::vector<uint8_t> *bytes, std::string *error) {
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = Describe("cannot open", path);
        return false;
    }
    bytes->clear();
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        *error = Describe("cannot read", path);
        return false;
    }
    return true;
}

}  // namespace vexo::tools
