// golden-streams: makes the golden streams, for tests/golden/update-digests.
//   golden-streams --write DIR      writes each stream to DIR (the name's '/' as '_') and prints
//                                   the digest file's lines
//   golden-streams --compare OLD NEW
//                                   for each stream whose bytes differ, which pages, planes and
//                                   bands of the decoded pages differ
#include <cstdio>
#include <filesystem>

#include "streamkit/stream.h"
#include "tests/golden/golden_streams.h"
#include "tests/hostkit/sha256.h"

namespace {

using namespace vexo::golden;
namespace fs = std::filesystem;

// The compiled models go into a sub-directory of DIR. Compare lists a directory without descending
// and takes only .prn files, so it passes over them.
int Write(const std::string &dir) {
    fs::create_directories(dir);
    // The map yields its names in sorted order, so the digest lines come out in the same order on
    // every run.
    for (const auto &[name, stream] : GoldenStreams(dir + "/models")) {
        std::string file = name;
        // A stream's name has the form model/settings. Left in, the slash would point into a
        // sub-directory that is not created here; the printed digest line keeps it.
        std::replace(file.begin(), file.end(), '/', '_');
        std::ofstream(dir + "/" + file + ".prn", std::ios::binary)
            .write(reinterpret_cast<const char *>(stream.data()),
                   static_cast<std::streamsize>(stream.size()));
        std::printf("%s  %s\n", vexo::testing::Sha256(stream).c_str(), name.c_str());
    }
    return 0;
}

// Matches pages by position and planes by letter, then narrows each plane down to bands. Streams
// can differ in bytes yet decode to equal planes and band heights; with equal page counts, only
// the heading line is printed then.
void Difference(const std::string &name, const Bytes &a, const Bytes &b) {
    using namespace vexo::streamkit;
    const Stream old = ParseStream(a), now = ParseStream(b);
    std::printf("%s: %zu -> %zu bytes, %zu -> %zu pages\n", name.c_str(), a.size(), b.size(),
                old.pages.size(), now.pages.size());
    // Runs to the longer page count: with one old page and two new ones, p = 1 reports page 2 as
    // only in the new stream.
    for (size_t p = 0; p < std::max(old.pages.size(), now.pages.size()); ++p) {
        if (p >= old.pages.size() || p >= now.pages.size()) {
            std::printf("  page %zu: only in the %s stream\n", p + 1, p >= old.pages.size() ? "new" : "old");
            continue;
        }
        const Page &o = old.pages[p], &n = now.pages[p];
        if (o.bandHeight != n.bandHeight)
            std::printf("  page %zu: band height %d -> %d\n", p + 1, o.bandHeight, n.bandHeight);
        // The union of both pages' plane letters, the old page's first, so a plane that only one
        // side has is still visited.
        std::vector<uint8_t> letters;
        for (const Plane &pl : o.planes) letters.push_back(pl.letter);
        for (const Plane &pl : n.planes)
            if (std::find(letters.begin(), letters.end(), pl.letter) == letters.end())
                letters.push_back(pl.letter);
        for (uint8_t letter : letters) {
            const Plane *po = o.Find(letter), *pn = n.Find(letter);
            if (!po || !pn) {
                std::printf("  page %zu plane %s: only in the %s stream\n", p + 1, PlaneName(letter).c_str(),
                            po ? "old" : "new");
                continue;
            }
            // The larger of both sizes, so At is also asked for places beyond the smaller plane.
            const size_t rows = std::max(po->height, pn->height);
            const size_t width = std::max(po->widthBytes, pn->widthBytes);
            // Bands are counted from 0 in the new page's height, for the old plane too: at height
            // 128, row 300 lies in band 2. The lower limit of 1 prevents a division by zero.
            const int band = std::max(1, n.bandHeight);
            std::vector<size_t> bands;
            for (size_t r = 0; r < rows; ++r)
                for (size_t x = 0; x < width; ++x)
                    if (po->At(r, x) != pn->At(r, x)) {
                        // Rows ascend, so checking the last entry is enough to list a band once.
                        // One differing byte settles the row.
                        if (bands.empty() || bands.back() != r / band) bands.push_back(r / band);
                        break;
                    }
            if (bands.empty()) continue;
            std::string list;
            // Names at most 20 bands; the count printed beside them is the full one.
            for (size_t i = 0; i < bands.size() && i < 20; ++i)
                list += (i ? " " : "") + std::to_string(bands[i]);
            std::printf("  page %zu plane %s: %zu bands differ (%s%s)\n", p + 1, PlaneName(letter).c_str(),
                        bands.size(), list.c_str(), bands.size() > 20 ? " ..." : "");
        }
    }
}

// Differences show only in the printed text; the result is 0 with or without them.
int Compare(const std::string &oldDir, const std::string &newDir) {
    std::vector<std::string> names;
    for (const std::string &dir : {oldDir, newDir})
        for (const auto &e : fs::directory_iterator(dir))
            if (e.path().extension() == ".prn") names.push_back(e.path().filename().string());
    // unique drops only neighbouring duplicates, so names found in both directories must first be
    // sorted together.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const std::string &n : names) {
        const bool inOld = fs::exists(oldDir + "/" + n), inNew = fs::exists(newDir + "/" + n);
        if (!inOld || !inNew) {
            std::printf("%s: only in the %s streams\n", n.c_str(), inOld ? "old" : "new");
            continue;
        }
        const std::string a = ReadText(oldDir + "/" + n), b = ReadText(newDir + "/" + n);
        if (a != b) Difference(n, Bytes(a.begin(), a.end()), Bytes(b.begin(), b.end()));
    }
    return 0;
}

}  // namespace

// Exit status 1 means an exception, such as a directory that cannot be listed; 2 means an unknown
// mode or a wrong argument count.
int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "--write" && argc == 3) return Write(argv[2]);
        if (mode == "--compare" && argc == 4) return Compare(argv[2], argv[3]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "golden-streams: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: golden-streams --write DIR | --compare OLD NEW\n");
    return 2;
}
