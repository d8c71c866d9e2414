// Every vocabulary of the model: its kinds in order, its words and its word parser.
//
// The enumerators are declared in vocabulary order, so comparing kinds compares positions, and
// the underlying value of each kind is its position. Parsers match words byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "model/vocabulary.h"

namespace aw::model {

// How an edge was found or resolved; an edge carries several.
enum class DependencyType : std::uint8_t {
  // This kind is 0, so a value-initialised DependencyType equals it and not some neutral kind. An
  // enumerator inserted anywhere but at the end shifts the number of each one after it, and its
  // row in kWords has to go to the same place.
  kAliasedSubpathImport,
  kAliasedTsconfigBaseUrl,
  kAliasedTsconfigPaths,
  kAliasedTsconfig,
  kAliasedWebpack,
  kAliasedWorkspace,
  // The short word may stand after the longer ones that begin with it because words are compared
  // whole: `aliased` gives 6 and `aliased-webpack` gives 4.
  kAliased,
  kAmdDefine,
  kAmdRequire,
  kAmdExoticRequire,
  kCore,
  kDeprecated,
  kDynamicImport,
  kExoticRequire,
  kExport,
  kImportEquals,
  // `import` is also a word of DependencyKind. It is position 16 here and 0 there, so the numbers
  // of the two enumerations can't be exchanged.
  kImport,
  kJsdoc,
  kJsdocBracketImport,
  kJsdocImportTag,
  kLocal,
  kLocalmodule,
  kNpmBundled,
  kNpmDev,
  kNpmNoPkg,
  kNpmOptional,
  kNpmPeer,
  kNpmUnknown,
  kNpm,
  kPreCompilationOnly,
  kProcessGetBuiltinModule,
  kRequire,
  kTripleSlashAmdDependency,
  kTripleSlashDirective,
  kTripleSlashFileReference,
  kTripleSlashTypeReference,
  kTypeImport,
  kTypeOnly,
  // `undetermined`, `unknown` and `unresolved` are separate words at 38, 39 and 45. None of them
  // stands for a failed parse: a word outside the table gives an InvalidWord.
  kUndetermined,
  kUnknown,
  kProject,
  kPackage,
  kFramework,
  kTestOnly,
  kSignatureOnly,
  kUnresolved,
  kStdlib,
  kSite,
  // The last kind is 48, one less than the table's size. A kind appended after it leaves the
  // existing numbers alone, but the array size then has to become 50.
  kDynamic,
};

// This specialization makes DependencyType satisfy HasVocabulary, which word_of, find_word,
// ordinal_of and parse_word demand. Without it a call of these for the type does not compile.
template <>
struct Vocabulary<DependencyType> {
  // The name ends up in messages: parsing `foo` gives "`foo` is not a valid dependency type".
  static constexpr std::string_view kName = "dependency type";
  // The size has to equal the number of rows. Too small a size does not compile, but too large a
  // one does: the spare entries then hold kind 0 with an empty word, and parsing an empty word
  // would succeed.
  static constexpr std::array<WordEntry<DependencyType>, 49> kWords{{
      {DependencyType::kAliasedSubpathImport, "aliased-subpath-import"},
      {DependencyType::kAliasedTsconfigBaseUrl, "aliased-tsconfig-base-url"},
      {DependencyType::kAliasedTsconfigPaths, "aliased-tsconfig-paths"},
      {DependencyType::kAliasedTsconfig, "aliased-tsconfig"},
      {DependencyType::kAliasedWebpack, "aliased-webpack"},
      {DependencyType::kAliasedWorkspace, "aliased-workspace"},
      {DependencyType::kAliased, "aliased"},
      {DependencyType::kAmdDefine, "amd-define"},
      {DependencyType::kAmdRequire, "amd-require"},
      {DependencyType::kAmdExoticRequire, "amd-exotic-require"},
      {DependencyType::kCore, "core"},
      {DependencyType::kDeprecated, "deprecated"},
      {DependencyType::kDynamicImport, "dynamic-import"},
      {DependencyType::kExoticRequire, "exotic-require"},
      {DependencyType::kExport, "export"},
      {DependencyType::kImportEquals, "import-equals"},
      {DependencyType::kImport, "import"},
      {DependencyType::kJsdoc, "jsdoc"},
      {DependencyType::kJsdocBracketImport, "jsdoc-bracket-import"},
      {DependencyType::kJsdocImportTag, "jsdoc-import-tag"},
      {DependencyType::kLocal, "local"},
      {DependencyType::kLocalmodule, "localmodule"},
      {DependencyType::kNpmBundled, "npm-bundled"},
      {DependencyType::kNpmDev, "npm-dev"},
      {DependencyType::kNpmNoPkg, "npm-no-pkg"},
      {DependencyType::kNpmOptional, "npm-optional"},
      {DependencyType::kNpmPeer, "npm-peer"},
      {DependencyType::kNpmUnknown, "npm-unknown"},
      {DependencyType::kNpm, "npm"},
      {DependencyType::kPreCompilationOnly, "pre-compilation-only"},
      {DependencyType::kProcessGetBuiltinModule, "process-get-builtin-module"},
      {DependencyType::kRequire, "require"},
      {DependencyType::kTripleSlashAmdDependency, "triple-slash-amd-dependency"},
      {DependencyType::kTripleSlashDirective, "triple-slash-directive"},
      {DependencyType::kTripleSlashFileReference, "triple-slash-file-reference"},
      {DependencyType::kTripleSlashTypeReference, "triple-slash-type-reference"},
      {DependencyType::kTypeImport, "type-import"},
      {DependencyType::kTypeOnly, "type-only"},
      {DependencyType::kUndetermined, "undetermined"},
      {DependencyType::kUnknown, "unknown"},
      {DependencyType::kProject, "project"},
      {DependencyType::kPackage, "package"},
      {DependencyType::kFramework, "framework"},
      {DependencyType::kTestOnly, "test-only"},
      {DependencyType::kSignatureOnly, "signature-only"},
      {DependencyType::kUnresolved, "unresolved"},
      {DependencyType::kStdlib, "stdlib"},
      {DependencyType::kSite, "site"},
      {DependencyType::kDynamic, "dynamic"},
  }};
};

// The module system a dependency was written in.
enum class ModuleSystem : std::uint8_t {
  kCjs,
  kEs6,
  kAmd,
  kTsd,
  kClr,
  // The word is `py` here, while Language spells its kind `python`; neither parser accepts the
  // other's word.
  kPy,
};

template <>
struct Vocabulary<ModuleSystem> {
  static constexpr std::string_view kName = "module system";
  // find_word reads the rows from the top and stops at the first match, so a word listed twice
  // would make the later kind unreachable by parsing.
  static constexpr std::array<WordEntry<ModuleSystem>, 6> kWords{{
      {ModuleSystem::kCjs, "cjs"},
      {ModuleSystem::kEs6, "es6"},
      {ModuleSystem::kAmd, "amd"},
      {ModuleSystem::kTsd, "tsd"},
      {ModuleSystem::kClr, "clr"},
      {ModuleSystem::kPy, "py"},
  }};
};

// The JavaScript/TypeScript parser the options ask for.
enum class Parser : std::uint8_t {
  kAcorn,
  kTsc,
  kSwc,
};

template <>
struct Vocabulary<Parser> {
  static constexpr std::string_view kName = "parser";
  // as_word writes the same spelling that parse_parser reads. Changing a word here therefore
  // changes both the output and the accepted input.
  static constexpr std::array<WordEntry<Parser>, 3> kWords{{
      {Parser::kAcorn, "acorn"},
      {Parser::kTsc, "tsc"},
      {Parser::kSwc, "swc"},
  }};
};

// How packages outside the repository are located.
enum class ExternalModuleResolutionStrategy : std::uint8_t {
  kNodeModules,
  kYarnPnp,
};

template <>
struct Vocabulary<ExternalModuleResolutionStrategy> {
  static constexpr std::string_view kName = "external module resolution strategy";
  // The two words differ in style, one with an underscore and one with a hyphen, and nothing
  // converts between them: `node-modules` matches no row.
  static constexpr std::array<WordEntry<ExternalModuleResolutionStrategy>, 2> kWords{{
      {ExternalModuleResolutionStrategy::kNodeModules, "node_modules"},
      {ExternalModuleResolutionStrategy::kYarnPnp, "yarn-pnp"},
  }};
};

// How serious a rule is; ignore < info < warn < error.
enum class Severity : std::uint8_t {
  // The built-in comparison ranks severities by these numbers, as in kWarn (2) < kError (3).
  // Reordering the enumerators would still compile but would change the outcome of such
  // comparisons.
  kIgnore,
  kInfo,
  kWarn,
  kError,
};

template <>
struct Vocabulary<Severity> {
  static constexpr std::string_view kName = "severity";
  // An absent severity is not the same as `ignore`: an empty word matches no row and gives an
  // InvalidWord.
  static constexpr std::array<WordEntry<Severity>, 4> kWords{{
      {Severity::kIgnore, "ignore"},
      {Severity::kInfo, "info"},
      {Severity::kWarn, "warn"},
      {Severity::kError, "error"},
  }};
};

// The language family of a module; also the order of the summary's inspected map.
enum class Language : std::uint8_t {
  kTypeScript,
  kJavaScript,
  kDotnet,
  kPython,
};

template <>
struct Vocabulary<Language> {
  static constexpr std::string_view kName = "language";
  // The words are full lower-case names, so `TypeScript` and `ts` are both rejected.
  static constexpr std::array<WordEntry<Language>, 4> kWords{{
      {Language::kTypeScript, "typescript"},
      {Language::kJavaScript, "javascript"},
      {Language::kDotnet, "dotnet"},
      {Language::kPython, "python"},
  }};
};

// What kind of use an edge stands for.
enum class DependencyKind : std::uint8_t {
  kImport,
  kInherits,
  kImplements,
  kField,
  kSignature,
  kBody,
  kAttribute,
  kGenericArgument,
  kTypeof,
  kCall,
};

template <>
struct Vocabulary<DependencyKind> {
  static constexpr std::string_view kName = "dependency kind";
  // `generic-argument`, at position 7, is the one word here with two parts, and it is joined by a
  // hyphen. ChangeType joins its two-part words with a space.
  static constexpr std::array<WordEntry<DependencyKind>, 10> kWords{{
      {DependencyKind::kImport, "import"},
      {DependencyKind::kInherits, "inherits"},
      {DependencyKind::kImplements, "implements"},
      {DependencyKind::kField, "field"},
      {DependencyKind::kSignature, "signature"},
      {DependencyKind::kBody, "body"},
      {DependencyKind::kAttribute, "attribute"},
      {DependencyKind::kGenericArgument, "generic-argument"},
      {DependencyKind::kTypeof, "typeof"},
      {DependencyKind::kCall, "call"},
  }};
};

// How a module was tied to its source file.
enum class Attribution : std::uint8_t {
  kPdb,
  kInferred,
  // `none` is an ordinary word at position 2. Zero is kPdb, so a value-initialised Attribution
  // does not mean kNone.
  kNone,
  kSource,
};

template <>
struct Vocabulary<Attribution> {
  static constexpr std::string_view kName = "attribution";
  static constexpr std::array<WordEntry<Attribution>, 4> kWords{{
      {Attribution::kPdb, "pdb"},
      {Attribution::kInferred, "inferred"},
      {Attribution::kNone, "none"},
      {Attribution::kSource, "source"},
  }};
};

// The URL-like protocol a specifier starts with; the colon belongs to the word.
enum class DependencyProtocol : std::uint8_t {
  kData,
  kFile,
  kNode,
  kBun,
};

template <>
struct Vocabulary<DependencyProtocol> {
  // The name is shorter than the type's: a rejected word is reported as "not a valid protocol".
  static constexpr std::string_view kName = "protocol";
  // A row matches the protocol alone. A whole specifier such as `node:fs` matches none, so a
  // caller has to cut out `node:` before parsing.
  static constexpr std::array<WordEntry<DependencyProtocol>, 4> kWords{{
      {DependencyProtocol::kData, "data:"},
      {DependencyProtocol::kFile, "file:"},
      {DependencyProtocol::kNode, "node:"},
      {DependencyProtocol::kBun, "bun:"},
  }};
};

// What a violation is about.
enum class ViolationType : std::uint8_t {
  kDependency,
  kModule,
  kReachability,
  kCycle,
  kInstability,
  kFolder,
  // DependencyType has a kProject with the same word too, at 40 instead of 6. Scoped enumerations
  // keep the two names apart and do not let the kinds be compared with each other.
  kProject,
  kElement,
  kSlice,
};

template <>
struct Vocabulary<ViolationType> {
  static constexpr std::string_view kName = "violation type";
  // The nine rows cover positions 0 to 8. word_of looks a kind up by its value, so a kind without
  // a row would be written as an empty word instead of failing.
  static constexpr std::array<WordEntry<ViolationType>, 9> kWords{{
      {ViolationType::kDependency, "dependency"},
      {ViolationType::kModule, "module"},
      {ViolationType::kReachability, "reachability"},
      {ViolationType::kCycle, "cycle"},
      {ViolationType::kInstability, "instability"},
      {ViolationType::kFolder, "folder"},
      {ViolationType::kProject, "project"},
      {ViolationType::kElement, "element"},
      {ViolationType::kSlice, "slice"},
  }};
};

// How version control reports a changed file; two words hold a single space.
enum class ChangeType : std::uint8_t {
  kAdded,
  kCopied,
  kDeleted,
  kModified,
  kRenamed,
  kTypeChanged,
  kUnmerged,
  kPairingBroken,
  // This kind is given for the word `unknown` itself. A word the table lacks, such as `moved`,
  // gives an InvalidWord and not this kind.
  kUnknown,
  kUnmodified,
  kUntracked,
  kIgnored,
};

template <>
struct Vocabulary<ChangeType> {
  static constexpr std::string_view kName = "change type";
  // The spaces are part of the words: `type changed` gives 5, while `type-changed` and
  // `typechanged` are rejected.
  static constexpr std::array<WordEntry<ChangeType>, 12> kWords{{
      {ChangeType::kAdded, "added"},
      {ChangeType::kCopied, "copied"},
      {ChangeType::kDeleted, "deleted"},
      {ChangeType::kModified, "modified"},
      {ChangeType::kRenamed, "renamed"},
      {ChangeType::kTypeChanged, "type changed"},
      {ChangeType::kUnmerged, "unmerged"},
      {ChangeType::kPairingBroken, "pairing broken"},
      {ChangeType::kUnknown, "unknown"},
      {ChangeType::kUnmodified, "unmodified"},
      {ChangeType::kUntracked, "untracked"},
      {ChangeType::kIgnored, "ignored"},
  }};
};

// Word parsers: the kind whose word equals `word`, or an InvalidWord naming the vocabulary.
WordResult<DependencyType> parse_dependency_type(std::string_view word);
// Test a result before reading it: value() on a rejected word, like error() on an accepted one,
// makes std::get throw std::bad_variant_access.
WordResult<ModuleSystem> parse_module_system(std::string_view word);
WordResult<Parser> parse_parser(std::string_view word);
WordResult<ExternalModuleResolutionStrategy> parse_external_module_resolution_strategy(
    std::string_view word);
// An InvalidWord owns copies of the word and of the vocabulary's name, so the result may outlive
// the buffer that `word` views.
WordResult<Severity> parse_severity(std::string_view word);
WordResult<Language> parse_language(std::string_view word);
WordResult<DependencyKind> parse_dependency_kind(std::string_view word);
// The result is [[nodiscard]], so a call that drops it, and with it a possible rejection, draws a
// compiler warning.
WordResult<Attribution> parse_attribution(std::string_view word);
WordResult<DependencyProtocol> parse_protocol(std::string_view word);
WordResult<ViolationType> parse_violation_type(std::string_view word);
// Nothing is trimmed, so a line ending left on the word makes it invalid.
WordResult<ChangeType> parse_change_type(std::string_view word);

}  // namespace aw::model
