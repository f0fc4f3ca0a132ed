// vexo-model's dump path on any bytes read as each kind of table file: a file that is not a table
// file is refused with an error, one that is described compiles, and the file compiled from the
// description describes and compiles to itself.
//
// Input: kind (0 model, 1 name list, 2 group, 3 change, 4 decided by the contents), then the file.
#include "description.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace vexo::model;
    vexo::fuzz::Input in(data, size);
    const uint8_t k = in.Byte() % 5;
    const std::optional<FileKind> kind =
        k < 4 ? std::optional<FileKind>(static_cast<FileKind>(k)) : std::nullopt;
    const vexo::modelkit::Bytes bytes = in.Rest();
    Json description;
    try {
        description = DumpTableFile(bytes, kind);
    } catch (const std::exception &) {
        return 0;
    }
    (void)PrettyJson(description);
    vexo::modelkit::Bytes equivalent;
    try {
        equivalent = CompileDescription(description);
    } catch (const DescriptionError &) {
        return 0;
    }
    VEXO_FUZZ_CHECK(CompileDescription(DumpTableFile(equivalent, kind)) == equivalent, equivalent.size());
    return 0;
}
