// vexo-model's compile path on any text: text that is not JSON is refused with a description
// error, a description that does not compile with an error the tool reports, and one that compiles
// dumps and compiles again to the same bytes.
#include "description.h"
#include "fuzz/fuzz_input.h"

#ifndef VEXO_FUZZ_MODEL_SOURCES
#error "VEXO_FUZZ_MODEL_SOURCES must name the sample model descriptions"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace vexo::model;
    Json description;
    try {
        // As the tool reads a description: bad text, or a number beyond a double, is a fault of the
        // description.
        description = ParseJson(vexo::modelkit::Bytes(data, data + size));
    } catch (const DescriptionError &) {
        return 0;
    }
    vexo::modelkit::Bytes bytes;
    try {
        // A "base" names a sample description beside it.
        bytes = CompileDescription(description, VEXO_FUZZ_MODEL_SOURCES);
    } catch (const std::exception &) {
        // The description's faults, and the table builder's checks behind them, which the tool
        // reports as faults of the input too.
        return 0;
    }
    std::optional<FileKind> kind;
    if (description.is_object() && description.contains("kind") && description["kind"].is_string())
        kind = KindFromName(description["kind"].get<std::string>());
    const Json dumped = DumpTableFile(bytes, kind);
    VEXO_FUZZ_CHECK(CompileDescription(dumped) == bytes, bytes.size());
    return 0;
}
