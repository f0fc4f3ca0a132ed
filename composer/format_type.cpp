// The model's format type, read from the model header of an open or a named model data file.
#include "composer/composer_internal.h"
#include "vexo/qxvs.h"

using namespace vexo::composer;

namespace vexo::composer {

int GetFormatType(RequestHeader *header, int16_t *formatType) {
    const ModelHeader *h = header->Get();
    if (h == nullptr) return COMCOM_ERR_MODEL_HEADER;
    if (!HeaderVariantAccepted(h->variant)) return COMCOM_ERR_UNSUPPORTED;
    *formatType = FormatTypeOf(*h);
    return COMCOM_OK;
}

}  // namespace vexo::composer

extern "C" {

int CM3_GetFormatType(const QxParm *, int16_t *formatType, FILE *file) {
    RequestHeader header(file);
    return GetFormatType(&header, formatType);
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
