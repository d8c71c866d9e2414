// Records: plain structs that list their JSON fields once, read and written by shared code.
//
// A record declares its fields, in output order, in one static member template. Every reader
// and writer (JSON text with positions, JSON bytes, a JSON value, compact and pretty text, the
// conversion into a JSON value) is a visitor over that one list, so the forms cannot drift:
//
//   struct Ratchet {
//     std::string rule;                          // required: "missing field `rule`"
//     std::optional<std::uint32_t> budget;       // optional: absent or null reads as none
//     std::vector<std::string> paths;            // defaulted: absent keeps the initializer
//     bool strict = false;
//
//     static constexpr std::string_view kName = "Ratchet";  // "struct Ratchet"
//     static constexpr UnknownKeys kUnknownKeys = UnknownKeys::kReject;  // the default
//     static constexpr ArrayForm kArrayForm = ArrayForm::kAccepted;      // the default
//     template <class Self, class V>
//     static void describe(Self& self, V& v) {
//       v.field("rule", self.rule);
//       v.optional("budget", self.budget);
//       v.defaulted("paths", self.paths, kOmitEmpty);   // left out on writing when empty
//       v.defaulted("strict", self.strict, kOmitFalse); // written only when true
//     }
//   };
//
//   Result<Ratchet> r = read_json_text<Ratchet>(text);      // messages " at line L column C"
//   Result<Ratchet> s = read_json_value<Ratchet>(value);    // messages without a position
//   Result<std::string> t = write_json(r.value(), JsonStyle::kPretty);
//   JsonValue v = to_json_value(r.value());
//
// The visitor calls:
//   v.field(key, member [, flags])      required; null is a type fault
//   v.optional(key, member [, flags])   member is std::optional<T>; absent and null give none;
//                                       not written when none (kNullWhenAbsent writes null)
//   v.defaulted(key, member [, flags])  absent (or a missing trailing array element) keeps the
//                                       member's initializer; null is a type fault
//   v.flatten(member)                   another record whose keys stand inline in this object;
//                                       read after the object has ended, from the members that
//                                       this record does not declare (as buffered content, so
//                                       a too-long array there reads "N elements in sequence");
//                                       no array form
//   v.rest(member)                      the undeclared keys (kKeep), declared last and written
//                                       after the declared keys: a std::map<std::string,
//                                       JsonValue> keeps them in byte order, a JsonObject in
//                                       the order read
// Field flags (combine with |): kOmitEmpty, kOmitFalse, kNullWhenAbsent, kElementRequired
// (an optional field whose array element must be there).
//
// A record may also declare `static std::string check(const Self&)`: run after a successful
// read (object or array form), a non-empty result fails the read with that message, placed like
// a missing key (behind the record's closing bracket). A value reader made with
// RecordChecks::kSkip (read_json_value's third argument) passes every check over, in nested
// records too, for readers that take every value of the declared shape.
//
// Record-level traits, all optional static constexpr members:
//   kName          the name in "struct {}" and "struct {} with N elements" (required)
//   kUnknownKeys   kReject (default), kSkip (skipped, must be well-formed) or kKeep (buffered
//                  into rest, or dropped when the record has no rest)
//   kArrayForm     kAccepted (default unless flatten or rest is used) or kRefused
//
// Value types: bool, the integer types ("u8", "u32", "u64", "i64"...), double ("f64"),
// std::string, std::optional<T>, std::vector<T>, std::set<std::string>, std::pair<A, B>
// ("a tuple of size 2"),
// std::map<std::string, T> (byte order; a repeated key keeps the later value),
// std::map<E, T> for a vocabulary E (declaration order), JsonValue, JsonObject (insertion
// order), records, vocabulary enums (model/vocabulary.h) and untagged alternatives.
//
// Vocabulary enums are read as a string: another word fails "`{}` is not a valid {}" with the
// vocabulary's kName. A vocabulary that declares `static constexpr bool kVariantWords = true;`
// is read as a variant word instead: a string or a one-key object {"word": null}, another word
// failing "unknown variant `{}`, expected {}".
//
// Untagged alternatives: a struct with `static constexpr std::string_view kUntaggedName` and a
// member `form` of type std::variant<A, B, ...>. The alternatives are tried in order on the
// whole value; when none reads, "data did not match any variant of untagged enum {}".
//
// Other types (a path, a date, a one-or-many list with its own message) hook in by
// specializing JsonCodec<T> with the four functions listed in record_codec.h; a text reader
// there places an error at once (JsonReader::fail_here) or leaves it to the enclosing value
// (fail_unplaced).
//
// Where the text reader places errors: a syntax fault at the byte concerned; a wrong type or
// out-of-range number behind the literal, number or string (an array or object just before its
// bracket); an undeclared or repeated key behind the key and the blanks after it; a missing key,
// a short array, a word outside its vocabulary, an untagged mismatch and a flattened group's
// faults behind the enclosing record's or list's closing bracket (in an array also over a comma
// and the blanks after it). The innermost placement wins.
//
// The three readers differ only where the input forces it: text and bytes (read_json_text,
// read_json_bytes; both check each string's UTF-8, so a text that breaks its promise is refused
// with "invalid unicode code point") carry positions and fail a too-long array with "trailing
// characters"; a parsed value (read_json_value, ValueSource::kValue) fails it with "invalid
// length N, expected fewer elements in array"; buffered content (ValueSource::kContent) with
// "invalid length N, expected M elements in sequence". Variant words of the wrong shape give
// "expected value" from text, "string or map" / "map with a single key" from values.
//
// Hand-written readers of larger documents read one value at a time with read_json(reader, x)
// from a JsonReader standing before the value; writers of parts use JsonCodec<T>::write.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "model/json_value.h"

namespace aw::model {

enum class UnknownKeys : std::uint8_t { kReject, kSkip, kKeep };
enum class ArrayForm : std::uint8_t { kAccepted, kRefused };

// Flags of one field; combine with |.
struct FieldFlags {
  std::uint8_t bits = 0;
  constexpr FieldFlags operator|(FieldFlags other) const {
    return FieldFlags{static_cast<std::uint8_t>(bits | other.bits)};
  }
  constexpr bool has(FieldFlags f) const { return (bits & f.bits) == f.bits && f.bits != 0; }
};
// Not written when the list, map or text is empty.
inline constexpr FieldFlags kOmitEmpty{1};
// Not written when the boolean is false.
inline constexpr FieldFlags kOmitFalse{2};
// An absent optional value is written as null instead of being left out.
inline constexpr FieldFlags kNullWhenAbsent{4};
// In the array form the element of this optional field must be there.
inline constexpr FieldFlags kElementRequired{8};

// The kept undeclared keys of a record.
using RestMap = std::map<std::string, JsonValue>;

}  // namespace aw::model

#include "model/record_codec.h"  // IWYU pragma: export
