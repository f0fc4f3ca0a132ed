// A job's set-up as a host runs it (requests 7, 4 and 6 through one CommandComp2Ext_Open), timed
// beside a bare read of the same model file in the same run: fopen, one fread of the whole file
// and a walk of its table directory (every tag's list and the length of every record it names).
//
// usage: vexo-setup-bench MODEL_DIR MODEL_FILE... [-n ITERATIONS]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "tests/support/setup_job.h"

namespace {

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

int32_t Int32At(const std::vector<uint8_t> &b, size_t at) {
    if (at + 4 > b.size()) return -1;
    return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}

// Reads the file and walks its directory: the head's slots up to the version block (offset 4
// locates it), each slot's list of (tag, table ID, record offset) and each record's length.
// Returns the sum of the record lengths, or -1.
long BareRead(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) return -1;
    std::vector<uint8_t> bytes(1 << 16);
    bytes.resize(fread(bytes.data(), 1, bytes.size(), f));
    fclose(f);
    const int32_t head = Int32At(bytes, 4);
    long sum = 0;
    for (int32_t slot = 8; slot + 4 <= head; slot += 4) {
        const int32_t list = Int32At(bytes, static_cast<size_t>(slot));
        if (list <= 0) continue;
        const int32_t count = Int32At(bytes, static_cast<size_t>(list));
        for (int32_t e = 0; e < count; ++e) {
            const int32_t record = Int32At(bytes, static_cast<size_t>(list) + 4 + 12 * static_cast<size_t>(e) + 8);
            if (record >= 0) sum += Int32At(bytes, static_cast<size_t>(record));
        }
    }
    return sum;
}

}  // namespace

int main(int argc, char **argv) {
    int iterations = 2000;
    std::vector<std::string> models;
    const char *dir = nullptr;
    for (int a = 1; a < argc; ++a) {
        if (strcmp(argv[a], "-n") == 0 && a + 1 < argc) {
            iterations = atoi(argv[++a]);
        } else if (dir == nullptr) {
            dir = argv[a];
        } else {
            models.push_back(argv[a]);
        }
    }
    if (dir == nullptr || models.empty() || iterations < 1) {
        fprintf(stderr, "usage: vexo-setup-bench MODEL_DIR MODEL_FILE... [-n ITERATIONS]\n");
        return 2;
    }
    printf("%-14s %12s %12s %8s\n", "model", "set-up us", "bare read us", "ratio");
    for (const std::string &model : models) {
        const std::string path = std::string(dir) + "/" + model;
        if (BareRead(path) < 0 || vexo::testing::RunJobSetup(dir, model.c_str()) != 0) {
            fprintf(stderr, "%s: cannot read the model or run its set-up\n", path.c_str());
            return 1;
        }
        // Alternating rounds, so that a change of the machine's load falls on both alike.
        double setup = 0, bare = 0;
        long keep = 0;
        for (int round = 0; round < 10; ++round) {
            double start = Now();
            for (int i = 0; i < iterations / 10; ++i) keep += vexo::testing::RunJobSetup(dir, model.c_str());
            setup += Now() - start;
            start = Now();
            for (int i = 0; i < iterations / 10; ++i) keep += BareRead(path);
            bare += Now() - start;
        }
        const double n = iterations / 10 * 10;
        printf("%-14s %12.2f %12.2f %7.1fx%s\n", model.c_str(), 1e6 * setup / n, 1e6 * bare / n, setup / bare,
               keep == 42 ? " " : "");
    }
    return 0;
}
