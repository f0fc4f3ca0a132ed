// Files and paths: bounded path joining, buffered streams in four open modes, position and size,
// deletion where a missing file counts as success, and uniquely named temporary files.
#include <errno.h>
#include <stdarg.h>
#include <stdio_ext.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/paths.h"
#include "support/stream_reads.h"
#include "vexo/qxvs.h"

namespace {

// A temporary file's name is the caller's prefix and eight template characters, of which mkstemp
// replaces the last six; the caller's 32-byte name buffer holds the longest prefix, the eight
// characters and the terminator.
constexpr int32_t kTempPrefixMax = 23;
constexpr char kTempTemplate[] = "XXXXXXXX";

// Farthest a read-only stream is moved forward by reading rather than seeking: stdio's usual
// buffer, whose bytes cost a copy each where a seek costs a system call.
constexpr long kSkipByReading = 4096;

// Set in a glibc stream's flags while it reads back bytes pushed with ungetc, when its read
// pointers address that pushback area rather than the buffer of file bytes.
constexpr int kReadingPushback = 0x100;

// True for a read-only stream that reads the file's bytes: no error, and no bytes pushed back
// with ungetc, which a seek must discard and a read would return first.
bool PlainlyReading(FILE *file) {
    if (__fwritable(file) || ferror_unlocked(file)) return false;
#if defined(__GLIBC__)
    if ((file->_flags & kReadingPushback) != 0) return false;
#endif
    return true;
}

// Moves a read-only stream forward to `offset` by reading up to it, when that is a short way on.
// Every seek costs a system call, even one within stdio's buffer (which then stays), and the
// table loaders seek to each value they read; the bytes up to a near target are in the buffer
// already, or come next from the file, so reading over them never reads a byte twice. Update
// streams always seek: switching between reading and writing needs it. A stream at its end, or
// one whose reading comes up short, is left to fseek, which clears the end flag and may go past
// the end. Returns whether the stream is now at `offset`.
bool SkipForward(FILE *file, int32_t offset) {
    if (!PlainlyReading(file) || feof(file)) return false;
    const long here = ftell(file);
    if (here < 0 || offset < here || offset - here > kSkipByReading) return false;
    char scratch[256];
    for (long left = offset - here; left > 0;) {
        const size_t step = left < static_cast<long>(sizeof scratch) ? static_cast<size_t>(left) : sizeof scratch;
        if (fread(scratch, 1, step, file) != step) return false;
        left -= static_cast<long>(step);
    }
    return true;
}

#if defined(__GLIBC__)
// The offset in the file of the first byte of stdio's buffer of a read-only stream that is plainly
// reading, or -1. The stream's own record of the descriptor's offset, which is where its buffer
// ends, answers it as ftell would; only a stream that does not know it yet asks ftell.
long BufferStart(FILE *file) {
    if (!PlainlyReading(file) || file->_IO_read_base == nullptr) return -1;
    const long end = file->_offset >= 0 ? static_cast<long>(file->_offset)
                                        : ftell(file) + (file->_IO_read_end - file->_IO_read_ptr);
    const long start = end - (file->_IO_read_end - file->_IO_read_base);
    return start >= 0 ? start : -1;
}
#endif

// Moves a read-only stream to `offset` when that byte lies in the stretch of the file stdio holds
// in its buffer, by moving the stream's read pointer; as fseek would, it clears the end flag.
// glibc's fseek makes a system call even there, to resync the descriptor, and the table loaders
// seek back to the file's head for every table; the C library's read pointers are public fields
// of its stream. Elsewhere, or when the stream is not plainly reading, returns false and the
// caller seeks. When `length` bytes from there are held too, they are copied into `buffer` as a
// read would, and the stream left after them; otherwise nothing is copied and false returned.
bool MoveWithinBuffer(FILE *file, int32_t offset, void *buffer = nullptr, int32_t length = 0) {
#if defined(__GLIBC__)
    const long start = BufferStart(file);
    if (start < 0 || offset < start) return false;
    const long at = offset - start;
    const long held = file->_IO_read_end - file->_IO_read_base;
    if (at > held || length > held - at) return false;
    clearerr_unlocked(file);
    file->_IO_read_ptr = file->_IO_read_base + at;
    if (length > 0) {
        memcpy(buffer, file->_IO_read_ptr, static_cast<size_t>(length));
        file->_IO_read_ptr += length;
    }
    return true;
#else
    (void)file;
    (void)offset;
    (void)buffer;
    (void)length;
    return false;
#endif
}

}  // namespace

int32_t BuildFilePath(const char *pathDesc, const char *fileName, char *buffer, int32_t bufferSize) {
    if (fileName == nullptr || buffer == nullptr || bufferSize <= 0) return QXVS_BAD_ARGUMENT;
    buffer[0] = 0;
    int32_t count = 0;
    if (pathDesc != nullptr) {
        const int32_t d = QXVSGetLenOfString(pathDesc);
        if (d == 0 || d >= bufferSize) return QXVS_BAD_ARGUMENT;
        QXVSCopyString(pathDesc, buffer);
        count = d;
        if (pathDesc[d - 1] != '/') {
            if (d + 1 >= bufferSize) {
                buffer[0] = 0;
                return QXVS_BAD_ARGUMENT;
            }
            buffer[d] = '/';
            buffer[d + 1] = 0;
            count = d + 1;
        }
    }
    const int32_t n = QXVSGetLenOfString(fileName);
    if (n == 0 || count + n >= bufferSize) {
        buffer[0] = 0;
        return QXVS_BAD_ARGUMENT;
    }
    QXVSCopyString(fileName, buffer + count);
    return count + n;
}

extern "C" {

FILE *QXVSOpenFile(const char *pathDesc, const char *fileName, int16_t mode) {
    char path[kPathRoom];
    if (BuildFilePath(pathDesc, fileName, path, kPathRoom) < 0) return nullptr;
    // mode: stream mode (the last one falls back to creating the file)
    static const char *const kModes[4] = {"rb", "r+b", "w+b", "r+b"};
    if (mode < QXVS_MODE_READ || mode > QXVS_MODE_APPEND) return nullptr;
    FILE *f = fopen(path, kModes[mode]);
    // A read stream is placed at its start explicitly: until a first seek, stdio does not know
    // the stream's position, so every position query asks the kernel and a later seek back
    // cannot be served from the buffer, whose bytes are then read again.
    if (f != nullptr && mode == QXVS_MODE_READ) fseek(f, 0, SEEK_SET);
    if (mode != QXVS_MODE_APPEND) return f;
    if (f == nullptr) f = fopen(path, "w+b");
    if (f == nullptr) return nullptr;
    if (fseek(f, 0, SEEK_END) != 0) {
        fclose(f);
        return nullptr;
    }
    return f;
}

// A null handle is answered with -1, like a failed close.
int QXVSCloseFile(FILE *file) {
    if (file == nullptr) return -1;
    return fclose(file) == 0 ? 0 : -1;
}

}  // extern "C"

int32_t ReadFileAt(FILE *file, int32_t offset, void *buffer, int32_t length) {
    if (file != nullptr && buffer != nullptr && length > 0 && MoveWithinBuffer(file, offset, buffer, length))
        return length;
    if (QXVSSeekFile(file, offset, QXVS_SEEK_START) != 0) return QXVS_FILE_ERROR;
    return QXVSReadFile(file, buffer, length);
}

// The bytes already in stdio's buffer are copied without the call into the C library: the table
// loaders read many short fields.
int32_t ReadFileHere(FILE *file, void *buffer, int32_t length) {
#if defined(__GLIBC__)
    if (file != nullptr && buffer != nullptr && length > 0 && PlainlyReading(file) &&
        file->_IO_read_end - file->_IO_read_ptr >= length) {
        memcpy(buffer, file->_IO_read_ptr, static_cast<size_t>(length));
        file->_IO_read_ptr += length;
        return length;
    }
#endif
    return QXVSReadFile(file, buffer, length);
}

extern "C" {

int32_t QXVSReadFile(FILE *file, void *buffer, int32_t length) {
    if (length < 0) return QXVS_FILE_ERROR;
    if (length == 0) return 0;
    if (file == nullptr || buffer == nullptr) return QXVS_FILE_ERROR;
    return static_cast<int32_t>(fread(buffer, 1, static_cast<size_t>(length), file));
}

int32_t QXVSWriteFile(FILE *file, const void *data, int32_t length) {
    if (length < 0) return QXVS_FILE_ERROR;
    if (length == 0) return 0;
    if (file == nullptr || data == nullptr) return QXVS_FILE_ERROR;
    return static_cast<int32_t>(fwrite(data, 1, static_cast<size_t>(length), file));
}

int QXVSSeekFile(FILE *file, int32_t offset, int origin) {
    // origin: QXVS_SEEK_START, QXVS_SEEK_CURRENT, QXVS_SEEK_END
    static const int kOrigins[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (file == nullptr || origin < QXVS_SEEK_START || origin > QXVS_SEEK_END) return QXVS_FILE_ERROR;
    if (origin == QXVS_SEEK_START && (MoveWithinBuffer(file, offset) || SkipForward(file, offset))) return 0;
    return fseek(file, offset, kOrigins[origin]) == 0 ? 0 : QXVS_FILE_ERROR;
}

int32_t QXVSGetPosOfFile(FILE *file) {
    if (file == nullptr) return QXVS_FILE_ERROR;
    const long pos = ftell(file);
    if (pos < 0 || pos > INT32_MAX) return QXVS_FILE_ERROR;
    return static_cast<int32_t>(pos);
}

int32_t QXVSGetSizeOfFile(FILE *file) {
    if (file == nullptr) return -1;
    // A read-only stream has no output pending, so its descriptor's size is the stream's. Asking
    // the descriptor leaves stdio's buffer alone, where a seek to the end and back would drop it
    // and make the next read fetch the same bytes from the file again.
    struct stat st;
    if (!__fwritable(file) && fileno(file) >= 0 && fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode))
        return st.st_size > INT32_MAX ? -1 : static_cast<int32_t>(st.st_size);
    const long here = ftell(file);
    fseek(file, 0, SEEK_END);
    const long size = ftell(file);
    if (here >= 0) fseek(file, here, SEEK_SET);
    if (size < 0 || size > INT32_MAX) return -1;
    return static_cast<int32_t>(size);
}

// A null descriptor occupies nothing.
int32_t QXVSGetPathDescSize(const char *pathDesc) {
    if (pathDesc == nullptr) return 0;
    return QXVSGetLenOfString(pathDesc) + 1;
}

int QXVSDeleteFile(const char *pathDesc, const char *fileName) {
    char path[kPathRoom];
    if (BuildFilePath(pathDesc, fileName, path, kPathRoom) < 0) return QXVS_BAD_ARGUMENT;
    if (remove(path) == 0 || errno == ENOENT) return 0;
    return QXVS_FILE_ERROR;
}

FILE *QXVSOpenTempFile(const char *pathDesc, char *nameBuffer, int16_t mode) {
    if (nameBuffer == nullptr || mode != QXVS_MODE_CREATE) return nullptr;
    if (pathDesc != nullptr && pathDesc[0] == 0) return nullptr;
    const int32_t prefixLength = QXVSGetLenOfString(nameBuffer);
    if (prefixLength > kTempPrefixMax) return nullptr;
    char path[kPathRoom];
    const int32_t joined = BuildFilePath(pathDesc, nameBuffer, path, kTempPrefixRoom);
    if (joined < 1 || joined > kTempPrefixRoom - 1) return nullptr;
    QXVSCopyString(kTempTemplate, path + joined);
    const int fd = mkstemp(path);
    if (fd < 0) return nullptr;
    FILE *f = fdopen(fd, "w+b");
    if (f == nullptr) {
        close(fd);
        return nullptr;
    }
    QXVSCopyString(path + joined, nameBuffer + prefixLength);
    return f;
}

int QXVSWriteFileAsString(FILE *file, const char *format, ...) {
    if (file == nullptr || format == nullptr) return QXVS_FILE_ERROR;
    va_list args;
    va_start(args, format);
    const int written = vfprintf(file, format, args);
    va_end(args);
    return written;
}

}  // extern "C"
