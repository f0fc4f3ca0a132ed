// vexo-model: compiles a JSON description into a table file (model data, name-list, group or change
// file) and dumps any table file as such a description.
//
//   vexo-model compile DESC.json -o OUT.tbl
//   vexo-model dump FILE.tbl [-o OUT.json] [--kind model|name-list|group|change]
//
// Exit status: 0 done, 1 the output could not be written, 2 bad input (the message names the file,
// the JSON path of the fault and what was expected there).
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "description.h"
#include "modelkit/table_file.h"

namespace {

using vexo::model::Json;
using vexo::modelkit::Bytes;

constexpr int kWriteFailed = 1;
constexpr int kBadInput = 2;

int Complain(const std::string &file, const std::string &what, int status) {
    std::fprintf(stderr, "vexo-model: %s: %s\n", file.c_str(), what.c_str());
    return status;
}

// nlohmann's messages start with a bracketed exception name that means nothing to a model author.
std::string PlainParseMessage(const char *what) {
    std::string s = what;
    const size_t close = s.find("] ");
    return close == std::string::npos ? s : s.substr(close + 2);
}

int Write(const std::string &path, const Bytes &bytes) {
    if (!vexo::modelkit::WriteFileAtomically(path, bytes))
        return Complain(path, std::string("cannot write: ") + std::strerror(errno), kWriteFailed);
    return 0;
}

int Compile(const std::string &input, const std::string &output) {
    Bytes text;
    if (!vexo::modelkit::ReadWholeFile(input, &text))
        return Complain(input, std::string("cannot read: ") + std::strerror(errno), kBadInput);
    Json description;
    try {
        description = Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error &e) {
        return Complain(input, "not valid JSON: " + PlainParseMessage(e.what()), kBadInput);
    }
    Bytes bytes;
    try {
        const size_t slash = input.find_last_of('/');
        bytes = vexo::model::CompileDescription(description,
                                                slash == std::string::npos ? "." : input.substr(0, slash));
    } catch (const vexo::model::DescriptionError &e) {
        return Complain(input, e.Path() + ": " + e.what(), kBadInput);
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
    if (output.empty() || output == "-") {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : kWriteFailed;
    }
    return Write(output, Bytes(text.begin(), text.end()));
}

}  // namespace

int main(int argc, char **argv) {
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

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        const int status = app.exit(e);
        return status == 0 ? 0 : kBadInput;
    }
    if (compile->parsed()) return Compile(input, output);
    return Dump(input, output, kind);
}
