// Messages, exit statuses and version texts shared by the tools.
#include "tools/common/tool.h"

#include <dlfcn.h>

#include <cstdio>
#include <exception>

#include "vexo/comcom.h"
#include "vexo/qxoutput.h"
#include "tools/common/output_file.h"
#include "vexo/vexohost.h"

#if defined(__SANITIZE_ADDRESS__)
// The two shared libraries each carry their own copy of the support module, exported data
// included, as a host loads them side by side; the sanitizer's one-definition check would refuse
// that by design.
extern "C" const char *__asan_default_options() {
    return "detect_odr_violation=0";
}
#endif

namespace vexo::tools {

namespace {

const char *toolName = "vexo";

// Both libraries export some of the same version names (each has its own support module and
// host records), so each text is looked up in the library it belongs to.
std::string LibraryTexts(const void *anchor, std::initializer_list<const char *> names) {
    Dl_info info;
    if (dladdr(anchor, &info) == 0 || info.dli_fname == nullptr) return "?";
    void *library = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    std::string text;
    for (const char *name : names) {
        const void *symbol = library != nullptr ? dlsym(library, name) : nullptr;
        text += std::string(text.empty() ? "" : " ") + (symbol ? static_cast<const char *>(symbol) : "?");
    }
    if (library != nullptr) dlclose(library);
    return text;
}

}  // namespace

void SetToolName(const char *name) {
    toolName = name;
}

const char *ToolName() {
    return toolName;
}

void Say(const std::string &message) {
    std::fprintf(stderr, "%s: %s\n", toolName, message.c_str());
}

int Fail(int status, const std::string &message) {
    Say(message);
    return status;
}

int RunMain(const char *name, int (*body)(int argc, char **argv), int argc, char **argv) {
    SetToolName(name);
    CleanUpOnSignals();
    try {
        return body(argc, argv);
    } catch (const std::exception &e) {
        return Fail(exitcode::kFailed, std::string("internal error: ") + e.what());
    } catch (...) {
        return Fail(exitcode::kFailed, "internal error");
    }
}

std::string VersionText() {
    return std::string(toolName) + " " VEXO_VERSION "\n" + "libvexohost " + vexo_host_version() + "\n" +
           "libvexocomposer " +
           LibraryTexts(COMCOMversion, {"QXVSversion", "QXPARMversion", "QXSPTSRCversion", "COMCOMversion"}) +
           "\n" + "libvexooutput " + LibraryTexts(QXOUTPUTversion, {"QXVSversion", "QXPARMversion", "QXOUTPUTversion"}) +
           "\n";
}

}  // namespace vexo::tools
