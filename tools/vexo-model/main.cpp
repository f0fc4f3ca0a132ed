// vexo-model: compiles a JSON description into a table file (model data, name-list, group or change
// file) and dumps any table file as such a description.
//
//   vexo-model compile DESC.json -o OUT.tbl      (a model's vocabulary also as OUT.vocab.json)
//   vexo-model dump FILE.tbl [-o OUT.json] [--kind model|name-list|group|change]
//
// Exit status: 0 done, 1 the output could not be written, 2 bad usage or bad input (the message
// names the file, the JSON path of the fault and what was expected there).
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "description.h"
#include "vocabulary.h"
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

// The model's vocabulary beside a model written to a file: OUT.vocab.json. A model without one
// leaves none there (an older one is removed), so that the kit does not read another model's names.
int WriteVocabulary(const std::string &output, const std::optional<Json> &vocabulary) {
    struct stat status;
    if (output == "-" || (stat(output.c_str(), &status) == 0 && !S_ISREG(status.st_mode))) return kOk;
    const std::string path = vexo::model::VocabularyPathFor(output);
    if (!vocabulary) {
        if (lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && unlink(path.c_str()) != 0)
            return vexo::tools::Fail(kFailed, path + ": cannot remove the old description: " + std::strerror(errno));
        return kOk;
    }
    const std::string text = vexo::model::PrettyJson(*vocabulary);
    return Write(path, Bytes(text.begin(), text.end()));
}

int Compile(const std::string &input, const std::string &output) {
    Bytes text;
    if (!vexo::modelkit::ReadWholeFile(input, &text))
        return Complain(input, std::string("cannot read: ") + std::strerror(errno), kBadInput);
    Bytes bytes;
    std::optional<Json> vocabulary;
    try {
        const Json description = vexo::model::ParseJson(text);
        const size_t slash = input.find_last_of('/');
        const std::string directory = slash == std::string::npos ? "." : input.substr(0, slash);
        bytes = vexo::model::CompileDescription(description, directory);
        vocabulary = vexo::model::VocabularyOf(description, directory);
    } catch (const vexo::model::DescriptionError &e) {
        return Complain(input, e.Path() + ": " + e.what(), kBadInput);
    } catch (const std::exception &e) {
        // The table builder's own checks, behind the description's: still a fault of the input.
        return Complain(input, std::string("cannot be compiled: ") + e.what(), kBadInput);
    }
    if (const int status = Write(output, bytes); status != kOk) return status;
    return WriteVocabulary(output, vocabulary);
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
    // A model's vocabulary beside it goes back into its description, so that compiling the dump
    // writes both files again.
    if (description.value("kind", "") == "model") {
        const std::string path = vexo::model::VocabularyPathFor(input);
        Bytes text;
        struct stat status;
        if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            if (!vexo::modelkit::ReadWholeFile(path, &text))
                return Complain(path, std::string("cannot read: ") + std::strerror(errno), kBadInput);
            try {
                Json vocabulary = vexo::model::ParseJson(text);
                vocabulary = vexo::model::CheckVocabulary(vexo::model::Node(vocabulary, ""));
                vocabulary.erase("kind");
                description["vocabulary"] = vocabulary;
            } catch (const vexo::model::DescriptionError &e) {
                return Complain(path, e.Path() + ": " + e.what(), kBadInput);
            }
        }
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
