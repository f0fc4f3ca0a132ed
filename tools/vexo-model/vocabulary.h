// A model's vocabulary: the "vocabulary" object of a model description (names, PWG keywords and
// ranks of its media, qualities and papers, its inks' names, its make-and-model text), which
// vexo-model writes as the description file MODEL.vocab.json beside MODEL.tbl for the host kit.
#pragma once

#include <optional>
#include <string>

#include "json_node.h"

namespace vexo::model {

// Checks a "vocabulary" object and answers it in the form written beside the model (every media's
// "pwg" an array). Throws DescriptionError with the path of a fault.
Json CheckVocabulary(const Node &vocabulary);

// The vocabulary of a model description with its "base" descriptions' (read from `directory`):
// each member the description gives ("media", "qualities", "papers", "inks", "make_and_model")
// replaces its base's. Nothing for a description without a vocabulary or of another kind.
std::optional<Json> VocabularyOf(const Json &description, const std::string &directory = ".");

// The file name of the description beside a table file: OUT.vocab.json for OUT.tbl.
std::string VocabularyPathFor(const std::string &tablePath);

}  // namespace vexo::model
