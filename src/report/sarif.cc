// The sarif output: one SARIF 2.1.0 log with one run. The driver lists every catalogue rule;
// the results are the owned violations and the exceeded ratchets; the one invocation carries
// the unreadable budgets, vacuous rules and expired entries as configuration notifications.
#include <string>

#include "model/json_writer.h"
#include "report/catalog.h"
#include "report/lookups.h"
#include "report/report_constants.h"
#include "report/test_results.h"

namespace aw::report {
namespace {

using model::JsonTextWriter;

// The string itself, "undefined" without the key (or on a non-object), else its value text.
std::string field_text(const JsonValue* holder, std::string_view key) {
  return value_to_text(member(holder, key));
}

void text_member(JsonTextWriter& w, std::string_view key, std::string_view value) {
  w.key(key);
  w.string(value);
}

// "key": {"text": value}
void text_object(JsonTextWriter& w, std::string_view key, std::string_view value) {
  w.key(key);
  w.begin_object();
  text_member(w, "text", value);
  w.end_object();
}

// Leaves the physicalLocation object open so that the caller can write the region beside the
// artifact location. The caller must close it with one more end_object.
void artifact_location(JsonTextWriter& w, std::string_view uri) {
  w.key("physicalLocation");
  w.begin_object();
  w.key("artifactLocation");
  w.begin_object();
  text_member(w, "uri", uri);
  w.end_object();
}

// A missing key, a value that is no array and an empty array all give null, so callers need only
// one pointer test before they loop.
const JsonArray* non_empty_summary_list(const JsonValue& tree, std::string_view key) {
  const JsonArray* list = as_array(member(member(&tree, "summary"), key));
  return list != nullptr && !list->empty() ? list : nullptr;
}

// Each ratchet paired with the next catalogue rule of family "ratchets".
template <class F>
void for_each_ratchet_pair(const std::vector<CatalogRule>& rules,
                           const JsonArray* ratchets,
                           F each) {
  if (ratchets == nullptr) {
    return;
  }
  std::size_t r = 0;
  // The pairing goes by position and compares no names: the catalogue must list its ratchet rules
  // in the order of the tree's ratchets. With the families "a", "ratchets", "b", "ratchets", the
  // first two ratchets get the indexes 1 and 3.
  for (const JsonValue& ratchet : *ratchets) {
    while (r < rules.size() && rules[r].family != "ratchets") {
      ++r;
    }
    // Once the ratchet rules run out, the remaining ratchets are not visited, so `each` gets only
    // valid indexes.
    if (r == rules.size()) {
      return;
    }
    each(ratchet, r);
    // Moves past the rule just used; otherwise the next ratchet would be paired with the same one.
    ++r;
  }
}

// The description of a rule that has no comment of its own.
std::string rule_sentence(const CatalogRule& rule) {
  return "Rule `" + rule.name + "` (" + rule.family + ", severity " + rule.severity + ").";
}

// "a -> b -> c -> a" for a cycle that starts at `from`; nullopt when the cycle lists nobody.
std::optional<std::string> cycle_text(const std::string& from, const JsonValue* cycle) {
  // A cycle may be held as a step path or as a plain JSON array; both branches build the same
  // text.
  if (const model::StepPath* path = cycle != nullptr ? cycle->as_path() : nullptr) {
    if (path->empty()) {
      return std::nullopt;
    }
    std::string out = from;
    for (std::size_t i = 0; i < path->size(); ++i) {
      out += " -> ";
      out += path->name(i);
    }
    return out;
  }
  const JsonArray* steps = as_array(cycle);
  if (steps == nullptr || steps->empty()) {
    return std::nullopt;
  }
  std::string out = from;
  for (const JsonValue& step : *steps) {
    out += " -> ";
    // A step is either a bare name or an object with a name. From "a" with the steps "b", {"name":
    // "c"} and "a", the result is "a -> b -> c -> a".
    out += step.is_string() ? step.as_string() : field_text(&step, "name");
  }
  return out;
}

// Writes one array element, so the caller must have the notifications array open.
void notification(JsonTextWriter& w,
                  std::string_view id,
                  std::string_view level,
                  std::string_view message) {
  w.element();
  w.begin_object();
  w.key("descriptor");
  w.begin_object();
  text_member(w, "id", id);
  w.end_object();
  text_member(w, "level", level);
  text_object(w, "message", message);
  w.end_object();
}

}  // namespace

// Any other severity gives "none", including the "ignore" of known violations.
std::string_view sarif_level(std::string_view severity) {
  if (severity == "error") {
    return "error";
  }
  if (severity == "warn") {
    return "warning";
  }
  if (severity == "info") {
    return "note";
  }
  return "none";
}

std::string escape_sarif_uri(std::string_view path) {
  // These characters stay as they are along with ASCII letters and digits. "%" is not among them,
  // so a path that is already encoded gets encoded again: "%20" becomes "%2520". "#" and "?" are
  // encoded because they would otherwise begin a fragment or a query.
  constexpr std::string_view kSafe = "-._~!$&'()*+,;=@/";
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (char ch : path) {
    // Backslashes become slashes before the test, so "src\a b.ts" gives "src/a%20b.ts". The
    // unsigned type keeps bytes above 0x7F from turning into negative indexes into kHex; a
    // two-byte UTF-8 character becomes two escapes, as "é" becomes "%C3%A9".
    const unsigned char c = static_cast<unsigned char>(ch == '\\' ? '/' : ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        kSafe.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

namespace {

// Hands the writer's text on to the report's sink as it is made.
class ReportJsonSink : public model::JsonSink {
 public:
  explicit ReportJsonSink(const ReportSink& put) : put_(put) {}
  void write(std::string_view text) override { put_(text); }

 private:
  // Held by reference, so the ReportSink must outlive this object.
  const ReportSink& put_;
};

}  // namespace

std::string render_sarif_report(const JsonValue& tree, std::string_view path_prefix) {
  std::string out;
  // Collects the streamed pieces, so the string and the streamed form cannot differ in content.
  stream_sarif_report(tree, path_prefix, [&](std::string_view piece) { out.append(piece); });
  return out;
}

void stream_sarif_report(const JsonValue& tree,
                         std::string_view path_prefix,
                         const ReportSink& put) {
  // The order of this list matters throughout: the owner index and the ratchet pairing both give
  // positions in it, and these are written as ruleIndex.
  const std::vector<CatalogRule> rules = collect_catalog_rules(tree);
  const RuleOwnerIndex owners(rules);
  const ViolationLocator locator(tree);
  const JsonArray* ratchets = non_empty_summary_list(tree, "ratchets");
  const std::string prefix(path_prefix);

  ReportJsonSink sink(put);
  {
    // The writer lives in its own scope, so it is destroyed before the closing newline goes to the
    // same sink.
    JsonTextWriter w(sink, model::JsonStyle::kPretty);
    w.begin_object();
    text_member(w, "$schema", kSarifSchemaUri);
    text_member(w, "version", "2.1.0");
    w.key("runs");
    w.begin_array();
    w.element();
    w.begin_object();

    w.key("tool");
    w.begin_object();
    w.key("driver");
    w.begin_object();
    text_member(w, "name", "archwarden");
    text_member(w, "informationUri", kToolInformationUri);
    text_member(w, "semanticVersion", kToolSemanticVersion);
    w.key("rules");
    w.begin_array();
    // Every rule must be written, in list order. Skipping or sorting entries here would make the
    // ruleIndex of the results point at the wrong rule.
    for (const CatalogRule& r : rules) {
      w.element();
      w.begin_object();
      text_member(w, "id", r.id);
      text_object(w, "shortDescription", r.name);
      // Code scanning wants every rule described in full; a rule without a comment is described
      // by what it is.
      text_object(w, "fullDescription", r.comment ? *r.comment : rule_sentence(r));
      // Without a comment the help text falls back to the bare name, whereas fullDescription falls
      // back to the generated sentence.
      const std::string& d = r.comment ? *r.comment : r.name;
      w.key("help");
      w.begin_object();
      text_member(w, "text", d);
      // The fix is added to the markdown form only; the plain text above it does not carry it.
      text_member(w, "markdown", r.fix ? d + "\n\n**Fix:** " + *r.fix : d);
      w.end_object();
      w.key("defaultConfiguration");
      w.begin_object();
      text_member(w, "level", sarif_level(r.severity));
      w.end_object();
      w.key("properties");
      w.begin_object();
      text_member(w, "family", r.family);
      if (r.fix) {
        text_member(w, "fix", *r.fix);
      }
      if (r.comment) {
        if (auto token = find_decision_token(*r.comment)) {
          text_member(w, "decision", *token);
        }
      }
      w.end_object();
      w.end_object();
    }
    w.end_array();
    w.end_object();
    w.end_object();

    w.key("invocations");
    w.begin_array();
    w.element();
    w.begin_object();
    w.key("executionSuccessful");
    // This value is constant: the notifications below do not change it, even at level "error".
    w.boolean(true);
    w.key("toolConfigurationNotifications");
    w.begin_array();
    // First of two passes over the ratchets. This one reports those with the status "no-budget" as
    // notifications, and the later one turns those with "exceeded" into results; other statuses
    // appear in neither.
    for_each_ratchet_pair(rules, ratchets, [&](const JsonValue& ratchet, std::size_t r) {
      if (as_string(member(&ratchet, "status")) != "no-budget") {
        return;
      }
      notification(w, rules[r].id, "error",
                   "ratchet `" + field_text(&ratchet, "name") + "`: the budget " +
                       field_text(&ratchet, "budget") + " cannot be read, so the count " +
                       value_to_text(member(&ratchet, "count")) + " is checked against nothing");
    });
    if (const JsonArray* vacuous = non_empty_summary_list(tree, "vacuousRules")) {
      for (const JsonValue& e : *vacuous) {
        // Only "warn" lowers the level; a missing or different severity is reported as an error.
        notification(w, field_text(&e, "name"),
                     as_string(member(&e, "severity")) == "warn" ? "warning" : "error",
                     "rule `" + field_text(&e, "name") + "` is vacuous: its " +
                         field_text(&e, "side") + " side matched nothing, so it checks nothing");
      }
    }
    if (const JsonArray* expired = non_empty_summary_list(tree, "expired")) {
      for (const JsonValue& e : *expired) {
        notification(w, field_text(&e, "name"), "error",
                     field_text(&e, "kind") + " `" + field_text(&e, "name") + "` expired on " +
                         field_text(&e, "expires") + "; it no longer applies");
      }
    }
    w.end_array();
    w.end_object();
    w.end_array();

    w.key("results");
    w.begin_array();
    for (const JsonValue* v : summary_violation_list(tree)) {
      auto index = owners.owner(v);
      // A violation that no catalogue rule owns is left out, since it would have neither a ruleId
      // nor a ruleIndex.
      if (!index) {
        continue;
      }
      const CatalogRule& rule = rules[*index];
      // The level comes from the violation's own severity, which may differ from the default level
      // listed with its rule.
      const std::string severity = read_violation_severity(v);
      const std::string from = field_text(v, "from");
      const std::string to = field_text(v, "to");
      w.element();
      w.begin_object();
      text_member(w, "ruleId", rule.id);
      w.key("ruleIndex");
      w.unsigned_number(*index);
      text_member(w, "level", sarif_level(severity));
      // The general wording needs both ends to be empty strings. An absent field reads as
      // "undefined" and so does not count as empty.
      std::string subject =
          from.empty() && to.empty() ? std::string("the selection as a whole") : from + " -> " + to;
      if (as_string(member(v, "type")) == "cycle") {
        // The whole cycle, not only its first edge: a reader fixes it by cutting any edge.
        if (std::optional<std::string> cycle = cycle_text(from, member(v, "cycle"))) {
          // When the cycle lists no steps, the subject remains the single edge built above.
          subject = *cycle;
        }
      }
      // With the rule "no-x", the edge a -> b and the fix "Cut it", the message reads "no-x: a ->
      // b. Cut it"; without a fix it stops after the edge.
      auto fix = violation_fix_text(v, rule);
      text_object(w, "message",
                  fix ? rule.name + ": " + subject + ". " + *fix : rule.name + ": " + subject);
      // field_text gives "undefined" for an absent key. Without this test such a violation would
      // be placed in a file of that name; instead it gets no location.
      if (!from.empty() && from != "undefined") {
        w.key("locations");
        w.begin_array();
        w.element();
        w.begin_object();
        // The prefix is put in front as it stands, with no slash added: "app/" and "x.ts" give
        // "app/x.ts", but "app" gives "appx.ts". Both parts are then encoded together.
        artifact_location(w, escape_sarif_uri(prefix + from));
        auto at = locator.locate(v);
        w.key("region");
        w.begin_object();
        if (at && at->line != 0) {
          w.key("startLine");
          w.unsigned_number(at->line);
          w.key("startColumn");
          w.unsigned_number(at->column == 0 ? 1 : at->column);
        } else {
          // A finding about a whole module (an orphan, a reachability rule) or one whose line
          // is unknown points at the file's first line: code scanning places no result without
          // a region.
          w.key("startLine");
          w.unsigned_number(1);
        }
        w.end_object();
        w.end_object();
        w.end_object();
        w.end_array();
      }
      // Only an id that is a string becomes a fingerprint, which consumers use to recognise the
      // same result in later runs.
      if (auto id = as_string(member(v, "id"))) {
        w.key("partialFingerprints");
        w.begin_object();
        text_member(w, "archwarden/v1", *id);
        w.end_object();
      }
      // A known violation stays in the results: it has the level "none" and is marked as
      // suppressed rather than dropped.
      if (severity == "ignore") {
        w.key("suppressions");
        w.begin_array();
        w.element();
        w.begin_object();
        text_member(w, "kind", "external");
        text_member(w, "justification", "listed in knownViolations");
        w.end_object();
        w.end_array();
      }
      w.key("properties");
      w.begin_object();
      text_member(w, "to", to);
      if (auto type = as_string(member(v, "type"))) {
        text_member(w, "type", *type);
      }
      w.end_object();
      w.end_object();
    }
    // These results follow the violations, and the same pairing as in the notifications supplies
    // the id and the index.
    for_each_ratchet_pair(rules, ratchets, [&](const JsonValue& ratchet, std::size_t r) {
      if (as_string(member(&ratchet, "status")) != "exceeded") {
        return;
      }
      // The budget serves both as text in the message and as the path of the result's location.
      const std::string budget = field_text(&ratchet, "budget");
      w.element();
      w.begin_object();
      text_member(w, "ruleId", rules[r].id);
      w.key("ruleIndex");
      w.unsigned_number(r);
      text_member(w, "level", "error");
      text_object(w, "message",
                  "ratchet `" + rules[r].name + "`: " + value_to_text(member(&ratchet, "count")) +
                      " edges exceed the ceiling of " + value_to_text(member(&ratchet, "ceiling")) +
                      " in " + budget);
      w.key("locations");
      w.begin_array();
      w.element();
      w.begin_object();
      artifact_location(w, escape_sarif_uri(prefix + budget));
      w.key("region");
      w.begin_object();
      w.key("startLine");
      // The finding concerns a count of edges and has no line of its own, so it points at the
      // first line of the budget file.
      w.unsigned_number(1);
      w.end_object();
      w.end_object();
      w.end_object();
      w.end_array();
      w.key("properties");
      w.begin_object();
      text_member(w, "type", "ratchet");
      w.end_object();
      w.end_object();
    });
    w.end_array();

    w.end_object();
    w.end_array();
    w.end_object();
  }
  // Ends the log with a line break, sent straight to `put` because the JSON writer is already
  // gone.
  put("\n");
}

}  // namespace aw::report
