// Result code texts: the composer's codes and the output library's codes, one table for every
// tool and the kit.
#include "result_codes.h"

#include <string_view>

#include "vexo/vexohost.h"

namespace vexo::host {

namespace {

// Turns numeric results into fixed English texts through two tables searched by one template.
// Output codes take a detour first: a few have a meaning that depends on the call, so
// OutputResultText looks at how the call name begins before it falls back to the table. Every path
// returns a string literal, so the pointer stays valid for the whole run and must not be freed.
struct CodeText {
    int code;
    const char *text;
};

// code, meaning
constexpr CodeText kComposerCodes[] = {
    {-11, "request code not known"},
    {-15, "the settings name a refused value of item 5"},
    {-1234, "making the substituted parameter copy failed"},
    {-2000, "the model data file could not be opened, or the model needs an extended host record"},
    {-2001, "no memory for a scratch block"},
    {-2002, "model header (resource 1000), 1018 or 1019 missing or unreadable"},
    {-2003, "resource 1001 missing or without an entry for the settings"},
    {-2004, "resource 1002 missing or without an entry for the settings"},
    {-2005, "the margin computation failed: paper size unknown to the model or outside its limits"},
    {-2006, "the printer database has no record for these settings"},
    {-2007, "media command table (resource 1008) missing or without a record for the settings"},
    {-2009, "resource 1010 missing or without a record for the settings"},
    {-2010, "mode table list (resource 1020) missing"},
    {-2011, "mode table 1011 missing"},
    {-2012, "mode table 1012 missing"},
    {-2013, "mode table 1013 missing"},
    {-2014, "mode table 1014 missing"},
    {-2015, "mode table 1015 missing"},
    {-2016, "mode table 1016 missing"},
    {-2017, "mode table 1017 missing"},
    {-2020, "a table listed by resource 1020 is missing"},
    {-2021, "layout values (resource 1029) missing"},
    {-2022, "command list (resource 1027) missing or without a record for the settings"},
    {-2023, "a command string listed by resource 1027 is missing"},
    {-2024, "resource 1031 missing"},
    {-2025, "making the substituted parameter copy failed"},
    {-2026, "resource 1043 missing"},
    {-2027, "table list (resource 1046) missing"},
    {-2028, "a table listed by resource 1046, or resource 1048, is missing"},
    {-2029, "resource 1055 missing"},
    {-2030, "the model's resources do not support this request (format type or table variant)"},
};

// code, meaning
constexpr CodeText kOutputCodes[] = {
    {262, "opened"},
    {0, "success"},
    {-32506, "the output context could not be made (no memory)"},
    {-256, "call out of sequence"},
    {-128, "bad argument: wrong model number"},
    {-148, "print mode not supported, or a raster conversion error"},
    {-108, "no memory for band or scratch buffers, or no output context"},
};

// N is deduced from the array, so rows can be added without a count to update; of two rows with
// one code, the first wins.
template <size_t N>
const char *Find(const CodeText (&table)[N], int code) {
    for (const CodeText &c : table)
        if (c.code == code) return c.text;
    return "unknown result code";
}

}  // namespace

const char *OutputResultText(int code, const char *call) {
    // A view cannot be built from a null pointer, so a missing call name becomes an empty one,
    // which matches no prefix below and gets the general text.
    const std::string_view name = call == nullptr ? "" : call;
    // The codes that mean different things in different calls.
    if (code == -148) {
        // Searching back from position 0 tests the prefix alone, so a name such as OutputInitPart
        // (page 3) still matches. Other calls with -148 fall through to the table's combined text.
        if (name.rfind("OutputInitPart", 0) == 0) return "print mode not supported for these settings";
        if (name.rfind("OutputProduceTwo", 0) == 0) return "raster conversion error";
        if (name.rfind("OutputFormFeed", 0) == 0) return "not on banner paper";
    }
    if (code == -128 && name.rfind("OutputInitTwo", 0) == 0) return "wrong model number";
    return Find(kOutputCodes, code);
}

const char *ComposerResultText(int code) {
    // Zero is handled here because the composer table has no row for it; Find would call it
    // unknown.
    return code == 0 ? "success" : Find(kComposerCodes, code);
}

}  // namespace vexo::host

extern "C" const char *vexo_composer_result_text(int result) {
    return vexo::host::ComposerResultText(result);
}

extern "C" const char *vexo_output_result_text(int result) {
    // No call name is at hand here, so this text names all three meanings; the table row for -148
    // leaves out the banner one.
    if (result == -148) return "print mode not supported, raster conversion error, or not on banner paper";
    return vexo::host::OutputResultText(result, nullptr);
}
