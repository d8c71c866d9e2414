// The receipt of a run that `attest` writes to `.graph/attest.json` and `attest --verify`
// checks: the tool, digests of the configuration, the inputs and the verdict, the commit and
// the time.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "base/sha256.h"
#include "cli/command_args.h"
#include "cli/run_context.h"
#include "model/module.h"
#include "model/record.h"

namespace aw::cli {

inline constexpr std::string_view kAttestFile = ".graph/attest.json";

// The receipt: six texts, written in this order. The reader takes an object with the six keys
// in any order (others skipped) or an array of six strings in this order.
struct AttestReceipt {
  std::string tool;
  std::string config_hash;
  std::string inputs_hash;
  std::string results_hash;
  std::string head;
  std::string created_at;

  static constexpr std::string_view kName = "AttestReceipt";
  static constexpr model::UnknownKeys kUnknownKeys = model::UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("tool", self.tool);
    v.field("configHash", self.config_hash);
    v.field("inputsHash", self.inputs_hash);
    v.field("resultsHash", self.results_hash);
    v.field("head", self.head);
    v.field("createdAt", self.created_at);
  }
  friend bool operator==(const AttestReceipt&, const AttestReceipt&) = default;
};

// The file text: pretty JSON with two-space indentation and a line feed after the brace.
Result<std::string> render_attest_receipt(const AttestReceipt& receipt);

// The receipt in `text`; the reader's message ends with the fault's line and column.
Result<AttestReceipt> read_attest_receipt(std::string_view text);

// SHA-256 over a sequence of named parts, each given as its name's length (u64, big-endian),
// the name, its content's length (u64, big-endian) and the content, with nothing between parts.
class NamedPartsDigest {
 public:
  void add(std::string_view name, std::string_view content);
  // 64 lower-case hexadecimal digits; call once.
  std::string finish();

 private:
  base::Sha256 sha_;
};

struct NamedPart {
  std::string name;
  std::string content;
};
std::string named_parts_digest(const std::vector<NamedPart>& parts);

// Whether the module is one of the files the extraction read, and so an input of the receipt: it
// has a language and is not marked unfollowable. The Python and .NET extractors also give a
// language to the modules they make for what a file imports (a standard-library or site module,
// an unresolved name, a framework or package reference); those are no files of the tree.
bool is_attested_input(const model::Module& module);

// `git rev-parse HEAD` in `folder`, trimmed, or "unknown" whenever that does not succeed.
std::string git_head_text(const std::string& folder);

// The files a receipt digests, relative to the working directory: the module files (or the
// `--graph` file) and the configuration's source files.
struct AttestedFiles {
  std::vector<std::string> inputs;
  std::vector<std::string> configuration;
};

// The receipt of the current tree, or the finished output of the step that failed; the files
// it digests go to `files` when given.
std::variant<AttestReceipt, CommandOutput> compute_attest_receipt(const RunContext& context,
                                                                  const AttestArgs& args,
                                                                  AttestedFiles* files = nullptr);

}  // namespace aw::cli
