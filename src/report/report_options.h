// The settings handed to render_report, the records every reporter returns, and the Graphviz
// runner that the x-dot-webpage output calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aw::report {

// What one run of `dot` gave back.
struct DotRun {
  std::string stdout_text;
  std::string stderr_text;
  std::optional<std::string> error;  // the process could not be run
  std::optional<int> status;         // absent when a signal ended it
};

// Runs `dot` with arguments and standard input. Shared by the runs of one command; run() may be
// called from one thread at a time.
class GraphvizRunner {
 public:
  virtual ~GraphvizRunner() = default;
  virtual DotRun run(const std::vector<std::string>& args, std::string_view input) = 0;
};

// The owner, expiry and reason that new known-violation entries receive.
struct Lifecycle {
  std::optional<std::string> expires;
  std::optional<std::string> owner;
  std::optional<std::string> reason;
};

struct ReportOptions {
  bool color = false;
  bool strict_schema = false;
  std::optional<std::uint64_t> max_findings;
  std::string timestamp;
  std::string path_prefix;
  Lifecycle baseline;
  std::optional<std::string> collapse_pattern;
  std::optional<std::string> plantuml_from;
  std::shared_ptr<GraphvizRunner> graphviz;
};

// The stable text of the options that a report's identity is made of: the record's name and
// its nine fields in order.
std::string report_options_debug_text(const ReportOptions& options);

// Takes the pieces of a report written as it is made, in order.
using ReportSink = std::function<void(std::string_view)>;

// What every reporter returns: the report text and the gating error count.
struct RenderedReport {
  std::string text;
  std::uint64_t errors = 0;
  friend bool operator==(const RenderedReport&, const RenderedReport&) = default;
};

}  // namespace aw::report
