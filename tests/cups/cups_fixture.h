// What the CUPS programs need around the filter in a test: a server-binary folder of the scratch
// area holding the system's filters and ours, and the list of generated PPDs.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "filter_process.h"

namespace vexo::testing {

// The folder CUPS_SERVERBIN (or cups-files.conf's ServerBin) names: filter/ has links to every
// filter the system has and to the built rastertovexo.
inline std::string MakeServerBin(const std::string &scratch) {
    const std::string root = scratch + "/serverbin", filters = root + "/filter";
    mkdir(root.c_str(), 0755);
    mkdir(filters.c_str(), 0755);
    if (DIR *dir = opendir("/usr/lib/cups/filter")) {
        while (const dirent *e = readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            const std::string link = filters + "/" + e->d_name;
            unlink(link.c_str());
            symlink((std::string("/usr/lib/cups/filter/") + e->d_name).c_str(), link.c_str());
        }
        closedir(dir);
    }
    const std::string ours = filters + "/rastertovexo";
    unlink(ours.c_str());
    symlink(VEXO_RASTERTOVEXO, ours.c_str());
    WriteFile(scratch + "/cups-files.conf", "ServerBin " + root + "\n");
    return root;
}

// PPDs of the sample models that name the build's model folder, whatever folder the build was
// configured to name in the PPDs it installs: made once per test program with vexo-ppd.
inline std::string TestPpdDir() {
    static const std::string dir = [] {
        const std::string out = ScratchDir() + "/ppd";
        ProcessCall call{VEXO_PPD_TOOL, {VEXO_SAMPLE_MODELS, out}, {}, "", ScratchDir()};
        const ProcessRun run = RunProcess(call);
        if (run.status != 0) std::fprintf(stderr, "vexo-ppd failed: %s\n", run.err.c_str());
        return out;
    }();
    return dir;
}

// The generated PPDs, by name.
inline std::vector<std::string> GeneratedPpds(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ppd") == 0) names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace vexo::testing
