// The substituted copy of a QxParm that the printer database is asked with: resource 1037 maps
// combinations of settings to replacement values on models of format type 5 and above.
#include "composer/composer_internal.h"
#include "database/database_file.h"
#include "vexo/qxvs.h"

using namespace vexo::composer;

namespace {

constexpr int16_t kFirstSubstitutingFormat = 5;
constexpr int kMaxResultPairs = 100;
constexpr int16_t kNoSubstitution = -32768;  // item and value of the marker pair
constexpr int kSubstituteFailed = -1;
constexpr int32_t kPairSize = 2 * sizeof(int16_t);

// Applies resource 1037 to the copy. A lookup that fails (including a table giving more than 100
// pairs, which the list has no room for) leaves the copy exact.
int Substitute(QxParm *copy, FILE *file, RequestHeader *header) {
    const ModelHeader *h = header->Get();
    if (h == nullptr) return kSubstituteFailed;
    if (FormatTypeOf(*h) < kFirstSubstitutingFormat) return 0;

    Query query;
    ClearQuery(&query);
    CopyQxParmTOQuery(copy, query.items);
    int16_t pairs[2 * kMaxResultPairs];
    const Lookup l = LookUp(&query, file, kSubstitutionID, pairs, sizeof pairs, shapes::kResultPairs);
    if (!l.Found()) return 0;
    // Records may hold several pairs each: the pairs found are counted from the bytes copied.
    const int16_t found = static_cast<int16_t>(l.bytes / kPairSize);
    if (found == 1 && pairs[0] == kNoSubstitution && pairs[1] == kNoSubstitution) return 0;
    return CopyResultTOQxParm(pairs, copy, found) == 0 ? 0 : kSubstituteFailed;
}

}  // namespace

int vexo::composer::FakeQxParm(const QxParm *record, QxParm *copy, FILE *file, RequestHeader *header) {
    if (record == nullptr || copy == nullptr) return kSubstituteFailed;
    QXVSCopyData(record, copy, sizeof *copy);
    return Substitute(copy, file, header);
}

extern "C" int CM3FakeQXParm(const QxParm *record, QxParm *copy, FILE *file) {
    if (record == nullptr || copy == nullptr) return kSubstituteFailed;
    FILE *opened = nullptr;
    if (file == nullptr) {
        // A name that fills its field without a terminator names no file.
        const char *name = vexo::database::DataFileName(record);
        if (name == nullptr) return kSubstituteFailed;
        opened = QXVSOpenFile(record->dataDir, name, QXVS_MODE_READ);
        if (opened == nullptr) return kSubstituteFailed;
        file = opened;
    }
    RequestHeader header(file);
    const int rc = FakeQxParm(record, copy, file, &header);
    if (opened != nullptr) QXVSCloseFile(opened);
    return rc;
}
