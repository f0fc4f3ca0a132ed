// Path-keeping access to a JSON description and the byte-string forms (text and hex).
#include "json_node.h"

#include <algorithm>
#include <cstring>

namespace vexo::model {

namespace {

// A short rendering of the value found, for the message.
std::string Found(const Json &j) {
    // The third argument of dump escapes non-ASCII characters, so the text is plain ASCII and the
    // cut at 37 cannot split a UTF-8 sequence; with the three dots a long value comes to exactly
    // 40 characters.
    std::string s = j.dump(-1, ' ', true);
    if (s.size() > 40) s = s.substr(0, 37) + "...";
    return s;
}

// The JSON Pointer escapes: "/" separates the steps of a path and "~" starts an escape, so the key
// "a/b~c" becomes "a~1b~0c" and still reads as one step.
std::string Escape(const std::string &key) {
    std::string out;
    for (char c : key) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out += c;
    }
    return out;
}

// Takes both letter cases; -1 stands for any other character, which ByteString turns into a
// failure.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// nlohmann's messages start with a bracketed exception name that means nothing to a model author.
std::string PlainMessage(const char *what) {
    std::string s = what;
    // A message without the closing bracket and space is passed on whole.
    const size_t close = s.find("] ");
    return close == std::string::npos ? s : s.substr(close + 2);
}

// Follows where the parser is, so that a failure can name the JSON path of the value it was
// reading; builds nothing.
class PathTracker : public nlohmann::json_sax<Json> {
  public:
    bool null() override { return Value(); }
    bool boolean(bool) override { return Value(); }
    bool number_integer(number_integer_t) override { return Value(); }
    bool number_unsigned(number_unsigned_t) override { return Value(); }
    bool number_float(number_float_t, const string_t &) override { return Value(); }
    bool string(string_t &) override { return Value(); }
    bool binary(binary_t &) override { return Value(); }
    bool start_object(std::size_t) override {
        // The object is counted in its enclosing array before its own level is pushed, because
        // Value looks at levels_.back().
        Value();
        levels_.push_back({false, 0, ""});
        return true;
    }
    bool key(string_t &key) override {
        // The key stays in place after its value ends, so a fault between two members is reported
        // at the earlier one.
        levels_.back().key = key;
        levels_.back().keyed = true;
        return true;
    }
    bool end_object() override {
        levels_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        // Same order as for objects: the new array is an element of its parent, not of itself.
        Value();
        levels_.push_back({true, 0, ""});
        return true;
    }
    bool end_array() override {
        levels_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string &token, const nlohmann::detail::exception &e) override {
        constexpr int kNumberOverflow = 406;
        message_ = e.id == kNumberOverflow ? "expected a number a double can hold, found " + token
                                           : "not valid JSON: " + PlainMessage(e.what());
        // False stops the parser at once, which leaves levels_ as they stood at the fault, for
        // Path to read.
        return false;
    }

    // The path of the value under way: the member whose key was read last, or, in the innermost
    // array, the element after those read.
    std::string Path() const {
        std::string path;
        for (size_t i = 0; i < levels_.size(); ++i) {
            const Level &l = levels_[i];
            if (l.array) {
                // Outer arrays moved their next on when the nested value began, so their step is
                // current. For a fault at x in [1, [2, x]] the outer level has current 1 and the
                // inner one next 1, which gives "/1/1".
                path = MemberPath(path, std::to_string(i + 1 == levels_.size() ? l.next : l.current));
            } else if (l.keyed) {
                // An object whose first key has not been read adds no step, so the path ends at
                // the object itself.
                path = MemberPath(path, l.key);
            }
        }
        return path.empty() ? "/" : path;
    }
    const std::string &Message() const { return message_; }

  private:
    struct Level {
        bool array;
        size_t next;  // arrays: index of the next element, and of the one being read
        std::string key;
        // Tells an object with no key read yet from one whose key is an empty string.
        bool keyed = false;
        size_t current = 0;
    };
    // A value starts: in an array it is the next element.
    bool Value() {
        // The post-increment leaves current at the index of the value now starting and next one
        // past it. Scalars, objects and arrays all come through here, so a nested value counts
        // once in its parent.
        if (!levels_.empty() && levels_.back().array) levels_.back().current = levels_.back().next++;
        return true;
    }
    std::vector<Level> levels_;
    std::string message_;
};

}  // namespace

// Valid text is parsed once. After a failure the same text is run again through the tracker, which
// meets the same fault and can say where it lies; the first exception is dropped for that reason.
Json ParseJson(const modelkit::Bytes &text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception &) {
    }
    PathTracker tracker;
    Json::sax_parse(text.begin(), text.end(), &tracker);
    throw DescriptionError(tracker.Path(), tracker.Message());
}

std::string MemberPath(const std::string &path, const std::string &key) {
    // The root's path is the empty string, so its member "a" gets "/a". The lone "/" for the root
    // is put in only when a fault is reported.
    return path + "/" + Escape(key);
}

void Node::Fail(const std::string &expected) const {
    throw DescriptionError(path_.empty() ? "/" : path_, "expected " + expected + ", found " + Found(*j_));
}

bool Node::Has(const char *key) const {
    // Answers false for a value that is not an object, where Get and Require fail.
    return j_->is_object() && j_->contains(key);
}

Node Node::Require(const char *key) const {
    if (!j_->is_object()) Fail("an object");
    auto it = j_->find(key);
    if (it == j_->end())
        throw DescriptionError(path_.empty() ? "/" : path_, std::string("expected a member \"") + key + "\"");
    // The new Node points into the same Json and copies nothing, so the parsed description must
    // outlive every Node taken from it.
    return Node(*it, MemberPath(path_, key));
}

std::optional<Node> Node::Get(const char *key) const {
    if (!j_->is_object()) Fail("an object");
    auto it = j_->find(key);
    if (it == j_->end()) return std::nullopt;
    return Node(*it, MemberPath(path_, key));
}

void Node::AllowOnly(std::initializer_list<const char *> keys) const {
    if (!j_->is_object()) Fail("an object");
    for (auto it = j_->begin(); it != j_->end(); ++it) {
        // Handled ahead of the list, so callers need not name "comment"; it must still be a
        // string, and the temporary Node gives the failure the member's own path.
        if (it.key() == "comment") {
            if (!it.value().is_string()) Node(it.value(), MemberPath(path_, "comment")).Fail("a string");
            continue;
        }
        const bool known =
            std::any_of(keys.begin(), keys.end(), [&](const char *k) { return it.key() == k; });
        if (known) continue;
        std::string list;
        for (const char *k : keys) list += std::string(list.empty() ? "" : ", ") + "\"" + k + "\"";
        throw DescriptionError(
            MemberPath(path_, it.key()),
            "unexpected member \"" + it.key() + "\"; expected one of " + list + " or \"comment\"");
    }
}

size_t Node::Size() const {
    if (!j_->is_array()) Fail("an array");
    return j_->size();
}

Node Node::At(size_t i) const {
    // Callers keep i below Size(), which also establishes that the value is an array; the index is
    // not checked again here.
    return Node((*j_)[i], path_ + "/" + std::to_string(i));
}

int64_t Node::Int(int64_t lo, int64_t hi) const {
    const std::string range = "an integer from " + std::to_string(lo) + " to " + std::to_string(hi);
    if (j_->is_number_unsigned()) {
        // Non-negative numbers arrive unsigned: both bounds still apply.
        const uint64_t u = j_->get<uint64_t>();
        // The signs of the bounds are tested before the casts, since a negative bound would turn
        // into a huge unsigned number. With bounds -5 and 10, the value 3 passes because lo is not
        // compared at all.
        if (hi < 0 || u > static_cast<uint64_t>(hi) || (lo > 0 && u < static_cast<uint64_t>(lo))) Fail(range);
        return static_cast<int64_t>(u);
    }
    // What still passes here is a negative integer. A number written with a fraction, 3.0
    // included, is a float to the parser and is refused.
    if (!j_->is_number_integer()) Fail(range);
    const int64_t v = j_->get<int64_t>();
    if (v < lo || v > hi) Fail(range);
    return v;
}

std::string Node::String() const {
    if (!j_->is_string()) Fail("a string");
    return j_->get<std::string>();
}

size_t Node::Choice(std::initializer_list<const char *> names) const {
    std::string list;
    for (const char *n : names) list += std::string(list.empty() ? "" : ", ") + "\"" + n + "\"";
    // The answer is the position in the caller's list, so callers may index a table with it. A
    // value that is not a string ends in the same failure as an unknown name.
    if (j_->is_string()) {
        const std::string s = j_->get<std::string>();
        size_t i = 0;
        for (const char *n : names) {
            if (s == n) return i;
            ++i;
        }
    }
    Fail("one of " + list);
}

int64_t Node::IntOr(const char *key, int64_t fallback, int64_t lo, int64_t hi) const {
    auto member = Get(key);
    // The fallback is returned as it is, without a check against lo and hi. A member that is
    // present but null does not count as absent and fails in Int.
    return member ? member->Int(lo, hi) : fallback;
}

modelkit::Bytes Node::ByteString() const {
    const char *expected = "a byte string (text, or {\"hex\": \"...\"})";
    if (j_->is_object()) {
        AllowOnly({"hex"});
        const Node hex = Require("hex");
        if (!hex.IsString()) hex.Fail("a string of hex digit pairs");
        const std::string s = hex.String();
        modelkit::Bytes out;
        // Holds the first digit of a pair, or -1 between pairs. For "1b" the 1 waits here until b
        // completes it: 1 << 4 | 11 is 27.
        int high = -1;
        for (char c : s) {
            if (c == ' ' || c == '\n' || c == '\t') {
                // White space may stand between pairs but not inside one: "1b 28" and "1b28" give
                // the same two bytes, while "1 b" fails.
                if (high >= 0) hex.Fail("a string of hex digit pairs");
                continue;
            }
            const int d = HexDigit(c);
            if (d < 0) hex.Fail("a string of hex digit pairs");
            if (high < 0) {
                high = d;
            } else {
                out.push_back(static_cast<uint8_t>(high << 4 | d));
                high = -1;
            }
        }
        // A digit left waiting means an odd number of digits.
        if (high >= 0) hex.Fail("a string of hex digit pairs");
        return out;
    }
    if (!j_->is_string()) Fail(expected);
    // The parser hands the string over as UTF-8; every character must be a code point below 256.
    const std::string &s = j_->get_ref<const std::string &>();
    modelkit::Bytes out;
    for (size_t i = 0; i < s.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(s[i]);
        // One-byte UTF-8 is the byte itself. Code points 0x80 to 0xFF take two bytes led by 0xC2
        // or 0xC3; a higher lead byte means a character above 0xFF and fails.
        if (c < 0x80) {
            out.push_back(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < s.size() &&
                   (static_cast<uint8_t>(s[i + 1]) & 0xC0) == 0x80) {
            // For U+00E9, stored as C3 A9, this gives 3 << 6 | 0x29, which is 0xE9.
            out.push_back(static_cast<uint8_t>((c & 0x03) << 6 | (static_cast<uint8_t>(s[i + 1]) & 0x3F)));
            ++i;
        } else {
            Fail("text whose characters are bytes (\\u0000 to \\u00ff)");
        }
    }
    return out;
}

std::string HexText(const modelkit::Bytes &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) s += ' ';
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

Json ByteStringJson(const modelkit::Bytes &bytes) {
    // A single byte outside space to tilde sends the whole string to hex. No bytes at all pass the
    // test and give an empty JSON string. ByteString reads both forms back.
    const bool printable =
        std::all_of(bytes.begin(), bytes.end(), [](uint8_t c) { return c >= 0x20 && c < 0x7F; });
    if (printable) return Json(std::string(bytes.begin(), bytes.end()));
    // nlohmann makes an object of a braced list whose elements are pairs led by a string, so this
    // is {"hex": "..."} and not an array.
    return Json{{"hex", HexText(bytes)}};
}

}  // namespace vexo::model

namespace vexo::model {

namespace {

constexpr size_t kLineWidth = 100;

bool IsFlat(const Json &j) {
    // An empty array counts as flat.
    if (!j.is_array()) return false;
    return std::all_of(j.begin(), j.end(), [](const Json &e) { return e.is_primitive(); });
}

// Short arrays of flat arrays (mode entries, say) may stand on one line too.
bool IsTable(const Json &j) {
    return j.is_array() && std::all_of(j.begin(), j.end(), IsFlat);
}

// Objects of scalars and flat arrays (a record, say) may stand on one line.
bool IsFlatObject(const Json &j) {
    if (!j.is_object()) return false;
    return std::all_of(j.begin(), j.end(), [](const Json &e) {
        // The last case lets a byte string in its {"hex": ...} form stand inside a one-line
        // record; objects nested deeper do not qualify.
        return e.is_primitive() || IsFlat(e) ||
               (e.is_object() &&
                std::all_of(e.begin(), e.end(), [](const Json &m) { return m.is_primitive(); }));
    });
}

// One-line form with a space after every comma and colon.
std::string Inline(const Json &j) {
    if (j.is_array()) {
        std::string s = "[";
        for (size_t i = 0; i < j.size(); ++i) s += (i ? ", " : "") + Inline(j[i]);
        return s + "]";
    }
    if (j.is_object()) {
        std::string s = "{";
        for (auto it = j.begin(); it != j.end(); ++it)
            s += (it == j.begin() ? "" : ", ") + Json(it.key()).dump(-1, ' ', true) + ": " +
                 Inline(it.value());
        return s + "}";
    }
    return j.dump(-1, ' ', true);
}

void Pretty(const Json &j, size_t indent, std::string *out) {
    const std::string pad(indent + 2, ' ');
    // Flat arrays stay on one line whatever their length; flat objects and tables do so only while
    // they fit. At indent 4 a one-line form of 96 characters is kept and one of 97 is broken up,
    // each part then being judged afresh at indent 6.
    if (j.empty() || !j.is_structured() || IsFlat(j) ||
        ((IsFlatObject(j) || IsTable(j)) && indent + Inline(j).size() <= kLineWidth)) {
        *out += Inline(j);
    } else if (j.is_object()) {
        *out += "{\n";
        size_t i = 0;
        for (auto it = j.begin(); it != j.end(); ++it, ++i) {
            *out += pad + Json(it.key()).dump(-1, ' ', true) + ": ";
            Pretty(it.value(), indent + 2, out);
            *out += i + 1 < j.size() ? ",\n" : "\n";
        }
        *out += std::string(indent, ' ') + "}";
    } else {
        *out += "[\n";
        for (size_t i = 0; i < j.size(); ++i) {
            *out += pad;
            Pretty(j[i], indent + 2, out);
            *out += i + 1 < j.size() ? ",\n" : "\n";
        }
        *out += std::string(indent, ' ') + "]";
    }
}

}  // namespace

std::string PrettyJson(const Json &j) {
    std::string out;
    Pretty(j, 0, &out);
    return out + "\n";
}

}  // namespace vexo::model
