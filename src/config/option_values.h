// Option values of the configuration that several readers and writers share: the cache record
// and setting, and the path-and-depth filter of `focus`, `reaches` and `highlight`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "config/config_vocab.h"
#include "model/record.h"

namespace aw::config {

// The cache record: where the cache lives and how a changed file is told apart.
struct CacheOptions {
  std::string folder;
  CacheStrategy strategy = CacheStrategy::kMetadata;
  std::optional<bool> compress;

  static constexpr std::string_view kName = "CacheOptions";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("folder", self.folder);
    v.defaulted("strategy", self.strategy);
    v.optional("compress", self.compress);
  }
  friend bool operator==(const CacheOptions&, const CacheOptions&) = default;
};

// The cache switched off.
struct CacheOff {
  friend bool operator==(const CacheOff&, const CacheOff&) = default;
};

// The effective cache setting: not set, switched off, or a record.
using CacheSetting = std::variant<std::monostate, CacheOff, CacheOptions>;

// `focus`, `reaches`, `highlight`: a path and how deep to follow it.
struct PathDepthFilter {
  std::optional<std::string> path;
  std::optional<std::uint32_t> depth;

  static constexpr std::string_view kName = "PathDepthFilter";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.optional("path", self.path);
    v.optional("depth", self.depth);
  }
  friend bool operator==(const PathDepthFilter&, const PathDepthFilter&) = default;
};

}  // namespace aw::config
