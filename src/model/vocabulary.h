// The shape of a vocabulary: a fixed list of words, each naming one value of an enumeration.
//
// An enumeration E becomes a vocabulary by specializing Vocabulary<E> next to its declaration:
//
//   enum class Severity : std::uint8_t { kIgnore, kInfo, kWarn, kError };
//   template <> struct Vocabulary<Severity> {
//     static constexpr std::string_view kName = "severity";  // named in "`{}` is not a valid {}"
//     static constexpr std::array<WordEntry<Severity>, 4> kWords{{
//         {Severity::kIgnore, "ignore"}, {Severity::kInfo, "info"},
//         {Severity::kWarn, "warn"}, {Severity::kError, "error"}}};
//   };
//
// The table lists every value once, in declaration order, which is also the order of the kinds.
// Readers and writers of records reach words only through this table.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/result.h"

namespace aw::model {

template <class E>
struct WordEntry {
  E value;
  std::string_view word;
};

// Primary template left undefined: only specializations are vocabularies.
template <class E>
struct Vocabulary;

template <class E>
concept HasVocabulary = requires {
  Vocabulary<E>::kName;
  Vocabulary<E>::kWords;
};

// The word of a value. Every value of a vocabulary has one.
template <HasVocabulary E>
constexpr std::string_view word_of(E value) {
  for (const auto& entry : Vocabulary<E>::kWords) {
    if (entry.value == value) {
      return entry.word;
    }
  }
  return {};
}

// The value a word names; nullopt for a word outside the vocabulary. Case-sensitive, byte-exact.
template <HasVocabulary E>
constexpr std::optional<E> find_word(std::string_view word) {
  for (const auto& entry : Vocabulary<E>::kWords) {
    if (entry.word == word) {
      return entry.value;
    }
  }
  return std::nullopt;
}

// Position of a value in its vocabulary: the order of its kinds.
template <HasVocabulary E>
constexpr std::size_t ordinal_of(E value) {
  std::size_t i = 0;
  for (const auto& entry : Vocabulary<E>::kWords) {
    if (entry.value == value) {
      return i;
    }
    ++i;
  }
  return i;
}

// The word of a value, as every JSON writer spells it.
template <HasVocabulary E>
constexpr std::string_view as_word(E value) {
  return word_of(value);
}

// What a parser gives for a word outside its vocabulary: a copy of the word (possibly empty)
// and the vocabulary's name.
struct InvalidWord {
  std::string word;
  std::string vocabulary;

  // "`{word}` is not a valid {vocabulary}".
  std::string message() const { return "`" + word + "` is not a valid " + vocabulary; }
  friend bool operator==(const InvalidWord&, const InvalidWord&) = default;
};

// Either the kind a word names or the InvalidWord that rejects it.
template <class E>
class [[nodiscard]] WordResult {
 public:
  WordResult(E value) : state_(value) {}                       // NOLINT(implicit)
  WordResult(InvalidWord error) : state_(std::move(error)) {}  // NOLINT(implicit)

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  E value() const { return std::get<0>(state_); }
  E operator*() const { return value(); }
  const InvalidWord& error() const { return std::get<1>(state_); }

  // The same outcome as a Result whose error carries the InvalidWord's message.
  Result<E> to_result() const {
    if (has_value()) {
      return value();
    }
    return fail(ErrorKind::kInvalidInput, error().message());
  }

  friend bool operator==(const WordResult&, const WordResult&) = default;

 private:
  std::variant<E, InvalidWord> state_;
};

// Parses a word of E's vocabulary: byte-exact, no trimming or case folding.
template <HasVocabulary E>
WordResult<E> parse_word(std::string_view word) {
  if (auto value = find_word<E>(word)) {
    return *value;
  }
  return InvalidWord{std::string(word), std::string(Vocabulary<E>::kName)};
}

}  // namespace aw::model
