// Reading a model's description file (written by vexo-model beside the model file): every value is
// checked, and a fault names the file, the place in it and what was expected there.
#include "vocabulary.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <utility>

#include "kit_error.h"
#include "names.h"
#include "settings.h"
#include "vexo/vexohost.h"

namespace vexo::host {

namespace {

// A description is a few kilobytes; anything far larger is no description.
constexpr long kMaxFileBytes = 1 << 20;
// Parse calls itself for each nested value, so this limit bounds the stack that a damaged file can
// use. The outermost value has depth 0; a value at depth 16 is still read and one at depth 17 is
// refused. The deepest value the vocabulary needs, a keyword in a media row's "pwg" array, lies at
// depth 4.
constexpr int kMaxDepth = 16;

// A JSON value, as much of JSON as a description uses: every value is read, numbers other than
// whole ones only as such. The kit reads JSON itself rather than through the JSON library the
// tools use: that library's destructor and comparisons allocate inside noexcept functions, so an
// allocation that fails there ends the host's process instead of answering VEXO_ERR_MEMORY.
struct Value {
    // The kind decides which other field counts: integer for kInt, text for kString, items for
    // kArray, members for kObject. A kBool does not keep which of the two words was read.
    enum Kind { kNull, kBool, kInt, kNumber, kString, kArray, kObject } kind = kNull;
    int64_t integer = 0;
    std::string text;
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> members;

    // Members stay in file order and are searched linearly, so the first of two equal keys wins.
    // The result points into this object's own vector and is good only while that object lives
    // unchanged.
    const Value *Find(const char *key) const {
        for (const auto &[k, v] : members)
            if (k == key) return &v;
        return nullptr;
    }
};

// JSON text into a Value; a fault names its byte offset.
class Parser {
  public:
    // Both strings are held by reference and must outlive the parser; ParseVocabulary uses it as a
    // temporary within one expression, while its arguments are still alive.
    Parser(const std::string &text, const std::string &name) : t_(text), name_(name) {}

    // A description is exactly one value: white space may follow it, but a second value or stray
    // text is a fault, which also catches input such as "truex".
    Value Document() {
        Value v = Parse(0);
        Space();
        if (at_ != t_.size()) Fail("text after the JSON value");
        return v;
    }

  private:
    // It never returns, so the callers go on without a failure path of their own. The offset is
    // where reading had got to, which may be just past the offending character.
    [[noreturn]] void Fail(const std::string &what) const {
        throw KitError{VEXO_ERR_MODEL, 0,
                       "model description " + name_ + ": not JSON at byte " + std::to_string(at_) + ": " + what};
    }

    void Space() {
        while (at_ < t_.size() && (t_[at_] == ' ' || t_[at_] == '\t' || t_[at_] == '\n' || t_[at_] == '\r')) ++at_;
    }

    // White space is skipped even when the character does not match, so after a false result at_
    // stands on the next significant byte or at the end.
    bool Take(char c) {
        Space();
        if (at_ < t_.size() && t_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    void Expect(char c) {
        if (!Take(c)) Fail(std::string("expected '") + c + "'");
    }

    // Matches at the current byte without skipping space, since it also looks for the second half
    // of a surrogate pair inside a text. When the remaining text is shorter than the word, compare
    // sees unequal lengths and nothing is consumed.
    bool Word(const char *word) {
        const size_t n = std::strlen(word);
        if (t_.compare(at_, n, word) != 0) return false;
        at_ += n;
        return true;
    }

    // Recursive descent: the first significant byte selects the kind, and at_ is left just behind
    // the value.
    Value Parse(int depth) {
        if (depth > kMaxDepth) Fail("values nested too deeply");
        Space();
        if (at_ >= t_.size()) Fail("the text ends where a value belongs");
        Value v;
        const char c = t_[at_];
        if (c == '{') {
            ++at_;
            v.kind = Value::kObject;
            // The empty object is settled here, because the loop below insists on a member. For
            // the same reason a trailing comma, as in {"a":1,}, is a fault.
            if (Take('}')) return v;
            do {
                Space();
                if (at_ >= t_.size() || t_[at_] != '"') Fail("expected a member name");
                std::string key = String();
                Expect(':');
                // The key is not yet moved from while the nested Parse runs; std::move is only a
                // cast, and the pair is built after both arguments are evaluated.
                v.members.emplace_back(std::move(key), Parse(depth + 1));
            } while (Take(','));
            Expect('}');
        } else if (c == '[') {
            ++at_;
            v.kind = Value::kArray;
            if (Take(']')) return v;
            do v.items.push_back(Parse(depth + 1));
            while (Take(','));
            Expect(']');
        } else if (c == '"') {
            v.kind = Value::kString;
            v.text = String();
        } else if (Word("true") || Word("false")) {
            v.kind = Value::kBool;
        } else if (Word("null")) {
            v.kind = Value::kNull;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            Number(&v);
        } else {
            Fail(std::string("unexpected '") + c + "'");
        }
        return v;
    }

    // Expects at_ on a digit or a minus sign. It is lenient about form: leading zeros pass, so 007
    // is the whole number 7.
    void Number(Value *v) {
        const size_t start = at_;
        if (t_[at_] == '-') ++at_;
        bool whole = true, digits = false;
        int64_t value = 0;
        bool big = false;
        while (at_ < t_.size() && t_[at_] >= '0' && t_[at_] <= '9') {
            digits = true;
            // Checked before the multiplication so that value * 10 + 9 cannot overflow int64_t.
            // Once big is set the digits are still consumed but no longer counted, and the result
            // is marked kNumber, which Reader::Int refuses.
            if (value > (INT64_MAX - 9) / 10) big = true;
            if (!big) value = value * 10 + (t_[at_] - '0');
            ++at_;
        }
        if (!digits) Fail("a number without digits");
        // A fraction or exponent is skipped, not evaluated. 12.5 becomes a kNumber with 12 in
        // integer, so integer must not be used without checking for kInt first; 1e3 and 1.0 are
        // not whole numbers here either.
        while (at_ < t_.size() && (std::strchr("0123456789.eE+-", t_[at_]) != nullptr)) {
            whole = false;
            ++at_;
        }
        v->kind = whole && !big ? Value::kInt : Value::kNumber;
        v->integer = t_[start] == '-' ? -value : value;
    }

    // Appends one code point as one to four bytes: the lead byte carries the top bits and each
    // following byte six more. For 0xe9 the bytes are 0xc0 | 3 = 0xc3 and 0x80 | 0x29 = 0xa9.
    static void Utf8(uint32_t code, std::string *out) {
        if (code < 0x80) {
            *out += static_cast<char>(code);
        } else if (code < 0x800) {
            *out += static_cast<char>(0xc0 | code >> 6);
            *out += static_cast<char>(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            *out += static_cast<char>(0xe0 | code >> 12);
            *out += static_cast<char>(0x80 | (code >> 6 & 0x3f));
            *out += static_cast<char>(0x80 | (code & 0x3f));
        } else {
            *out += static_cast<char>(0xf0 | code >> 18);
            *out += static_cast<char>(0x80 | (code >> 12 & 0x3f));
            *out += static_cast<char>(0x80 | (code >> 6 & 0x3f));
            *out += static_cast<char>(0x80 | (code & 0x3f));
        }
    }

    uint32_t Hex4() {
        if (at_ + 4 > t_.size()) Fail("a \\u escape needs four hex digits");
        uint32_t code = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = t_[at_++];
            const int digit = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10
                              : h >= 'A' && h <= 'F'   ? h - 'A' + 10
                                                       : -1;
            if (digit < 0) Fail("a \\u escape needs four hex digits");
            code = code << 4 | static_cast<uint32_t>(digit);
        }
        return code;
    }

    // Must be called with at_ on the opening quote, which it skips unseen; both call sites in
    // Parse have tested for it. Returns the unescaped text with at_ behind the closing quote.
    std::string String() {
        ++at_;  // the opening quote
        std::string out;
        while (true) {
            if (at_ >= t_.size()) Fail("a text without its closing quote");
            const char c = t_[at_++];
            if (c == '"') return out;
            // The cast matters where char is signed: without it, bytes from 0x80 up, as in UTF-8
            // text, would be negative and be taken for control characters.
            if (static_cast<unsigned char>(c) < 0x20) Fail("a control character inside a text");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= t_.size()) Fail("a text without its closing quote");
            const char e = t_[at_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    uint32_t code = Hex4();
                    // Code points above 0xffff come as two escapes, a high half and then a low
                    // one, and neither may stand alone.
                    if (code >= 0xd800 && code < 0xdc00) {
                        if (!Word("\\u")) Fail("a lone surrogate in a \\u escape");
                        const uint32_t low = Hex4();
                        if (low < 0xdc00 || low >= 0xe000) Fail("a lone surrogate in a \\u escape");
                        code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                    } else if (code >= 0xdc00 && code < 0xe000) {
                        Fail("a lone surrogate in a \\u escape");
                    }
                    Utf8(code, &out);
                    break;
                }
                default:
                    Fail(std::string("an unknown escape \\") + e);
            }
        }
    }

    const std::string &t_;
    const std::string &name_;
    size_t at_ = 0;
};

// Typed access to the parsed values. Each check either hands back a usable value or throws through
// Fault with the path of the value, such as media[2].code, so ParseVocabulary needs no error
// handling of its own.
class Reader {
  public:
    explicit Reader(std::string name) : name_(std::move(name)) {}

    [[noreturn]] void Fault(const std::string &path, const std::string &what) const {
        throw KitError{VEXO_ERR_MODEL, 0, "model description " + name_ + ": " + path + ": " + what};
    }

    // With required true the result is never null, which is why callers pass it straight on to Int
    // or Word. With required false null means the key is absent; a JSON null is present and comes
    // back as a Value of kind kNull.
    const Value *Member(const Value &object, const std::string &path, const char *key, bool required) const {
        const Value *v = object.Find(key);
        if (v == nullptr && required) Fault(path, std::string("missing \"") + key + "\"");
        return v;
    }

    // The value must not be null. The narrowing cast at the end relies on min and max lying within
    // int, as they do for each caller here.
    int Int(const Value *value, const std::string &path, long min, long max) const {
        if (value->kind != Value::kInt) Fault(path, "expected a whole number");
        if (value->integer < min || value->integer > max)
            Fault(path, "expected a number from " + std::to_string(min) + " to " + std::to_string(max));
        return static_cast<int>(value->integer);
    }

    // A name or keyword: printable ASCII without spaces, quotes or slashes, so that every front end
    // can use it as an option word.
    std::string Word(const Value *value, const std::string &path) const {
        if (value->kind != Value::kString) Fault(path, "expected a text");
        const std::string &text = value->text;
        if (text.empty() || text.size() > 64) Fault(path, "expected a text of 1 to 64 characters");
        if (!IsWord(text))
            Fault(path, "'" + text + "' must be printable characters without spaces, quotes or slashes");
        return text;
    }

    // Looser than Word: spaces, slashes and bytes from 0x80 up are allowed, since these are names
    // to show rather than words to type. The length counts bytes, so an accented letter in UTF-8
    // takes two.
    std::string Text(const Value *value, const std::string &path) const {
        if (value->kind != Value::kString) Fault(path, "expected a text");
        const std::string &text = value->text;
        if (text.empty() || text.size() > 127) Fault(path, "expected a text of 1 to 127 characters");
        for (const char c : text)
            if (static_cast<unsigned char>(c) < ' ' || c == '"') Fault(path, "a text without control characters or quotes");
        return text;
    }

    // Null means the section is absent, which callers treat as having no rows. Any other kind,
    // including an explicit JSON null, is a fault.
    const std::vector<Value> *Array(const Value &object, const char *key) const {
        const Value *value = object.Find(key);
        if (value == nullptr) return nullptr;
        if (value->kind != Value::kArray) Fault(key, "expected an array");
        return &value->items;
    }

    // Checks the row and returns the same reference, so the caller can bind it in one step; it
    // lives as long as the parsed root.
    const Value &Object(const Value &row, const std::string &at) const {
        if (row.kind != Value::kObject) Fault(at, "expected an object");
        return row;
    }

  private:
    std::string name_;
};

// Each row is compared with the earlier ones, so the fault names the later of the two. T needs an
// int code and a string name; codes and names must each be unique, while ranks may repeat.
template <typename T>
void Unique(const Reader &r, const std::vector<T> &rows, const std::string &what) {
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = 0; j < i; ++j) {
            if (rows[i].code == rows[j].code)
                r.Fault(what + "[" + std::to_string(i) + "]", "code " + std::to_string(rows[i].code) + " given twice");
            if (rows[i].name == rows[j].name)
                r.Fault(what + "[" + std::to_string(i) + "]", "name '" + rows[i].name + "' given twice");
        }
}

}  // namespace

// The suffix is matched in lower case only, and a bare ".tbl" is kept whole because nothing would
// be left of it: "x.tbl" gives "x.vocab.json", ".tbl" gives ".tbl.vocab.json".
std::string VocabularyFileName(const std::string &modelFile) {
    std::string stem = modelFile;
    if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".tbl") == 0) stem.resize(stem.size() - 4);
    return stem + ".vocab.json";
}

// The text is first parsed whole, then read section by section into v, and the first fault ends it
// by exception, so no partly filled vocabulary gets out. Sections may be missing and unknown
// members are ignored: "{}" gives empty lists, but with fromModel true.
Vocabulary ParseVocabulary(const std::string &text, const std::string &name) {
    const Reader r(name);
    const Value root = Parser(text, name).Document();
    if (root.kind != Value::kObject) r.Fault("(the file)", "expected an object");
    Vocabulary v;
    v.fromModel = true;
    // The marker is optional, but if present it must be right, so a JSON file of another kind that
    // states its own is refused.
    if (const Value *kind = r.Member(root, "", "kind", false);
        kind && (kind->kind != Value::kString || kind->text != "vocabulary"))
        r.Fault("kind", "expected \"vocabulary\"");
    if (const Value *make = r.Member(root, "", "make_and_model", false))
        v.makeAndModel = r.Text(make, "make_and_model");

    if (const auto *media = r.Array(root, "media"))
        for (size_t i = 0; i < media->size(); ++i) {
            const std::string at = "media[" + std::to_string(i) + "]";
            const Value &row = r.Object((*media)[i], at);
            VocabMedia m;
            // Codes are limited to what an int16_t holds, the type of the query values in cm3.h.
            m.code = r.Int(r.Member(row, at, "code", true), at + ".code", INT16_MIN, INT16_MAX);
            m.name = r.Word(r.Member(row, at, "name", true), at + ".name");
            // One keyword may be given as a plain text or several as an array; both end up in the
            // same vector in file order, and an empty array is refused so that each medium has at
            // least one keyword.
            const Value *pwg = r.Member(row, at, "pwg", true);
            if (pwg->kind == Value::kString) {
                m.pwg.push_back(r.Word(pwg, at + ".pwg"));
            } else if (pwg->kind == Value::kArray && !pwg->items.empty()) {
                for (size_t k = 0; k < pwg->items.size(); ++k)
                    m.pwg.push_back(r.Word(&pwg->items[k], at + ".pwg[" + std::to_string(k) + "]"));
            } else {
                r.Fault(at + ".pwg", "expected a PWG media-type keyword or a non-empty array of them");
            }
            m.rank = r.Int(r.Member(row, at, "rank", true), at + ".rank", 0, 1000000);
            v.media.push_back(std::move(m));
        }
    Unique(r, v.media, "media");
    // A keyword must lead to one medium only, so each list is compared with those of the earlier
    // media. Repeats within a single row are not looked at.
    for (size_t i = 0; i < v.media.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            for (const std::string &k : v.media[i].pwg)
                for (const std::string &l : v.media[j].pwg)
                    if (k == l)
                        r.Fault("media[" + std::to_string(i) + "].pwg",
                                "keyword '" + k + "' means media " + v.media[j].name + " already");

    if (const auto *qualities = r.Array(root, "qualities"))
        for (size_t i = 0; i < qualities->size(); ++i) {
            const std::string at = "qualities[" + std::to_string(i) + "]";
            const Value &row = r.Object((*qualities)[i], at);
            VocabQuality q;
            q.code = r.Int(r.Member(row, at, "code", true), at + ".code", INT16_MIN, INT16_MAX);
            q.name = r.Word(r.Member(row, at, "name", true), at + ".name");
            // VEXO_IPP_DRAFT and VEXO_IPP_HIGH are the ends of the accepted range. Several
            // qualities may share one IPP value; only code and name must be unique.
            q.ipp = r.Int(r.Member(row, at, "ipp", true), at + ".ipp", VEXO_IPP_DRAFT, VEXO_IPP_HIGH);
            q.rank = r.Int(r.Member(row, at, "rank", true), at + ".rank", 0, 1000000);
            v.qualities.push_back(std::move(q));
        }
    Unique(r, v.qualities, "qualities");

    if (const auto *papers = r.Array(root, "papers"))
        for (size_t i = 0; i < papers->size(); ++i) {
            const std::string at = "papers[" + std::to_string(i) + "]";
            const Value &row = r.Object((*papers)[i], at);
            VocabPaper p;
            p.code = r.Int(r.Member(row, at, "code", true), at + ".code", INT16_MIN, INT16_MAX);
            p.name = r.Word(r.Member(row, at, "name", true), at + ".name");
            p.pwg = r.Word(r.Member(row, at, "pwg", true), at + ".pwg");
            const Value *size = r.Member(row, at, "size", true);
            if (size->kind != Value::kArray || size->items.size() != 2)
                r.Fault(at + ".size", "expected [width, height] in 1/100 mm");
            // A4 is [21000, 29700], that is 210 by 297 mm. The height may be ten times the largest
            // width: 100 m against 10 m. Zero is refused for both.
            p.width = r.Int(&size->items[0], at + ".size[0]", 1, 1000000);
            p.height = r.Int(&size->items[1], at + ".size[1]", 1, 10000000);
            v.papers.push_back(std::move(p));
        }
    // Only codes and names are compared; two papers may carry the same PWG size name.
    Unique(r, v.papers, "papers");

    if (const Value *inks = r.Member(root, "", "inks", false)) {
        if (inks->kind != Value::kObject) r.Fault("inks", "expected an object of ink names");
        for (const auto &[key, value] : inks->members) {
            // Turns the key into an index of v.inks by comparing it with the word of each ink. An
            // unknown key is a fault rather than being skipped, so a misspelt ink does not go
            // unnoticed; inks not mentioned keep an empty name.
            int ink = -1;
            for (int i = 0; i < kInkCount; ++i)
                if (key == InkWord(i)) ink = i;
            if (ink < 0) r.Fault("inks." + key, "not an ink (cyan, magenta, yellow, black, light-cyan, ...)");
            v.inks[ink] = r.Text(&value, "inks." + key);
        }
    }
    return v;
}

Vocabulary ReadVocabulary(const std::string &dir, const std::string &file) {
    const std::string path = dir + "/" + VocabularyFileName(file);
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        // Only ENOENT counts as "no description". Other failures, such as a folder that may not be
        // searched, are reported, so that the neutral names do not silently replace a description
        // that may be there.
        if (errno == ENOENT) return Vocabulary{};
        throw KitError{VEXO_ERR_MODEL, 0, "model description " + path + " cannot be read: " + std::strerror(errno)};
    }
    // Tested before fopen, because opening a named pipe for reading would block until something
    // opens it for writing.
    if (!S_ISREG(status.st_mode))
        throw KitError{VEXO_ERR_MODEL, 0, "model description " + path + " is not a regular file"};
    if (status.st_size > kMaxFileBytes)
        throw KitError{VEXO_ERR_MODEL, 0,
                       "model description " + path + " is larger than " + std::to_string(kMaxFileBytes) + " bytes"};
    FILE *in = std::fopen(path.c_str(), "rb");
    if (in == nullptr)
        throw KitError{VEXO_ERR_MODEL, 0, "model description " + path + " cannot be read: " + std::strerror(errno)};
    std::string text;
    char buffer[4096];
    size_t got = 0;
    // The size is checked again while reading, as the file may have grown since stat. The test
    // comes before each append, so text never exceeds the limit by more than one buffer of 4096
    // bytes.
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0 && text.size() <= static_cast<size_t>(kMaxFileBytes))
        text.append(buffer, got);
    // fread returns 0 both at the end and on an error; only ferror tells them apart, and it must
    // be asked before fclose ends the stream.
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed) throw KitError{VEXO_ERR_MODEL, 0, "model description " + path + " cannot be read"};
    // The full path goes in as the name, so faults in the content point to the file just as the
    // errors above do.
    return ParseVocabulary(text, path);
}

}  // namespace vexo::host
