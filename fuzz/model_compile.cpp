// vexo-model's compile path on any text: a description that is not JSON or not a valid
// description is refused with the parser's or the description's error (no other exception
// escapes), and one that compiles dumps and compiles again to the same bytes.
#include "description.h"
#include "fuzz/fuzz_input.h"

#ifndef VEXO_FUZZ_MODEL_SOURCES
#error "VEXO_FUZZ_MODEL_SOURCES must name the sample model descriptions"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace vexo::model;
    Json description;
    try {
        description = Json::parse(data, data + size);
    } catch (const Json::parse_error &) {
        return 0;
    }
    vexo::modelkit::Bytes bytes;
    try {
        // A "base" names a sample description beside it.
        bytes = CompileDescription(description, VEXO_FUZZ_MODEL_SOURCES);
    } catch (const DescriptionError &) {
        return 0;
    }
    std::optional<FileKind> kind;
    if (description.is_object() && description.contains("kind") && description["kind"].is_string())
        kind = KindFromName(description["kind"].get<std::string>());
    const Json dumped = DumpTableFile(bytes, kind);
    VEXO_FUZZ_CHECK(CompileDescription(dumped) == bytes, bytes.size());
    return 0;
}
