// The word tables of the configuration records: rule scope, .NET extraction mode and cache
// strategy. Each is written as its word or as a one-key map {"word": null}.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "model/vocabulary.h"

namespace aw::config {

// The level at which a dependency rule judges.
enum class RuleScope : std::uint8_t { kModule, kFolder, kProject };

// How .NET code is read: the built assemblies, or the sources without a build.
enum class ExtractionMode : std::uint8_t { kCompiled, kSource };

// What the cache compares to tell a file changed; metadata is the default of a cache record.
enum class CacheStrategy : std::uint8_t { kMetadata, kContent };

}  // namespace aw::config

namespace aw::model {

template <>
struct Vocabulary<config::RuleScope> {
  static constexpr std::string_view kName = "rule scope";
  static constexpr bool kVariantWords = true;
  static constexpr std::array<WordEntry<config::RuleScope>, 3> kWords{{
      {config::RuleScope::kModule, "module"},
      {config::RuleScope::kFolder, "folder"},
      {config::RuleScope::kProject, "project"},
  }};
};

template <>
struct Vocabulary<config::ExtractionMode> {
  static constexpr std::string_view kName = "extraction mode";
  static constexpr bool kVariantWords = true;
  static constexpr std::array<WordEntry<config::ExtractionMode>, 2> kWords{{
      {config::ExtractionMode::kCompiled, "compiled"},
      {config::ExtractionMode::kSource, "source"},
  }};
};

template <>
struct Vocabulary<config::CacheStrategy> {
  static constexpr std::string_view kName = "cache strategy";
  static constexpr bool kVariantWords = true;
  static constexpr std::array<WordEntry<config::CacheStrategy>, 2> kWords{{
      {config::CacheStrategy::kMetadata, "metadata"},
      {config::CacheStrategy::kContent, "content"},
  }};
};

}  // namespace aw::model
