// The sandbox's module resolver and reader: what a `require` or `import` may reach (files
// inside the repository, the pure path and url modules, the built-in presets) and what is
// refused (Node built-ins, anything outside the root), with the refusals remembered.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "model/json_value.h"

namespace aw::config::js {

// Who runs in the sandbox; its word stands in the refusal sentences.
enum class SandboxMode : unsigned char { kConfiguration, kReporter };

// The state of one evaluation shared by the host functions and the engine's module hooks.
// Single-threaded: touched only on the evaluation's thread.
struct SandboxLoader {
  std::string root;                  // canonical text of the repository root
  std::set<std::string> files_read;  // every file the reader read, in byte order
  std::set<std::string> refusals;    // every refusal the resolver gave, in byte order
  SandboxMode mode = SandboxMode::kConfiguration;
};

// A target, or the message that explains why there is none.
struct Resolution {
  bool ok = false;
  std::string text;  // the target, or the message
};

// Resolves `specifier` as required or imported from the module `from` (a path text or a
// preset target) to a target: "aw:path", "aw:url", "aw:vz-preset/<file>" or a canonical path.
Resolution resolve_sandbox_specifier(SandboxLoader& loader,
                                     std::string_view from,
                                     std::string_view specifier);

// The text of a target: a built-in preset, or a file inside the root (recorded as read).
Resolution read_sandbox_target(SandboxLoader& loader, std::string_view target);

// The preset target of a preset file name ("recommended", "./rules/no-circular.cjs"), if any.
std::optional<std::string> builtin_preset_target(std::string_view name);

// The first candidate file for `path` (itself, a folder's "main", the four extensions, the
// three index files) that is a regular file inside the root, as its canonical path.
std::optional<std::string> resolve_file_candidates(const SandboxLoader& loader,
                                                   std::string_view path);

// The package.json of a folder inside the root, when it reads as a JSON object.
std::optional<model::JsonObject> read_package_manifest(const SandboxLoader& loader,
                                                       std::string_view folder);

// The target (relative to the package folder, "./"-prefixed) that package.json "exports"
// gives for a subpath ("." or "./sub").
std::optional<std::string> resolve_package_exports(const model::JsonValue& exports,
                                                   std::string_view subpath);
std::optional<std::string> resolve_export_conditions(const model::JsonValue& value);
std::optional<std::string> resolve_export_target(const SandboxLoader& loader,
                                                 std::string_view folder,
                                                 std::string_view target);

// Whether a target or capture holds an empty, ".", ".." or "node_modules" segment, also
// when percent-encoded.
bool has_invalid_target_segment(std::string_view text);

// Inserts a refusal into the loader's set and returns it.
std::string record_refusal(SandboxLoader& loader, std::string message);

// The first refusal, in byte order, that contains `text`.
std::optional<std::string> find_refusal(const SandboxLoader& loader, std::string_view text);

}  // namespace aw::config::js
