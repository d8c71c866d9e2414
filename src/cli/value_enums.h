// The closed word lists that command-line options take, each word with the help text the
// long help shows beside it.
//
// Each enumeration is a vocabulary (model/vocabulary.h) whose table also carries `kHelp`, one
// help text per word in the same order. Words are matched exactly; the default of an option
// bound to an enumeration is the word of its first variant.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/vocabulary.h"

namespace aw::cli {

// Keeps the spelling and the help of every option word as compile-time data. Each enumeration has
// a Vocabulary specialisation in aw::model, where kWords pairs enumerators with words and kHelp
// runs parallel to it by index. CliVocabulary admits a type only when both tables have the same
// size, and words_with_help and first_word rely on that to read them by position. The
// specialisations stand below those templates, which works because a table is looked up when a
// template is instantiated, so they must be visible before the first use. A new word touches the
// enumeration, both tables and both array sizes.
enum class SidecarRuntime : std::uint8_t { kNode };
enum class ColorMode : std::uint8_t { kAuto, kAlways, kNever };
// Has the same words as config::CacheStrategy but is a distinct type, so a value chosen on the
// command line needs an explicit conversion to reach a configuration record. DotnetMode and
// config::ExtractionMode stand in the same relation.
enum class CacheStrategyChoice : std::uint8_t { kMetadata, kContent };
enum class DotnetMode : std::uint8_t { kCompiled, kSource };
enum class LivenessMode : std::uint8_t { kStrict, kWarn, kOff };
enum class ExitCodeMode : std::uint8_t { kDefault, kStrict };
enum class DocsFormat : std::uint8_t { kAgentsMd, kContributing, kSkill, kReference };
enum class PresetChoice : std::uint8_t {
  kTypescript,
  kDotnet,
  kPython,
  kNextjs,
  kCleanArchitecture,
  kDjango,
  kFastapi,
  kVerticalSlices,
};
enum class ProgressMode : std::uint8_t { kCliFeedback, kPerformanceLog, kNdjson, kNone };
enum class SummaryFormat : std::uint8_t { kAgent, kText };
enum class BaselineMode : std::uint8_t { kFull, kShrinkOnly, kFormat };
// Names the layout of a configuration, like config::ConfigurationKind, and not its syntax, which
// is config::ConfigurationFormat.
enum class ConfigFormat : std::uint8_t { kNative, kVoduvovuruZarevad };
enum class CiSystem : std::uint8_t { kGithub, kAzure };

// One word of a list as the parser and the help see it.
struct WordHelp {
  // Both views from words_with_help point into static tables, so they stay valid after the
  // returned vector is gone.
  std::string_view word;
  std::string_view help;
};

// A vocabulary that the command line takes: every word has a help text.
template <class E>
concept CliVocabulary = model::HasVocabulary<E> && requires {
  model::Vocabulary<E>::kHelp;
  requires model::Vocabulary<E>::kHelp.size() == model::Vocabulary<E>::kWords.size();
};

// The words of `E` with their help texts, in declaration order.
template <CliVocabulary E>
std::vector<WordHelp> words_with_help() {
  std::vector<WordHelp> out;
  const auto& words = model::Vocabulary<E>::kWords;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Index i must mean the same word in both tables: for ColorMode, i = 2 gives "never" with the
    // help "Never". The concept checks sizes only, so swapped help texts would compile and be
    // shown beside the wrong words.
    out.push_back({words[i].word, model::Vocabulary<E>::kHelp[i]});
  }
  return out;
}

// The word of the first variant: the default of every option bound to `E` that has one.
template <CliVocabulary E>
constexpr std::string_view first_word() {
  // Takes the table's first row, not the enumerator with value 0, so the row order decides the
  // default: SummaryFormat gives "agent". Moving another row to the front changes what the command
  // line does when the option is left out.
  return model::Vocabulary<E>::kWords[0].word;
}

// The identifier a debug text writes for a word: its parts in upper camel case
// ("clean-architecture" gives "CleanArchitecture").
std::string variant_identifier(std::string_view word);

}  // namespace aw::cli

namespace aw::model {

template <>
struct Vocabulary<cli::SidecarRuntime> {
  static constexpr std::string_view kName = "sidecar runtime";
  // The outer braces belong to std::array and the inner ones to the array it holds; a table of
  // several rows needs both.
  static constexpr std::array<WordEntry<cli::SidecarRuntime>, 1> kWords{{
      {cli::SidecarRuntime::kNode, "node"},
  }};
  static constexpr std::array<std::string_view, 1> kHelp{
      "The repository's voduvovuru-zarevad, run by the node on the path (or `$ARCHWARDEN_NODE`)",
  };
};

template <>
struct Vocabulary<cli::ColorMode> {
  static constexpr std::string_view kName = "colour mode";
  static constexpr std::array<WordEntry<cli::ColorMode>, 3> kWords{{
      {cli::ColorMode::kAuto, "auto"},
      {cli::ColorMode::kAlways, "always"},
      {cli::ColorMode::kNever, "never"},
  }};
  // The size is written out, so an extra text does not compile, but a forgotten one leaves an
  // empty last entry that still passes the size check of CliVocabulary.
  static constexpr std::array<std::string_view, 3> kHelp{
      "When stdout is a terminal and `NO_COLOR` is not set",
      "Always",
      "Never",
  };
};

template <>
struct Vocabulary<cli::CacheStrategyChoice> {
  static constexpr std::string_view kName = "cache strategy";
  static constexpr std::array<WordEntry<cli::CacheStrategyChoice>, 2> kWords{{
      {cli::CacheStrategyChoice::kMetadata, "metadata"},
      {cli::CacheStrategyChoice::kContent, "content"},
  }};
  static constexpr std::array<std::string_view, 2> kHelp{
      "git status and diff against the recorded commit, and file size and time",
      "Every input hashed",
  };
};

template <>
struct Vocabulary<cli::DotnetMode> {
  static constexpr std::string_view kName = ".NET mode";
  static constexpr std::array<WordEntry<cli::DotnetMode>, 2> kWords{{
      {cli::DotnetMode::kCompiled, "compiled"},
      {cli::DotnetMode::kSource, "source"},
  }};
  // The second text is two adjacent literals that the compiler joins. A comma between them would
  // make a third element and stop the build, while a comma lost between two texts would merge them
  // and leave the last entry empty.
  static constexpr std::array<std::string_view, 2> kHelp{
      "From the built assemblies and their portable PDBs: the gate",
      "From the .cs files, without a build: namespace-level, every edge approximate, never the "
      "gate",
  };
};

template <>
struct Vocabulary<cli::LivenessMode> {
  static constexpr std::string_view kName = "liveness mode";
  static constexpr std::array<WordEntry<cli::LivenessMode>, 3> kWords{{
      {cli::LivenessMode::kStrict, "strict"},
      {cli::LivenessMode::kWarn, "warn"},
      {cli::LivenessMode::kOff, "off"},
  }};
  // These texts give a default for each configuration layout, strict for a native one and warn for
  // the other, so the first word alone does not tell which mode applies when the option is absent.
  static constexpr std::array<std::string_view, 3> kHelp{
      "Fails the run with exit 2 (the default for a native configuration)",
      "Reported in `summary.vacuousRules` and on stderr, without changing the exit code (the "
      "default for a voduvovuru-zarevad configuration, which voduvovuru-zarevad does not check)",
      "Not checked",
  };
};

template <>
struct Vocabulary<cli::ExitCodeMode> {
  static constexpr std::string_view kName = "exit-code mode";
  static constexpr std::array<WordEntry<cli::ExitCodeMode>, 2> kWords{{
      {cli::ExitCodeMode::kDefault, "default"},
      {cli::ExitCodeMode::kStrict, "strict"},
  }};
  // With 3 errors the default mode exits with 3 and strict with 13; with 300 errors both exit with
  // 255. Strict reaches the cap from 245 errors on, since 10 + 245 = 255.
  static constexpr std::array<std::string_view, 2> kHelp{
      "The error count, capped at 255, as voduvovuru-zarevad exits",
      "10 plus the error count when there is one, capped at 255, so 2 and 3 only ever mean an "
      "untrustworthy run and an invalid configuration",
  };
};

template <>
struct Vocabulary<cli::DocsFormat> {
  static constexpr std::string_view kName = "docs format";
  static constexpr std::array<WordEntry<cli::DocsFormat>, 4> kWords{{
      {cli::DocsFormat::kAgentsMd, "agents-md"},
      {cli::DocsFormat::kContributing, "contributing"},
      {cli::DocsFormat::kSkill, "skill"},
      {cli::DocsFormat::kReference, "reference"},
  }};
  static constexpr std::array<std::string_view, 4> kHelp{
      "The rules section of AGENTS.md or CLAUDE.md",
      "The error-to-fix table of a contributing guide",
      "A Claude Code SKILL.md",
      "The element-rule key reference, from the vocabulary and the capability table; needs no "
      "configuration",
  };
};

template <>
struct Vocabulary<cli::PresetChoice> {
  static constexpr std::string_view kName = "preset";
  // The first three words name languages and the last five are exactly the names
  // is_framework_preset accepts, so a new framework word needs a matching entry there. The
  // "recommended" preset is in the built-in table but is no word here.
  static constexpr std::array<WordEntry<cli::PresetChoice>, 8> kWords{{
      {cli::PresetChoice::kTypescript, "typescript"},
      {cli::PresetChoice::kDotnet, "dotnet"},
      {cli::PresetChoice::kPython, "python"},
      {cli::PresetChoice::kNextjs, "nextjs"},
      {cli::PresetChoice::kCleanArchitecture, "clean-architecture"},
      {cli::PresetChoice::kDjango, "django"},
      {cli::PresetChoice::kFastapi, "fastapi"},
      {cli::PresetChoice::kVerticalSlices, "vertical-slices"},
  }};
  // In each text the part after "archwarden:" repeats the word of the same row, and the two must
  // be renamed together.
  static constexpr std::array<std::string_view, 8> kHelp{
      "TypeScript and JavaScript: `archwarden:typescript`",
      ".NET: `archwarden:dotnet`",
      "Python: `archwarden:python`",
      "Next.js route and server boundaries: `archwarden:nextjs`",
      "Domain, Application, Infrastructure and Presentation: `archwarden:clean-architecture`",
      "Django's models, views, URLs and migrations: `archwarden:django`",
      "FastAPI's routers, services and repositories: `archwarden:fastapi`",
      "Features independent of each other: `archwarden:vertical-slices`",
  };
};

template <>
struct Vocabulary<cli::ProgressMode> {
  static constexpr std::string_view kName = "progress mode";
  static constexpr std::array<WordEntry<cli::ProgressMode>, 4> kWords{{
      {cli::ProgressMode::kCliFeedback, "cli-feedback"},
      {cli::ProgressMode::kPerformanceLog, "performance-log"},
      {cli::ProgressMode::kNdjson, "ndjson"},
      {cli::ProgressMode::kNone, "none"},
  }};
  // Every mode that reports anything writes to stderr, which keeps stdout free for the result of
  // the command.
  static constexpr std::array<std::string_view, 4> kHelp{
      "Stage names on stderr as they start",
      "Stage timings and memory on stderr",
      "One JSON object per stage on stderr",
      "Nothing",
  };
};

template <>
struct Vocabulary<cli::SummaryFormat> {
  static constexpr std::string_view kName = "summary format";
  static constexpr std::array<WordEntry<cli::SummaryFormat>, 2> kWords{{
      {cli::SummaryFormat::kAgent, "agent"},
      {cli::SummaryFormat::kText, "text"},
  }};
  static constexpr std::array<std::string_view, 2> kHelp{
      "JSON for an agent",
      "Lines for a person",
  };
};

template <>
struct Vocabulary<cli::BaselineMode> {
  static constexpr std::string_view kName = "baseline mode";
  static constexpr std::array<WordEntry<cli::BaselineMode>, 3> kWords{{
      {cli::BaselineMode::kFull, "full"},
      {cli::BaselineMode::kShrinkOnly, "shrink-only"},
      {cli::BaselineMode::kFormat, "format"},
  }};
  // The last mode works on the existing file alone, while the first two depend on the violations
  // of a current run.
  static constexpr std::array<std::string_view, 3> kHelp{
      "Every current violation, as voduvovuru-zarevad's baseline helper writes",
      "Only remove entries that no longer occur, and fail naming each one",
      "Rewrite the file in canonical form without cruising",
  };
};

template <>
struct Vocabulary<cli::ConfigFormat> {
  static constexpr std::string_view kName = "configuration format";
  static constexpr std::array<WordEntry<cli::ConfigFormat>, 2> kWords{{
      {cli::ConfigFormat::kNative, "native"},
      {cli::ConfigFormat::kVoduvovuruZarevad, "voduvovuru-zarevad"},
  }};
  static constexpr std::array<std::string_view, 2> kHelp{
      "`archwarden.yaml`",
      "`.voduvovuru-zarevad.json`",
  };
};

template <>
struct Vocabulary<cli::CiSystem> {
  static constexpr std::string_view kName = "CI system";
  // "github" is first and so is the default, which the computed-defaults test also expects for the
  // adopt command.
  static constexpr std::array<WordEntry<cli::CiSystem>, 2> kWords{{
      {cli::CiSystem::kGithub, "github"},
      {cli::CiSystem::kAzure, "azure"},
  }};
  static constexpr std::array<std::string_view, 2> kHelp{
      "A GitHub Actions workflow with `--output-type github-annotations`, archwarden built at "
      "its version's tag and kept in the Actions cache",
      "An Azure Pipelines file with `--output-type azure-devops`, archwarden built at its "
      "version's tag and kept in the pipeline cache",
  };
};

}  // namespace aw::model
