// Table-file writer and reader (see table_file.h for the layout).
#include "modelkit/table_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <stdexcept>

namespace vexo::modelkit {

// Builds and reads table files, whose head slots, version block, tag lists and records are linked
// by byte offsets. BuildTableFile writes placeholders and patches them as positions become known,
// so its order of steps matters. ParseTableFile follows those offsets back for the tags it is
// given, which FindTags can supply. Both sides share the entries vector: Add and AddMissing append
// to it, and the references they return may dangle after the next append. Separate helpers move
// whole files between memory and disk.
TableEntry &TableFile::Add(int32_t tag, int32_t tableID, Bytes contents) {
    entries.push_back(TableEntry{tag, tableID, std::move(contents), std::nullopt, std::nullopt});
    return entries.back();
}

TableEntry &TableFile::AddMissing(int32_t tag, int32_t tableID) {
    TableEntry &e = Add(tag, tableID, {});
    // A set recordOffset makes the writer store that number and write no record for the entry.
    e.recordOffset = -1;
    return e;
}

const TableEntry *TableFile::Find(int32_t tag, int32_t tableID) const {
    // Entries with a forced offset are passed over, since they have no record of their own. Of
    // duplicates, the first added wins.
    for (const TableEntry &e : entries)
        if (e.tag == tag && e.tableID == tableID && !e.recordOffset) return &e;
    return nullptr;
}

Bytes BuildTableFile(const TableFile &file) {
    // Tags with a list of their own, and every tag that needs a slot in the head.
    std::set<int32_t> tags(file.emptyTags.begin(), file.emptyTags.end());
    for (const TableEntry &e : file.entries) tags.insert(e.tag);
    std::set<int32_t> slots = tags;
    // A tag found only in listPositions gets a slot but no list, so these go into slots and not
    // into tags.
    for (const auto &[t, position] : file.listPositions) slots.insert(t);
    for (int32_t t : slots)
        if (t < 8 || t % 4 != 0) throw std::invalid_argument("tag " + std::to_string(t) + " is not a slot");

    // The head ends just after the highest slot: tags 8 and 20 give 24 bytes, with the slots at 12
    // and 16 left zero. Without tags, only the two fixed words remain.
    const int32_t headSize = slots.empty() ? 8 : *slots.rbegin() + 4;
    ByteWriter w;
    w.Zeros(static_cast<size_t>(headSize));

    if (file.hasVersionBlock) {
        // The slot at offset 4 holds A; the block itself starts at A + 4.
        w.PatchI32(4, static_cast<int64_t>(w.Size()) - 4);
        w.I32(static_cast<int64_t>(file.versionText.size())).Raw(file.versionText);
    }

    // Tag lists, remembering where each entry's record offset goes.
    std::vector<size_t> offsetSlots(file.entries.size());
    for (int32_t t : tags) {
        // Must come before the count is written, while the writer's size is still the start of
        // this list.
        w.PatchI32(static_cast<size_t>(t), static_cast<int64_t>(w.Size()));
        int32_t n = 0;
        for (const TableEntry &e : file.entries) n += e.tag == t;
        auto forced = file.listCounts.find(t);
        // A forced count changes only this number; the tag's entries are all written regardless.
        w.I32(forced != file.listCounts.end() ? forced->second : n);
        for (size_t i = 0; i < file.entries.size(); ++i) {
            const TableEntry &e = file.entries[i];
            if (e.tag != t) continue;
            w.I32(e.tag).I32(e.tableID);
            // Indexed by the entry's place in the vector, not in its list, so the record pass
            // below can find the slot in whatever order the tags were added.
            offsetSlots[i] = w.Size();
            w.I32(0);
        }
    }

    // Runs after the lists are written, so a forced position replaces the real one.
    for (const auto &[t, position] : file.listPositions) w.PatchI32(static_cast<size_t>(t), position);

    for (size_t i = 0; i < file.entries.size(); ++i) {
        const TableEntry &e = file.entries[i];
        if (e.recordOffset) {
            w.PatchI32(offsetSlots[i], *e.recordOffset);
            continue;
        }
        // The offset names the record's length word; the contents begin four bytes later.
        w.PatchI32(offsetSlots[i], static_cast<int64_t>(w.Size()));
        w.I32(e.length ? *e.length : static_cast<int64_t>(e.contents.size())).Raw(e.contents);
    }
    return w.Take();
}

namespace {

// The 64-bit offset keeps offset + 4 from wrapping when a file holds a value near the int32
// maximum.
int32_t At(const Bytes &b, int64_t offset) {
    if (offset < 0 || offset + 4 > static_cast<int64_t>(b.size()))
        throw std::runtime_error("offset " + std::to_string(offset) + " is past the end of the file");
    ByteReader r(b, static_cast<size_t>(offset));
    return r.I32();
}

}  // namespace

TableFile ParseTableFile(const Bytes &bytes, const std::vector<int32_t> &tags) {
    TableFile file;
    const int32_t a = At(bytes, 4);
    if (a > 0 || (a == 0 && bytes.size() >= 12)) {
        const int32_t n = At(bytes, static_cast<int64_t>(a) + 4);
        // The stored value is 4 less than the block's position, so the length lies at a + 4 and
        // the text at a + 8.
        const int64_t start = static_cast<int64_t>(a) + 8;
        if (n < 0 || start + n > static_cast<int64_t>(bytes.size()))
            throw std::runtime_error("version block runs past the end of the file");
        file.versionText.assign(bytes.begin() + start, bytes.begin() + start + n);
    } else {
        file.hasVersionBlock = false;
    }
    for (int32_t t : tags) {
        const int32_t p = At(bytes, t);
        const int32_t n = At(bytes, p);
        // Each list entry takes 12 bytes (tag, ID, offset): a list at 100 with 3 entries needs a
        // file of at least 100 + 4 + 36 = 140 bytes. A count of 0 is an error here, so a list made
        // through emptyTags does not parse.
        if (n <= 0 || static_cast<int64_t>(p) + 4 + 12LL * n > static_cast<int64_t>(bytes.size()))
            throw std::runtime_error("tag " + std::to_string(t) + " has a bad list count");
        for (int32_t i = 0; i < n; ++i) {
            const int64_t base = static_cast<int64_t>(p) + 4 + 12LL * i;
            const int32_t tag = At(bytes, base), id = At(bytes, base + 4), r = At(bytes, base + 8);
            if (r < 0) {
                // The negative value itself is kept, not just -1, so that rebuilding writes the
                // same number.
                file.AddMissing(tag, id).recordOffset = r;
                continue;
            }
            const int32_t len = At(bytes, r);
            if (len <= 0 || static_cast<int64_t>(r) + 4 + len > static_cast<int64_t>(bytes.size()))
                throw std::runtime_error("table " + std::to_string(id) + " of tag " + std::to_string(t) +
                                         " has a bad record length");
            file.Add(tag, id, Bytes(bytes.begin() + r + 4, bytes.begin() + r + 4 + len));
        }
    }
    return file;
}

std::vector<int32_t> FindTags(const Bytes &bytes) {
    std::vector<int32_t> tags;
    if (bytes.size() < 12) return tags;
    // The head's length is not stored, so the bound starts at the file's end and shrinks to the
    // version block and to each list position found.
    int64_t headEnd = static_cast<int64_t>(bytes.size());
    const int32_t a = At(bytes, 4);
    if (a >= 4) headEnd = std::min<int64_t>(headEnd, static_cast<int64_t>(a) + 4);
    for (int64_t slot = 8; slot + 4 <= headEnd; slot += 4) {
        const int32_t p = At(bytes, slot);
        // A list cannot start before its own slot ends; this also passes over unused slots, which
        // hold zero.
        if (p < slot + 4 || static_cast<int64_t>(p) + 4 > static_cast<int64_t>(bytes.size())) continue;
        // Narrowed before the count is looked at, so even a list that is then skipped limits the
        // scan.
        headEnd = std::min<int64_t>(headEnd, p);
        const int32_t n = At(bytes, p);
        if (n <= 0 || static_cast<int64_t>(p) + 4 + 12LL * n > static_cast<int64_t>(bytes.size())) continue;
        // List entries repeat their tag, so a first entry with another tag means the slot's number
        // was not a list position.
        if (At(bytes, static_cast<int64_t>(p) + 4) != slot) continue;
        tags.push_back(static_cast<int32_t>(slot));
    }
    return tags;
}

bool WriteFileAtomically(const std::string &path, const Bytes &bytes) {
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string tmpl = dir + "/.vexo-XXXXXX";
    // mkstemp replaces the X characters in place, so tmpl then holds the real name that unlink and
    // rename need.
    const int fd = mkstemp(tmpl.data());
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            // close and unlink may change errno, and the caller is promised the error of the
            // failed write.
            const int saved = errno;
            close(fd);
            unlink(tmpl.c_str());
            errno = saved;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // mkstemp creates the file for its owner only, hence the mode change. The rename comes last,
    // so a failed close leaves any earlier file at path as it was.
    if (fchmod(fd, 0644) != 0 || close(fd) != 0 || rename(tmpl.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        unlink(tmpl.c_str());
        errno = saved;
        return false;
    }
    return true;
}

bool ReadWholeFile(const std::string &path, Bytes *out) {
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    out->clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
    // fread returns 0 both at the end and on an error, and only ferror tells them apart. After an
    // error, out holds the part that was read.
    const bool ok = ferror(f) == 0;
    fclose(f);
    return ok;
}

}  // namespace vexo::modelkit
