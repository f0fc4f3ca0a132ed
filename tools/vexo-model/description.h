// The JSON description of a table file and the two directions between it and the file's bytes.
//
// A description is an object whose "kind" names the file it describes:
//   "model"      a model data file: "base" (optional), "version", "resources" (tags 12, 112, 116, ...),
//                "database" (tag 8), "tables" (any other tag) and "vocabulary" (the model's names,
//                written to a file of their own beside the model: vocabulary.h);
//   "name-list"  the name-list file, "group" the group file, "change" the change file: "version",
//                "entries" (tag 8, one per model ID) and "tables".
// Tables the dumper cannot decode are written as {"tag", "id", "data"} with the bytes in hex, and
// such a raw form is accepted wherever a table may stand.
#pragma once

#include <optional>
#include <string>

#include "json_node.h"
#include "modelkit/bytes.h"

namespace vexo::model {

enum class FileKind { kModel, kNameList, kGroup, kChange };

const char *KindName(FileKind kind);
std::optional<FileKind> KindFromName(const std::string &name);
// The kind a file name stands for ("vexoname581.tbl" is a name list, ...), if any.
std::optional<FileKind> KindFromFileName(const std::string &path);

// Compiles a description into the bytes of its table file; a "base" description it names is read
// from `directory`. Throws DescriptionError.
modelkit::Bytes CompileDescription(const Json &description, const std::string &directory = ".");

// Describes the bytes of a table file. Without a kind, the file's name and then its contents decide.
// Throws std::runtime_error when the bytes are not a table file.
Json DumpTableFile(const modelkit::Bytes &bytes, std::optional<FileKind> kind);

}  // namespace vexo::model
