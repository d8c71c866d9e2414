// The environment block of the summary and the per-language extraction receipts.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/record.h"
#include "model/vocab.h"
#include "model/vocabulary.h"

namespace aw::model {

// How the .NET code was read: from built assemblies or from C# source.
enum class ExtractionMode : std::uint8_t { kCompiled, kSource };

template <>
struct Vocabulary<ExtractionMode> {
  // Read as a variant word: a string or {"word": null}.
  static constexpr bool kVariantWords = true;
  static constexpr std::string_view kName = "extraction mode";
  static constexpr std::array<WordEntry<ExtractionMode>, 2> kWords{{
      {ExtractionMode::kCompiled, "compiled"},
      {ExtractionMode::kSource, "source"},
  }};
};

struct TranspilerFound {
  std::string name;
  std::string version;
  bool available = false;
  std::string current_version;

  static constexpr std::string_view kName = "TranspilerFound";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("name", self.name);
    v.field("version", self.version);
    v.field("available", self.available);
    v.field("currentVersion", self.current_version);
  }
  friend bool operator==(const TranspilerFound&, const TranspilerFound&) = default;
};

struct ExtensionFound {
  std::string extension;
  bool available = false;

  static constexpr std::string_view kName = "ExtensionFound";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("extension", self.extension);
    v.field("available", self.available);
  }
  friend bool operator==(const ExtensionFound&, const ExtensionFound&) = default;
};

struct EnvironmentIssue {
  Severity severity = Severity::kWarn;
  std::string name;
  std::string description;

  static constexpr std::string_view kName = "EnvironmentIssue";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("severity", self.severity);
    v.field("name", self.name);
    v.field("description", self.description);
  }
  friend bool operator==(const EnvironmentIssue&, const EnvironmentIssue&) = default;
};

// The versions, transpilers and extensions found around a run.
struct Environment {
  std::string version;
  std::string node_version_supported;
  std::string node_version_found;
  std::string os_version_found;
  std::vector<TranspilerFound> transpilers_found;
  std::vector<ExtensionFound> extensions_found;
  std::optional<std::vector<EnvironmentIssue>> issues;

  static constexpr std::string_view kName = "Environment";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("version", self.version);
    v.field("nodeVersionSupported", self.node_version_supported);
    v.field("nodeVersionFound", self.node_version_found);
    v.field("osVersionFound", self.os_version_found);
    v.field("transpilersFound", self.transpilers_found);
    v.field("extensionsFound", self.extensions_found);
    v.optional("issues", self.issues);
  }
  friend bool operator==(const Environment&, const Environment&) = default;
};

// How the types read from compiled assemblies were attributed to source files.
struct AttributionCounts {
  std::uint64_t pdb = 0;
  std::uint64_t inferred = 0;
  std::uint64_t none = 0;

  static constexpr std::string_view kName = "AttributionCounts";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("pdb", self.pdb);
    v.field("inferred", self.inferred);
    v.field("none", self.none);
  }
  friend bool operator==(const AttributionCounts&, const AttributionCounts&) = default;
};

// What the extraction of one language read.
struct Receipt {
  std::uint64_t files = 0;
  std::uint64_t assemblies = 0;
  std::uint64_t modules = 0;
  std::optional<std::uint64_t> projects;
  std::optional<std::uint64_t> pdb_documents;
  std::optional<AttributionCounts> attribution;
  std::optional<std::vector<std::string>> roots;
  std::optional<std::string> stdlib_version;
  std::optional<std::string> site;
  std::optional<ExtractionMode> mode;
  // Compiled mode: the source files that differ from the build (changed, deleted or added).
  std::optional<std::uint64_t> stale_sources;

  static constexpr std::string_view kName = "Receipt";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("files", self.files);
    v.defaulted("assemblies", self.assemblies);
    v.field("modules", self.modules);
    v.optional("projects", self.projects);
    v.optional("pdbDocuments", self.pdb_documents);
    v.optional("attribution", self.attribution);
    v.optional("roots", self.roots);
    v.optional("stdlibVersion", self.stdlib_version);
    v.optional("site", self.site);
    v.optional("mode", self.mode);
    v.optional("staleSources", self.stale_sources);
  }
  friend bool operator==(const Receipt&, const Receipt&) = default;
};

// A receipt of only the three counts, as the JavaScript and TypeScript extraction gives it.
inline Receipt counts_receipt(std::uint64_t files, std::uint64_t modules) {
  Receipt receipt;
  receipt.files = files;
  receipt.modules = modules;
  return receipt;
}

// The summary's `inspected`: one receipt per language, always in Language order.
using ReceiptMap = std::map<Language, Receipt>;

}  // namespace aw::model
