// vexo-model: compiles a JSON description into a table file (model data, name-list, group or change
// file) and dumps any table file as such a description.
//
//   vexo-model compile DESC.json -o OUT.tbl
//   vexo-model dump FILE.tbl [-o OUT.json] [--kind model|name-list|group|change]
//
// Exit status: 0 done, 1 the output could not be written, 2 bad usage or bad input (the message
// names the file, the JSON path of the fault and what was expected there).
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "description.h"
#include "modelkit/table_file.h"
#include "tools/common/command_line.h"
#include "tools/common/output_file.h"
#include "tools/common/tool.h"

namespace {

using vexo::model::Json;
using vexo::modelkit::Bytes;
using vexo::tools::exitcode::kBadInput;
using vexo::tools::exitcode::kFailed;
using vexo::tools::exitcode::kOk;

int Complain(const std::string &file, const std::string &what, int status) {
    return vexo::tools::Fail(status, file + ": " + what);
}

int Write(const std::string &path, const Bytes &bytes) {
    std::string error;
    if (!vexo::tools::WriteOutputFile(path, bytes, &error)) return vexo::tools::Fail(kFailed, error);
    return kOk;
}

int Compile(const std::string &input, const std::string &output) {
    Bytes text;
    if (!vexo::modelkit::ReadWholeFile(input, &text))
        return Complain(input, std::string("cannot read: ") + std::strerror(errno), kBadInput);
    Bytes bytes;
    try {
        const Json description = vexo::model::ParseJson(text);
        const size_t slash = input.find_last_of('/');
        bytes = vexo::model::CompileDescription(description,
                                                slash == std::string::npos ? "." : input.substr(0, slash));
    } catch (const vexo::model::DescriptionError &e) {
        return Complain(input, e.Path() + ": " + e.what(), kBadInput);
    } catch (const std::exception &e) {
        // The table builder's own checks, behind the description's: still a fault of the input.
        return Complain(input, std::string("cannot be compiled: ") + e.what(), kBadInput);
    }
    return Write(output, bytes);
}

int Dump(const std::string &input, const std::string &output, const std::string &kindName) {
    Bytes bytes;
    if (!vexo::modelkit::ReadWholeFile(input, &bytes))
        return Complain(input, std::string("cannot read: ") + std::strerror(errno), kBadInput);
    std::optional<vexo::model::FileKind> kind = vexo::model::KindFromFileName(input);
    if (!kindName.empty()) kind = vexo::model::KindFromName(kindName);
    Json description;
    try {
        description = vexo::model::DumpTableFile(bytes, kind);
    } catch (const std::exception &e) {
        return Complain(input, std::string("not a table file: ") + e.what(), kBadInput);
    }
    // Files this tool writes come back byte for byte; others are described by an equivalent file.
    try {
        if (vexo::model::CompileDescription(description) != bytes)
            Complain(input,
                     "note: not laid out as vexo-model writes it; compiling this dump gives an "
                     "equivalent file, not the same bytes",
                     0);
    } catch (const std::exception &) {
    }
    const std::string text = vexo::model::PrettyJson(description);
    return Write(output.empty() ? "-" : output, Bytes(text.begin(), text.end()));
}

int Run(int argc, char **argv) {
    CLI::App app{"Compiles JSON model descriptions into table files and dumps table files as JSON."};
    app.require_subcommand(1);

    std::string input, output, kind;
    CLI::App *compile = app.add_subcommand("compile", "Compile a JSON description into a table file");
    compile->add_option("description", input, "JSON description")->required();
    compile->add_option("-o,--output", output, "Table file to write")->required();

    CLI::App *dump = app.add_subcommand("dump", "Print the JSON description of a table file");
    dump->add_option("file", input, "Table file")->required();
    dump->add_option("-o,--output", output, "JSON file to write (default: standard output)");
    dump->add_option("--kind", kind, "Kind of the file, when its name does not tell")
        ->check(CLI::IsMember({"model", "name-list", "group", "change"}));

    int status = kOk;
    if (!vexo::tools::ParseCommandLine(app, argc, argv, &status)) return status;
    if (compile->parsed()) return Compile(input, output);
    return Dump(input, output, kind);
}

}  // namespace

int main(int argc, char **argv) {
    return vexo::tools::RunMain("vexo-model", Run, argc, argv);
}
