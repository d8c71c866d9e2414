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
#include <string_view>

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

}  // namespace aw::model
