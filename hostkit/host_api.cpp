// The kit's version, its own result codes and the default model folder.
#include <cstdlib>

#include "vexo/vexohost.h"

extern "C" {

const char *vexo_host_version(void) {
    return VEXO_HOST_VERSION;
}

const char *vexo_strerror(int code) {
    switch (code) {
        case VEXO_OK:
            return "success";
        case VEXO_ERR_ARGUMENT:
            return "bad argument or call out of order";
        case VEXO_ERR_MEMORY:
            return "out of memory";
        case VEXO_ERR_MODEL:
            return "model file missing, unreadable or not a model";
        case VEXO_ERR_UNSUPPORTED:
            return "the model does not print this setting";
        case VEXO_ERR_COMPOSER:
            return "a composer request failed";
        case VEXO_ERR_OUTPUT:
            return "an output call failed";
        case VEXO_ERR_WRITE:
            return "the printer stream could not be written";
        case VEXO_ERR_PAGE:
            return "the page or line does not fit the job";
        case VEXO_ERR_SETTING:
            return "unknown setting or unreadable value";
        default:
            return "unknown result code";
    }
}

const char *vexo_default_model_dir(void) {
    const char *dir = std::getenv("VEXO_MODEL_DIR");
    if (dir != nullptr && dir[0] != '\0') return dir;
    return VEXO_DEFAULT_MODEL_DIR;
}

}  // extern "C"
