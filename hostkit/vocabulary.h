// A model's vocabulary: the names, PWG keywords and ranks of its media, qualities and papers, its
// inks' names and its make-and-model text, read from the description file beside the model file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexo::host {

struct VocabMedia {
    int code = 0;
    std::string name;
    std::vector<std::string> pwg;  // PWG media-type keywords, the one to offer first
    int rank = 0;
};

struct VocabQuality {
    int code = 0;
    std::string name;
    int ipp = 0;  // VEXO_IPP_*
    int rank = 0;
};

struct VocabPaper {
    int code = 0;
    std::string name, pwg;  // short name, PWG media size name
    int32_t width = 0, height = 0;  // hundredths of a millimetre
};

constexpr int kInkCount = 7;  // VEXO_INK_CYAN ... VEXO_INK_YELLOW_2

struct Vocabulary {
    bool fromModel = false;  // false: no description file; the kit's neutral names apply
    std::string makeAndModel;
    std::vector<VocabMedia> media;
    std::vector<VocabQuality> qualities;
    std::vector<VocabPaper> papers;
    std::string inks[kInkCount];  // empty where the description names none
};

// The description file of a model file: MODEL.vocab.json for MODEL.tbl (NAME.vocab.json for a
// NAME without that suffix), in the same folder.
std::string VocabularyFileName(const std::string &modelFile);

// Reads the description beside `file` in `dir`. A missing file gives an empty vocabulary with
// fromModel false; a file that is there but cannot be read or is damaged throws KitError
// (VEXO_ERR_MODEL) naming the file and the fault.
Vocabulary ReadVocabulary(const std::string &dir, const std::string &file);

// The same from a description's text; `name` is the file named in messages.
Vocabulary ParseVocabulary(const std::string &text, const std::string &name);

}  // namespace vexo::host
