// vexo-print: prints images on a model through the composer and output libraries, writing the
// printer stream to a file (which appears only when the whole job succeeded) or standard output.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hostkit/host.h"
#include "tools/common/image_io.h"
#include "job.h"
#include "tools/common/output_file.h"

using namespace vexo::tools;

#if defined(__SANITIZE_ADDRESS__)
// Both shared libraries carry their own copy of the support module, exported data included, as a
// host loads them side by side; the sanitizer's one-definition check would refuse that by design.
extern "C" const char *__asan_default_options() {
    return "detect_odr_violation=0";
}
#endif

namespace {

int Fail(int status, const std::string &message) {
    std::fprintf(stderr, "vexo-print: %s\n", message.c_str());
    return status;
}

std::string ModelPath(const JobSettings &s) {
    if (s.modelDir.empty()) return s.modelFile;
    return s.modelDir + (s.modelDir.back() == '/' ? "" : "/") + s.modelFile;
}

// Writes one page's planes as grey images whose values are the levels.
void WritePlanes(const std::string &prefix, const std::vector<PagePlanes> &pages) {
    for (size_t page = 0; page < pages.size(); ++page) {
        const PagePlanes &p = pages[page];
        for (size_t plane = 0; plane < p.levels.size(); ++plane) {
            const std::string header = "P5\n" + std::to_string(p.width) + " " + std::to_string(p.height) +
                                       "\n" + std::to_string((1 << p.depths[plane]) - 1) + "\n";
            std::vector<uint8_t> bytes(header.begin(), header.end());
            bytes.insert(bytes.end(), p.levels[plane].begin(), p.levels[plane].end());
            const std::string path =
                prefix + "-p" + std::to_string(page + 1) + "-" + std::to_string(plane) + ".pgm";
            std::string error;
            if (!WriteOutputFile(path, bytes, &error)) throw std::runtime_error(error);
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    JobSettings settings;
    std::string message;
    int status = kExitOk;
    if (!ParseJobOptions(argc, argv, &settings, &message, &status)) {
        std::fputs(message.c_str(), status == kExitOk ? stdout : stderr);
        return status;
    }
    const std::string modelPath = ModelPath(settings);
    if (access(modelPath.c_str(), R_OK) != 0)
        return Fail(kExitBadInput, "model file " + modelPath + ": " + std::strerror(errno));

    std::vector<RgbImage> images;
    try {
        for (const std::string &path : settings.images) images.push_back(LoadImage(path));
    } catch (const ImageError &e) {
        return Fail(kExitBadInput, e.what());
    }

    const bool toStdout = settings.output == "-";
    OutputFile file;
    std::vector<uint8_t> buffered;  // standard output gets the stream only when the job succeeded
    std::string error;
    if (!toStdout && !file.Open(settings.output, &error)) return Fail(kExitJobFailed, error);
    const StreamWriter write = [&](const uint8_t *data, size_t length) {
        if (toStdout) {
            buffered.insert(buffered.end(), data, data + length);
        } else if (!file.Write(data, length, &error)) {
            throw std::runtime_error(error);
        }
    };
    const bool tty = isatty(STDERR_FILENO);
    const ProgressReport progress = [&](int page, int pages, int percent) {
        std::fprintf(stderr, "vexo-print: page %d of %d: %3d%%%s", page, pages, percent,
                     tty && percent < 100 ? "\r" : "\n");
        std::fflush(stderr);
    };
    try {
        const ComposedJob job = ComposeJob(settings);
        if (!settings.quiet)
            std::fprintf(stderr, "vexo-print: printable area %d x %d dots at %d x %d dpi\n", job.pageWidth,
                         job.pageHeight, job.xResolution, job.yResolution);
        std::vector<PagePlanes> planes;
        const PlaneReport report = [](int page, const std::string &letters, const std::vector<int> &depths) {
            std::string names, bits;
            for (size_t p = 0; p < depths.size(); ++p) {
                names += std::string(p ? " " : "") + letters[p];
                bits += (p ? "," : "") + std::to_string(depths[p]);
            }
            std::fprintf(stderr, "vexo-print: page %d: planes %s of %s bits\n", page, names.c_str(),
                         bits.c_str());
        };
        PrintImages(job, images, settings.banner, write, settings.quiet ? ProgressReport() : progress,
                    settings.quiet ? PlaneReport() : report,
                    settings.planesPrefix.empty() ? nullptr : &planes);
        if (!settings.planesPrefix.empty()) WritePlanes(settings.planesPrefix, planes);
    } catch (const JobFailure &e) {
        return Fail(kExitJobFailed, e.what());
    } catch (const std::invalid_argument &e) {
        return Fail(kExitBadInput, e.what());
    } catch (const std::exception &e) {
        return Fail(kExitJobFailed, e.what());
    }
    if (toStdout) {
        if (std::fwrite(buffered.data(), 1, buffered.size(), stdout) != buffered.size() ||
            std::fflush(stdout) != 0)
            return Fail(kExitJobFailed, std::string("cannot write standard output: ") + std::strerror(errno));
    } else if (!file.Commit(&error)) {
        return Fail(kExitJobFailed, error);
    }
    return kExitOk;
}
