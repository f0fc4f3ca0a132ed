// Database keys composed from QxParm settings, returned in the files' byte order so that they
// compare with a record's stored key bytes as they stand.
#include "database/database_file.h"

namespace {

// The low `bits` bits of a signed 16-bit setting; a negative value contributes its low bits.
uint32_t Low(int16_t v, int bits) {
    return static_cast<uint32_t>(static_cast<uint16_t>(v)) & ((1u << bits) - 1);
}

// An extSetting of 127 means "none" and contributes nothing to KEY02_01.
constexpr int16_t kNoExtSetting = 127;

}  // namespace

extern "C" {

uint32_t GetQXDataBaseKEY00_01(const QxParm *parm) {
    if (parm == nullptr) return 0;
    const uint32_t key = Low(parm->printQuality, 5) | Low(parm->setting22, 9) << 5 |
                         Low(parm->setting21, 2) << 14 | Low(parm->printHead, 8) << 16;
    return vexo::database::ToFileOrder(key);
}

uint32_t GetQXDataBaseKEY02_01(const QxParm *parm) {
    if (parm == nullptr) return 0;
    const uint32_t ext = parm->extSetting == kNoExtSetting ? 0 : Low(parm->extSetting, 4);
    const uint32_t key = Low(parm->printQuality, 5) | Low(parm->setting22, 9) << 5 |
                         Low(parm->setting21, 2) << 14 | Low(parm->printHead, 5) << 16 |
                         Low(parm->setting35, 2) << 21 | Low(parm->setting38, 2) << 23 | ext << 25;
    return vexo::database::ToFileOrder(key);
}

uint32_t GetQXDataBaseKEY02_02(const QxParm *parm) {
    if (parm == nullptr) return 0;
    return vexo::database::ToFileOrder(static_cast<uint32_t>(static_cast<int32_t>(parm->mediaType)));
}

}  // extern "C"
