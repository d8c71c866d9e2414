// `count`: the number of edges a ratchet counts, against its budget's ceiling, which --write
// lowers and never raises.
#include <fmt/format.h>
#include <sys/stat.h>

#include <filesystem>

#include "cli/commands.h"
#include "cli/commands/query/pattern_edges.h"
#include "cli/output_target.h"
#include "cli/run/ratchets.h"
#include "cli/run/reporting.h"

namespace aw::cli {
namespace {

using model::JsonObject;
using model::JsonValue;

CommandOutput failure(const std::string& message, std::uint8_t exit_code = 2) {
  return CommandOutput{{}, "archwarden count: " + message + "\n", exit_code};
}

JsonValue counts(std::initializer_list<std::pair<std::string_view, std::uint64_t>> members) {
  JsonObject object;
  for (const auto& [key, number] : members) {
    object.append_new(key, JsonValue(number));
  }
  return JsonValue(std::move(object));
}

// The JSON answer with the configuration note as its last member.
JsonValue noted_value(JsonValue value, const std::optional<std::string>& note) {
  if (note && value.is_object()) {
    value.as_object().append_new("note", JsonValue(*note));
  }
  return value;
}

// The text answer with the configuration note on standard error, before anything else there.
CommandOutput noted(CommandOutput output, bool json, const std::optional<std::string>& note) {
  if (note && !json) {
    output.stderr_text.insert(0, "archwarden count: " + *note + "\n");
  }
  return output;
}

bool file_exists(const RunContext& context, const std::string& budget) {
  const std::string path =
      budget.starts_with('/') ? budget : (std::filesystem::path(context.cwd) / budget).string();
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// The count's answer; `stale` is set when the graph was read from a stale build, `warned` to the
// warning lines of the extraction it was made by.
CommandOutput count_answer(const RunContext& context,
                           const CountArgs& args,
                           bool& stale,
                           std::string& warned) {
  // Refused before any graph is read: a pattern that matches nothing would count 0 and let
  // --write lower the budget to 0.
  if (std::optional<std::string> refused = refused_query_pattern(args.from, args.to)) {
    return failure(*refused, 3);
  }
  auto listed = list_pattern_edges(context, args.graph_args, args.from, args.to, stale, warned);
  if (auto* error = std::get_if<PatternEdgesFailure>(&listed)) {
    return failure(error->message, error->exit_code);
  }
  const std::uint64_t count = std::get<std::vector<rules::SelectedEdge>>(listed).size();
  // Edges that a configured resolution would find can be missing from an extraction with the
  // defaults: the answer says which configuration it used.
  const std::optional<std::string> note = unread_configuration_note(context, args.graph_args);
  if (!args.budget) {
    return noted(CommandOutput{render_text_or_json(args.json, fmt::format("{}\n", count),
                                                   noted_value(counts({{"count", count}}), note)),
                               {},
                               0},
                 args.json, note);
  }
  const std::string& budget = *args.budget;
  Result<std::uint64_t> ceiling =
      run::read_budget_file(context, budget, run::BudgetOrigin::kAsNamed);
  if (!ceiling.has_value() && (!args.write || file_exists(context, budget))) {
    return failure(ceiling.error().message);
  }

  if (!args.write) {
    const std::uint64_t limit = *ceiling;
    if (count <= limit) {
      return noted(
          CommandOutput{
              render_text_or_json(
                  args.json, fmt::format("{} ({} under the ceiling)\n", count, limit - count),
                  noted_value(
                      counts({{"count", count}, {"ceiling", limit}, {"headroom", limit - count}}),
                      note)),
              {},
              0},
          args.json, note);
    }
    return noted(
        CommandOutput{
            render_text_or_json(
                args.json, fmt::format("{}\n", count),
                noted_value(
                    counts({{"count", count}, {"ceiling", limit}, {"excess", count - limit}}),
                    note)),
            fmt::format("archwarden count: {} edges, {} over the ceiling in {}; remove edges, a "
                        "ratchet only falls\n",
                        count, count - limit, budget),
            1},
        args.json, note);
  }

  if (ceiling.has_value() && count > *ceiling) {
    return failure(fmt::format("the count {0} is above the ceiling {1}; a ratchet only falls, so "
                               "--write will not raise it. Remove edges until the count is at or "
                               "below {1}",
                               count, *ceiling),
                   1);
  }
  // Written beside the budget and renamed over it, so a failed write leaves the old budget.
  // A budget named "-" is a file of that name, never standard output.
  const std::string target = budget == "-" ? std::string("./-") : budget;
  std::string unused;
  if (std::optional<OutputFailure> error = write_to_output_target(
          context, target, fmt::format("{{\"ceiling\":{}}}\n", count), unused)) {
    return failure(error->text, error->exit_code);
  }
  return noted(CommandOutput{render_text_or_json(
                                 args.json, fmt::format("{} (ceiling now {})\n", count, count),
                                 noted_value(counts({{"count", count}, {"ceiling", count}}), note)),
                             {},
                             0},
               args.json, note);
}

}  // namespace

CommandOutput run_count_command(const RunContext& context, const CountArgs& args) {
  bool stale = false;
  std::string warned;
  CommandOutput output = count_answer(context, args, stale, warned);
  // The extraction's warnings come first on standard error, as cruise writes them.
  output.stderr_text.insert(0, warned);
  if (stale) {
    output.stderr_text += fmt::format("warning: {}\n", run::kStaleBuildQueryText);
  }
  return output;
}

}  // namespace aw::cli
