// Reading setting texts: the kit's keys and the IPP attributes. Only the form of a value is checked
// here; whether the model has a media or quality of that name is for the plan to say.
#include "settings.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <new>

#include "kit_error.h"
#include "vexo/qxparm.h"
#include "vexo/vexohost.h"

namespace vexo::host {

namespace {

// A decimal number with an optional fraction, the whole text.
bool ParseDecimal(const std::string &text, double *value) {
    // The first character must be a digit because strtod would also take signs, leading blanks,
    // inf and nan. This refuses ".5" too, while "0.5" passes.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])))) return false;
    char *end = nullptr;
    errno = 0;
    *value = std::strtod(text.c_str(), &end);
    // A number beyond the range of double shows only in errno, hence the reset before the call.
    // Stopping short of the terminator means trailing text, so "210mm" fails.
    return errno == 0 && *end == '\0';
}

}  // namespace

bool IsWord(const std::string &text) {
    if (text.empty() || text.size() > 64) return false;
    // Blanks, control characters, quotes and slashes are refused, and so are bytes above 127,
    // whether char is signed (then negative) or not (then above '~'). Digits pass, so a numeric
    // code is a word as well.
    for (const char c : text)
        if (c <= ' ' || c > '~' || c == '"' || c == '/' || c == '\\' || c == '\'') return false;
    return true;
}

std::string Lower(std::string text) {
    // tolower is undefined for negative values other than EOF, hence the cast through unsigned
    // char. Bytes are replaced one for one, so positions found in the result also hold in the
    // original text.
    for (char &ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

// Writes *value only on success, which lets Set pass fields of the settings directly and keep
// their old value on a refusal. The bounds must fit an int, since the result is narrowed after the
// check.
bool ParseInt(const std::string &text, long min, long max, int *value) {
    // strtol would read an empty text as 0 with nothing left over, which the test below could not
    // tell from a number.
    if (text.empty()) return false;
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < min || v > max) return false;
    *value = static_cast<int>(v);
    return true;
}

bool ParseSizeMm(const std::string &text, int32_t *width, int32_t *height) {
    const size_t x = Lower(text).find('x');
    if (x == std::string::npos) return false;
    double w = 0, h = 0;
    if (!ParseDecimal(text.substr(0, x), &w) || !ParseDecimal(text.substr(x + 1), &h)) return false;
    // Checked before the conversion to int32_t: 100000 mm becomes 10,000,000 hundredths, and even
    // the later factor of 25.4 for inches gives 254,000,000, which still fits.
    if (!(w > 0 && h > 0 && w <= 10000 && h <= 100000)) return false;
    *width = static_cast<int32_t>(std::lround(w * 100));
    *height = static_cast<int32_t>(std::lround(h * 100));
    return true;
}

// Reads iso_a4_210x297mm as 21000 by 29700, in 1/100 mm. For na_letter_8.5x11in, ParseSizeMm first
// yields 850 by 1100, which 25.4 turns into 21590 by 27940. The unit must be in lower case.
bool ParsePwgSize(const std::string &name, int32_t *width, int32_t *height) {
    // class_name_WxHunit: the size is the part after the last underscore.
    const size_t underscore = name.rfind('_');
    // At least three characters must follow the underscore, so cutting off the two of the unit
    // cannot run below zero and leaves something to parse.
    if (underscore == std::string::npos || underscore == 0 || name.size() < underscore + 4) return false;
    std::string size = name.substr(underscore + 1);
    const std::string unit = size.substr(size.size() - 2);
    if (unit != "mm" && unit != "in") return false;
    size.resize(size.size() - 2);
    if (!ParseSizeMm(size, width, height)) return false;
    if (unit == "in") {
        // Hundredths of an inch would lose nothing; the tables' sizes are exact in 1/100 mm.
        *width = static_cast<int32_t>(std::lround(*width * 25.4));
        *height = static_cast<int32_t>(std::lround(*height * 25.4));
    }
    return true;
}

}  // namespace vexo::host

using namespace vexo::host;

namespace {

// Returns the code along with storing the text, so a caller can report and leave in one statement.
int Refuse(const std::string &why, char *message, size_t size) {
    CopyMessage(why, message, size);
    return VEXO_ERR_SETTING;
}

// Leaves *value untouched when no word matches, so a refused banner keeps its former setting.
bool ParseBool(const std::string &text, bool *value) {
    const std::string t = Lower(text);
    if (t == "true" || t == "yes" || t == "on" || t == "1") {
        *value = true;
    } else if (t == "false" || t == "no" || t == "off" || t == "0") {
        *value = false;
    } else {
        return false;
    }
    return true;
}

bool LooksLikePwgSize(const std::string &value) {
    int32_t w = 0, h = 0;
    return ParsePwgSize(Lower(value), &w, &h);
}

int SetPaper(vexo_settings *s, const std::string &value, char *message, size_t size) {
    const std::string v = Lower(value);
    int code = 0;
    // An underscore decides which form is required: "iso_a4" must then parse as a full PWG name
    // and is refused, although IsWord alone would accept it.
    const bool sized = v.find('_') != std::string::npos;
    if (sized ? !LooksLikePwgSize(v) : !(ParseInt(v, INT16_MIN, INT16_MAX, &code) || IsWord(v)))
        return Refuse("paper '" + value +
                          "' is neither a PWG media size name (iso_a4_210x297mm, custom_100x150mm), "
                          "a short name (a4, letter) nor a paper size code",
                      message, size);
    // Only the lower-case text is kept; the size or code parsed above served just to check the
    // form.
    s->paper = v;
    return VEXO_OK;
}

// "720x360dpi", "720dpi"; dots per centimetre ("283x142dpcm") are taken too.
bool ParseResolution(const std::string &text, int *x, int *y) {
    std::string t = Lower(text);
    double scale = 1;
    if (t.size() > 4 && t.compare(t.size() - 4, 4, "dpcm") == 0) {
        // Converted values are rounded to whole dots per inch, not to a usual resolution:
        // 283x142dpcm becomes 719 by 361.
        scale = 2.54;
        t.resize(t.size() - 4);
    } else if (t.size() > 3 && t.compare(t.size() - 3, 3, "dpi") == 0) {
        t.resize(t.size() - 3);
    } else {
        return false;
    }
    const size_t cross = t.find('x');
    int a = 0, b = 0;
    // Without an 'x', cross is npos and substr returns the whole text, so "720dpi" gives 720 here
    // and the same value downwards.
    if (!ParseInt(t.substr(0, cross), 1, 100000, &a)) return false;
    if (cross == std::string::npos) {
        b = a;
    } else if (!ParseInt(t.substr(cross + 1), 1, 100000, &b)) {
        return false;
    }
    *x = static_cast<int>(std::lround(a * scale));
    *y = static_cast<int>(std::lround(b * scale));
    // The limits apply after conversion to dots per inch: 20dpcm becomes 51 and passes, 19dpcm
    // becomes 48 and fails.
    return *x >= 50 && *x <= 9600 && *y >= 50 && *y <= 9600;
}

// Several keys write the same fields, so the later of two settings wins. Matching uses the
// lower-case copies, while messages quote the value as given.
int Set(vexo_settings *s, const std::string &key, const std::string &value, char *message, size_t size) {
    const std::string k = Lower(key);
    const std::string v = Lower(value);
    // Must come before the plain media branch, because a PWG size name is also a valid word and
    // would be stored as a media name. The key media-type never leads to the paper.
    if (k == "media" && LooksLikePwgSize(v)) {
        // IPP's media attribute names the size.
        return SetPaper(s, value, message, size);
    } else if (k == "media" || k == "media-type") {
        if (!IsWord(v))
            return Refuse(k + " '" + value + "' is neither a media name, a PWG media-type keyword nor a code",
                          message, size);
        s->media = v;
    } else if (k == "quality") {
        // The prefix is tested before IsWord, which accepts a colon: "ipp:9" would otherwise be
        // stored as a quality name instead of being refused.
        if (v.rfind("ipp:", 0) == 0) {
            if (!ParseInt(v.substr(4), VEXO_IPP_DRAFT, VEXO_IPP_HIGH, &s->qualityIpp))
                return Refuse("IPP print-quality '" + value + "' must be ipp:3, ipp:4 or ipp:5", message, size);
            // A quality is held either as a name or as an IPP value. Each branch that sets one
            // clears the other, with 0 standing for no IPP value.
            s->quality.clear();
        } else if (IsWord(v)) {
            s->quality = v;
            s->qualityIpp = 0;
        } else {
            return Refuse("quality '" + value + "' is neither a quality name, ipp:3 to ipp:5 nor a code", message,
                          size);
        }
    } else if (k == "print-quality") {
        int ipp = 0;
        if (v == "draft") {
            ipp = VEXO_IPP_DRAFT;
        } else if (v == "normal") {
            ipp = VEXO_IPP_NORMAL;
        } else if (v == "high") {
            ipp = VEXO_IPP_HIGH;
        } else if (!ParseInt(v, VEXO_IPP_DRAFT, VEXO_IPP_HIGH, &ipp)) {
            return Refuse("print-quality '" + value + "' is neither 3, 4, 5, draft, normal nor high", message, size);
        }
        s->qualityIpp = ipp;
        s->quality.clear();
    } else if (k == "paper") {
        return SetPaper(s, value, message, size);
    } else if (k == "color") {
        if (v == "color") {
            s->color = VEXO_COLOR;
        } else if (v == "monochrome") {
            s->color = VEXO_MONOCHROME;
        } else if (v == "color-no-black") {
            s->color = VEXO_COLOR_NO_BLACK;
        } else {
            return Refuse("color '" + value + "' is neither color, monochrome nor color-no-black", message, size);
        }
    } else if (k == "print-color-mode") {
        if (v == "color") {
            s->color = VEXO_COLOR;
        } else if (v == "monochrome" || v == "process-monochrome" || v == "bi-level" || v == "process-bi-level") {
            s->color = VEXO_MONOCHROME;
        } else if (v == "auto") {
            // This is the only word that stores -1 instead of a named colour mode; the key color
            // has no equivalent.
            s->color = -1;
        } else {
            return Refuse("print-color-mode '" + value +
                              "' is neither color, monochrome, process-monochrome, bi-level nor auto",
                          message, size);
        }
    } else if (k == "printer-resolution") {
        if (!ParseResolution(v, &s->xResolution, &s->yResolution))
            return Refuse("printer-resolution '" + value + "' is not XxYdpi or Ndpi from 50 to 9600 dpi", message,
                          size);
    } else if (k == "banner") {
        if (!ParseBool(value, &s->banner))
            return Refuse("banner '" + value + "' is neither true nor false", message, size);
    } else if (k == "head") {
        if (!ParseInt(value, INT16_MIN, INT16_MAX, &s->head))
            return Refuse("head '" + value + "' is not a print head code", message, size);
        // Zero and negative numbers are accepted as head codes, so a separate flag records that
        // one was given.
        s->headSet = true;
    } else if (k == "resolution") {
        // Kept apart from the x and y values of printer-resolution; setting either key does not
        // clear the other.
        if (!ParseInt(value, 60, 2880, &s->resolution))
            return Refuse("resolution '" + value + "' must be 60 to 2880 dots per inch", message, size);
    } else {
        return Refuse("unknown setting '" + key +
                          "' (media, quality, paper, color, banner, head, resolution, media-type, print-quality, "
                          "print-color-mode, printer-resolution)",
                      message, size);
    }
    return VEXO_OK;
}

}  // namespace

extern "C" {

vexo_settings *vexo_settings_new(void) {
    // The nothrow form returns null when memory runs out, so that bad_alloc does not cross the C
    // interface.
    return new (std::nothrow) vexo_settings();
}

void vexo_settings_free(vexo_settings *settings) {
    // Deleting null does nothing, so a failed vexo_settings_new needs no special case.
    delete settings;
}

int vexo_settings_set(vexo_settings *settings, const char *key, const char *value, char *message, size_t size) {
    if (settings == nullptr || key == nullptr || value == nullptr) {
        CopyMessage("vexo_settings_set: settings, key and value must not be null", message, size);
        return VEXO_ERR_ARGUMENT;
    }
    try {
        // The C strings become std::string in this call, inside the try block, so running out of
        // memory there is reported as a code too.
        const int result = Set(settings, key, value, message, size);
        if (result == VEXO_OK) CopyMessage("", message, size);
        return result;
    } catch (const std::bad_alloc &) {
        CopyMessage("out of memory", message, size);
        return VEXO_ERR_MEMORY;
    }
}

// Applies pairs from left to right and stops at the first refusal; the pairs before it stay
// applied.
int vexo_settings_parse(vexo_settings *settings, const char *text, char *message, size_t size) {
    if (settings == nullptr || text == nullptr) {
        CopyMessage("vexo_settings_parse: settings and text must not be null", message, size);
        return VEXO_ERR_ARGUMENT;
    }
    try {
        const std::string all = text;
        size_t at = 0;
        while (at < all.size()) {
            // Separators cannot be quoted, so a value cannot contain a blank or comma. In
            // "media=plain, quality=ipp:4" the comma and the blank enclose an empty piece, which
            // is skipped below.
            const size_t end = all.find_first_of(" ,\t\n", at);
            const std::string pair = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? all.size() : end + 1;
            if (pair.empty()) continue;
            // Only the first equals sign splits the pair; further ones belong to the value.
            const size_t equals = pair.find('=');
            if (equals == std::string::npos) return Refuse("'" + pair + "' is not key=value", message, size);
            const int result = Set(settings, pair.substr(0, equals), pair.substr(equals + 1), message, size);
            if (result != VEXO_OK) return result;
        }
        // Set writes no message on success, so it is cleared once here, also for a text without
        // pairs.
        CopyMessage("", message, size);
        return VEXO_OK;
    } catch (const std::bad_alloc &) {
        CopyMessage("out of memory", message, size);
        return VEXO_ERR_MEMORY;
    }
}

}  // extern "C"
