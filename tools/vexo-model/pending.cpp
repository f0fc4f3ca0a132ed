// Placeholder codecs until the model-file builders are available.
#include "codecs.h"

namespace vexo::model {

namespace {
// Fails at the node of the entry, so the user sees its path. It never returns, which is why the
// callers below need no return statement.
[[noreturn]] CompiledTable NotYet(const Node &n) {
    n.Fail("a raw table ({\"id\", \"data\"}): decoded entries are not supported yet");
}
}  // namespace

// model_files.cpp defines these same functions, so a program can link only one of the two.
CompiledTable CompileNameEntry(const Node &t) {
    NotYet(t);
}
// No value means no decoded form.
std::optional<Json> DumpNameEntry(int32_t, const modelkit::Bytes &) {
    return std::nullopt;
}
CompiledTable CompileGroupEntry(const Node &t) {
    NotYet(t);
}
std::optional<Json> DumpGroupEntry(int32_t, const modelkit::Bytes &) {
    return std::nullopt;
}
CompiledTable CompileChangeEntry(const Node &t) {
    NotYet(t);
}
std::optional<Json> DumpChangeEntry(int32_t, const modelkit::Bytes &) {
    return std::nullopt;
}

}  // namespace vexo::model
