// Reading setting texts: names, PWG keywords and the models' codes.
#include "settings.h"

#include <new>

#include "kit_error.h"
#include "names.h"
#include "vexo/qxparm.h"
#include "vexo/vexohost.h"

using namespace vexo::host;

namespace {

// Returns the error code as well as writing the text, so a branch can reject a value in a single
// return statement.
int Refuse(const std::string &why, char *message, size_t size) {
    CopyMessage(why, message, size);
    return VEXO_ERR_SETTING;
}

// Leaves *value untouched when it returns false, so a refused banner text keeps the earlier
// setting.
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

// Tries three readings in a fixed order: a paper name, a numeric code, then a PWG size name. A
// refused text changes none of the paper fields.
int SetPaper(vexo_settings *s, const std::string &value, char *message, size_t size) {
    if (const PaperName *row = FindPaperByName(value)) {
        s->paper = row->code;
        s->paperWidth = row->width;
        s->paperHeight = row->height;
    } else if (int code = 0; ParseInt(value, INT16_MIN, INT16_MAX, &code)) {
        // A code without a table row is still accepted; its width and height become 0, which marks
        // the size as unknown.
        const PaperName *known = FindPaper(code);
        s->paper = code;
        s->paperWidth = known ? known->width : 0;
        s->paperHeight = known ? known->height : 0;
    } else if (int32_t w = 0, h = 0; ParsePwgSize(Lower(value), &w, &h)) {
        // A size that matches a table row takes that row's code and dimensions. The custom_ prefix
        // skips this lookup, so such a name stays QX_PAPER_CUSTOM with its own dimensions even if
        // a known paper has the same size.
        const PaperName *known = Lower(value).rfind("custom_", 0) == 0 ? nullptr : FindPaperBySize(w, h);
        s->paper = known ? known->code : QX_PAPER_CUSTOM;
        s->paperWidth = known ? known->width : w;
        s->paperHeight = known ? known->height : h;
    } else {
        return Refuse("paper '" + value +
                          "' is neither a PWG media size name (iso_a4_210x297mm, custom_100x150mm), "
                          "a short name (a4, letter) nor a paper size code",
                      message, size);
    }
    s->paperSet = true;
    return VEXO_OK;
}

// Key names match in any letter case. Each call overwrites the field, so the last of several
// values for one key wins.
int Set(vexo_settings *s, const std::string &key, const std::string &value, char *message, size_t size) {
    const std::string k = Lower(key);
    if (k == "media") {
        if (const MediaName *row = FindMediaByName(value)) {
            s->media = row->code;
        } else if (!ParseInt(value, INT16_MIN, INT16_MAX, &s->media)) {
            return Refuse("media '" + value + "' is neither plain, matte, photo, a PWG media-type keyword nor a code",
                          message, size);
        }
        s->mediaSet = true;
    } else if (k == "quality") {
        // Cleared first because the record may hold an earlier IPP value: after ipp:4, a later
        // "fine" must be read as a code, not as an IPP print-quality.
        s->qualityIpp = false;
        if (const QualityName *row = FindQualityByName(value)) {
            s->quality = row->code;
        } else if (Lower(value).rfind("ipp:", 0) == 0) {
            // substr(4) drops the "ipp:" prefix, so "IPP:5" stores 5 in quality, and qualityIpp
            // then tells it apart from the plain code 5.
            if (!ParseInt(value.substr(4), VEXO_IPP_DRAFT, VEXO_IPP_HIGH, &s->quality))
                return Refuse("IPP print-quality '" + value + "' must be ipp:3, ipp:4 or ipp:5", message, size);
            s->qualityIpp = true;
        } else if (!ParseInt(value, INT16_MIN, INT16_MAX, &s->quality)) {
            return Refuse("quality '" + value + "' is neither draft, normal, fine, photo, ipp:3 to ipp:5 nor a code",
                          message, size);
        }
        s->qualitySet = true;
    } else if (k == "paper") {
        // SetPaper sets paperSet itself, and only on success.
        return SetPaper(s, value, message, size);
    } else if (k == "color") {
        const std::string v = Lower(value);
        if (v == "color") {
            s->color = VEXO_COLOR;
        } else if (v == "monochrome") {
            s->color = VEXO_MONOCHROME;
        } else if (v == "color-no-black") {
            s->color = VEXO_COLOR_NO_BLACK;
        } else {
            return Refuse("color '" + value + "' is neither color, monochrome nor color-no-black", message, size);
        }
        s->colorSet = true;
    } else if (k == "banner") {
        // Banner, head and resolution have no "set" flag; if never given, they keep the defaults
        // false, 0 and 360.
        if (!ParseBool(value, &s->banner))
            return Refuse("banner '" + value + "' is neither true nor false", message, size);
    } else if (k == "head") {
        if (!ParseInt(value, INT16_MIN, INT16_MAX, &s->head))
            return Refuse("head '" + value + "' is not a print head code", message, size);
    } else if (k == "resolution") {
        if (!ParseInt(value, 60, 2880, &s->resolution))
            return Refuse("resolution '" + value + "' must be 60 to 2880 dots per inch", message, size);
    } else {
        return Refuse("unknown setting '" + key + "' (media, quality, paper, color, banner, head, resolution)",
                      message, size);
    }
    return VEXO_OK;
}

}  // namespace

extern "C" {

// Gives null when memory runs out, as no exception may reach a C caller. The caller owns the
// record and releases it with vexo_settings_free.
vexo_settings *vexo_settings_new(void) {
    return new (std::nothrow) vexo_settings();
}

// Null is accepted, since deleting a null pointer does nothing.
void vexo_settings_free(vexo_settings *settings) {
    delete settings;
}

int vexo_settings_set(vexo_settings *settings, const char *key, const char *value, char *message, size_t size) {
    if (settings == nullptr || key == nullptr || value == nullptr) {
        CopyMessage("vexo_settings_set: settings, key and value must not be null", message, size);
        return VEXO_ERR_ARGUMENT;
    }
    // Building the strings can throw bad_alloc, which has to be turned into a result code before
    // it leaves this C function.
    try {
        const int result = Set(settings, key, value, message, size);
        // Set writes a message only when it refuses, so the success case writes the buffer here.
        if (result == VEXO_OK) CopyMessage("", message, size);
        return result;
    } catch (const std::bad_alloc &) {
        CopyMessage("out of memory", message, size);
        return VEXO_ERR_MEMORY;
    }
}

// Applies the pairs from left to right and stops at the first bad one; pairs before it stay
// applied. A value cannot contain a space, comma, tab or newline here, as these separate pairs.
int vexo_settings_parse(vexo_settings *settings, const char *text, char *message, size_t size) {
    if (settings == nullptr || text == nullptr) {
        CopyMessage("vexo_settings_parse: settings and text must not be null", message, size);
        return VEXO_ERR_ARGUMENT;
    }
    try {
        const std::string all = text;
        size_t at = 0;
        while (at < all.size()) {
            // For "media=plain, quality=fine" the comma is at 11, so the pair is characters 0 to
            // 10 and the next search starts at 12. The space there yields an empty pair, skipped
            // below, and reading resumes at 13.
            const size_t end = all.find_first_of(" ,\t\n", at);
            const std::string pair = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? all.size() : end + 1;
            if (pair.empty()) continue;
            const size_t equals = pair.find('=');
            if (equals == std::string::npos) return Refuse("'" + pair + "' is not key=value", message, size);
            // Splits at the first equals sign; any further ones belong to the value.
            const int result = Set(settings, pair.substr(0, equals), pair.substr(equals + 1), message, size);
            if (result != VEXO_OK) return result;
        }
        CopyMessage("", message, size);
        return VEXO_OK;
    } catch (const std::bad_alloc &) {
        CopyMessage("out of memory", message, size);
        return VEXO_ERR_MEMORY;
    }
}

}  // extern "C"
