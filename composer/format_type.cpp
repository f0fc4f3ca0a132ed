// The model's format type, read from the model header of an open or a named model data file.
#include "composer/composer_internal.h"
#include "vexo/qxvs.h"

using namespace vexo::composer;

extern "C" {

int CM3_GetFormatType(const QxParm *, int16_t *formatType, FILE *file) {
    ModelHeader header;
    if (!ReadModelHeader(file, &header)) return COMCOM_ERR_MODEL_HEADER;
    if (!HeaderVariantAccepted(header.variant)) return COMCOM_ERR_UNSUPPORTED;
    *formatType = FormatTypeOf(header);
    return COMCOM_OK;
}

int GetComComTableFormatType(const char *fileName, const char *pathDesc) {
    FILE *file = QXVSOpenFile(pathDesc, fileName, QXVS_MODE_READ);
    if (file == nullptr) return COMCOM_ERR_OPEN;
    int16_t formatType = 0;
    const int rc = CM3_GetFormatType(nullptr, &formatType, file);
    QXVSCloseFile(file);
    return rc != COMCOM_OK ? rc : formatType;
}

}  // extern "C"
