// Reading a JSON description with the position of every value kept, so that a fault is reported by
// its JSON path together with what was expected there.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "modelkit/bytes.h"

namespace vexo::model {

using Json = nlohmann::ordered_json;

// A fault in a description: the JSON path ("/resources/2/key/0") and what should have been there.
class DescriptionError : public std::runtime_error {
  public:
    DescriptionError(std::string path, const std::string &message)
        : std::runtime_error(message), path_(std::move(path)) {}
    const std::string &Path() const { return path_; }

  private:
    std::string path_;
};

class Node {
  public:
    Node(const Json &value, std::string path) : j_(&value), path_(std::move(path)) {}

    const Json &Value() const { return *j_; }
    const std::string &Path() const { return path_; }
    bool IsObject() const { return j_->is_object(); }
    bool IsString() const { return j_->is_string(); }
    bool IsNumber() const { return j_->is_number_integer(); }

    [[noreturn]] void Fail(const std::string &expected) const;

    // Object members. Require fails when the member is missing; every object is checked against the
    // members it may have, "comment" being allowed everywhere.
    bool Has(const char *key) const;
    Node Require(const char *key) const;
    std::optional<Node> Get(const char *key) const;
    void AllowOnly(std::initializer_list<const char *> keys) const;

    // Array elements.
    size_t Size() const;
    Node At(size_t i) const;

    // Scalars.
    int64_t Int(int64_t lo, int64_t hi) const;
    std::string String() const;
    // One of the given names, answered as its index.
    size_t Choice(std::initializer_list<const char *> names) const;

    // Member helpers: an integer member with a default when it is absent.
    int64_t IntOr(const char *key, int64_t fallback, int64_t lo, int64_t hi) const;

    // A byte string: a JSON string whose characters are bytes (code points 0 to 255, so JSON's
    // \u00XX escapes give any byte), or {"hex": "1b 28 64"}.
    modelkit::Bytes ByteString() const;

  private:
    const Json *j_;
    std::string path_;
};

// The JSON form of bytes as a dump writes it: printable text as a string, anything else as hex.
Json ByteStringJson(const modelkit::Bytes &bytes);
std::string HexText(const modelkit::Bytes &bytes);

// A byte field of N bytes: the member's bytes, zero-padded; all zero when the member is absent.
template <size_t N>
std::array<uint8_t, N> FixedBytes(const Node &rec, const char *member) {
    std::array<uint8_t, N> a{};
    if (auto n = rec.Get(member)) {
        const modelkit::Bytes b = n->ByteString();
        if (b.size() > N) n->Fail("at most " + std::to_string(N) + " bytes");
        std::copy(b.begin(), b.end(), a.begin());
    }
    return a;
}

// A dump writes byte fields without their trailing zeros and left out when they are all zero.
template <size_t N>
void PutFixedBytes(Json &j, const char *member, const std::array<uint8_t, N> &a) {
    size_t end = N;
    while (end > 0 && a[end - 1] == 0) --end;
    if (end) j[member] = ByteStringJson(modelkit::Bytes(a.begin(), a.begin() + end));
}

// Opaque values kept as stored (four bytes, say) are written in hex, all their bytes, unless zero.
template <size_t N>
void PutOpaqueBytes(Json &j, const char *member, const std::array<uint8_t, N> &a) {
    if (std::any_of(a.begin(), a.end(), [](uint8_t b) { return b != 0; }))
        j[member] = Json{{"hex", HexText(modelkit::Bytes(a.begin(), a.end()))}};
}

// JSON path of a member or element below `path`.
std::string MemberPath(const std::string &path, const std::string &key);

// Parses JSON text. Bad text, a number too large for a double included, throws DescriptionError
// with the path of the value being read and the parser's reason ("not valid JSON: ...").
Json ParseJson(const modelkit::Bytes &text);

}  // namespace vexo::model

namespace vexo::model {

// Indented JSON in which arrays of numbers and strings stay on one line, so that records read as
// rows. Non-ASCII characters are written as \u escapes.
std::string PrettyJson(const Json &j);

}  // namespace vexo::model
