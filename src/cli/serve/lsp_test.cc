// Document URIs, diagnostics of violations, explain actions and the message loop on memory
// streams.
#include "cli/serve/lsp.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/serve/jsonrpc.h"
#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::cli {
namespace {

// Gives a value's one-line JSON text so that a test can compare a whole answer as a string. Member
// order and spacing therefore count: moving a key in the server's output breaks the expected
// strings below.
std::string compact(const model::JsonValue& value) {
  return *model::write_json_value(value, model::JsonStyle::kCompact);
}

// Each row fixes one rule of turning a URI into a path. `%3A` has to be decoded before the root is
// compared, or `D%3A/repo` would not match `D:\repo`. The root has to end at a separator, so
// `/repo2/x.ts` stays whole under root `/repo`, and so does the root itself.
TEST(UriToRepositoryPath, Table) {
  struct Case {
    std::string_view uri, root, want;  // "<none>" for none
  };
  // Malformed escapes such as `%zz`, `%4` and a trailing `%` stay as written, while `%ff`, which
  // is not valid UTF-8 alone, becomes the three bytes of U+FFFD. Scheme and path are matched by
  // case. Windows roots match with their backslashes, a trailing one, or the `\\?\` prefix.
  const Case cases[] = {
      {"file:///repo/src/a%20b.ts", "/repo", "src/a b.ts"},
      {"file:///D:/repo/src/x.ts", "D:\\repo", "src/x.ts"},
      {"file:///D%3A/repo/src/x.ts", "D:\\repo\\", "src/x.ts"},
      {"untitled:Untitled-1", "/repo", "<none>"},
      {"FILE:///repo/x.ts", "/repo", "<none>"},
      {"file:///elsewhere/x.ts", "/repo", "/elsewhere/x.ts"},
      {"file:///repo2/x.ts", "/repo", "/repo2/x.ts"},
      {"file:///repo/src/100%", "/repo", "src/100%"},
      {"file:///repo/src/a%zz.ts", "/repo", "src/a%zz.ts"},
      {"file:///repo/src/a%4.ts", "/repo", "src/a%4.ts"},
      {"file:///repo/src/%c3%a9.ts", "/repo", "src/\xc3\xa9.ts"},
      {"file:///repo/src/%ff.ts", "/repo", "src/\xef\xbf\xbd.ts"},
      {"file://host/share/x.ts", "/repo", "host/share/x.ts"},
      {"file:///repo/x.ts", "/", "repo/x.ts"},
      {"file:///repo/x.ts", "\\\\?\\C:\\repo", "/repo/x.ts"},
      {"file:///C:/repo/x.ts", "\\\\?\\C:\\repo", "x.ts"},
      {"file:///repo", "/repo", "/repo"},
      {"file:///Repo/x.ts", "/repo", "/Repo/x.ts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    std::optional<std::string> got = uri_to_repository_path(c.uri, c.root);
    EXPECT_EQ(got.value_or("<none>"), c.want);
  }
}

// Builds one module with two dependencies and sets `line` on the second only. A lookup that took
// the module's first dependency instead of the one resolving to the violation's target would miss
// the line and fail the range checks.
model::GraphDocument graph_with_edge(std::optional<std::uint32_t> line) {
  model::GraphDocument graph = model::new_graph_document();
  model::Module module;
  module.source = "src/a.ts";
  model::Dependency dependency;
  dependency.resolved = "src/other.ts";
  // `push_back` stores a copy, so the same variable can be altered and pushed again as the second
  // edge.
  module.dependencies.push_back(dependency);
  dependency.resolved = "src/b.ts";
  dependency.line = line;
  module.dependencies.push_back(dependency);
  graph.modules.push_back(module);
  return graph;
}

// The ends match the second edge of `graph_with_edge`, so its line is found. Fix, comment and id
// stay unset, which is why the plain rows expect `"code":null` and `"fix":null`.
model::Violation violation(model::Severity severity) {
  model::Violation v;
  v.from = "src/a.ts";
  v.to = "src/b.ts";
  v.rule.name = "no-b";
  v.rule.severity = severity;
  return v;
}

TEST(ViolationToDiagnostic, RangeSeverityMessageAndData) {
  struct Case {
    std::string name;
    std::optional<std::uint32_t> line;
    model::Violation violation;
    std::string want;
  };
  model::Violation with_both = violation(model::Severity::kError);
  with_both.fix = "use the port";
  with_both.comment = "why";
  with_both.id = "AW-0123abcd";
  model::Violation comment_only = violation(model::Severity::kInfo);
  comment_only.comment = "why";
  model::Violation elsewhere = violation(model::Severity::kWarn);
  elsewhere.to = "src/c.ts";
  const Case cases[] = {
      {"warn on line 12", 12, violation(model::Severity::kWarn),
       R"({"range":{"start":{"line":11,"character":0},"end":{"line":12,"character":0}},"severity":2,"code":null,"source":"archwarden","message":"no-b","data":{"rule":"no-b","to":"src/b.ts","fix":null}})"},
      {"no line", std::nullopt, violation(model::Severity::kWarn),
       R"({"range":{"start":{"line":0,"character":0},"end":{"line":1,"character":0}},"severity":2,"code":null,"source":"archwarden","message":"no-b","data":{"rule":"no-b","to":"src/b.ts","fix":null}})"},
      {"line 0", 0, violation(model::Severity::kWarn),
       R"({"range":{"start":{"line":0,"character":0},"end":{"line":1,"character":0}},"severity":2,"code":null,"source":"archwarden","message":"no-b","data":{"rule":"no-b","to":"src/b.ts","fix":null}})"},
      {"fix wins over comment", 3, with_both,
       R"({"range":{"start":{"line":2,"character":0},"end":{"line":3,"character":0}},"severity":1,"code":"AW-0123abcd","source":"archwarden","message":"no-b: use the port","data":{"rule":"no-b","to":"src/b.ts","fix":"use the port"}})"},
      {"comment alone", 3, comment_only,
       R"({"range":{"start":{"line":2,"character":0},"end":{"line":3,"character":0}},"severity":3,"code":null,"source":"archwarden","message":"no-b: why","data":{"rule":"no-b","to":"src/b.ts","fix":"why"}})"},
      {"no dependency resolves to the target", 3, elsewhere,
       R"({"range":{"start":{"line":0,"character":0},"end":{"line":1,"character":0}},"severity":2,"code":null,"source":"archwarden","message":"no-b","data":{"rule":"no-b","to":"src/c.ts","fix":null}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<model::JsonValue> got =
        violation_to_diagnostic(graph_with_edge(c.line), c.violation);
    // Stops the test before the next line dereferences an empty optional.
    ASSERT_TRUE(got);
    EXPECT_EQ(compact(*got), c.want);
  }
  // The edge and its line exist here, so severity alone decides that there is no diagnostic.
  EXPECT_FALSE(violation_to_diagnostic(graph_with_edge(1), violation(model::Severity::kIgnore)));
}

// Of four findings two remain: the ignored one is dropped, and `src/A.ts` differs from the asked
// path by case. The other two keep their order, though they differ in severity.
TEST(DiagnosticsForPath, ExactPathsInFindingsOrder) {
  model::GraphDocument graph = graph_with_edge(5);
  model::Violation first = violation(model::Severity::kError);
  first.rule.name = "first";
  model::Violation second = violation(model::Severity::kWarn);
  second.rule.name = "second";
  model::Violation other = violation(model::Severity::kWarn);
  other.from = "src/A.ts";
  const std::vector<model::Violation> findings{first, violation(model::Severity::kIgnore), other,
                                               second};
  model::JsonArray got = diagnostics_for_path(graph, findings, "src/a.ts");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].find("message")->as_string(), "first");
  EXPECT_EQ(got[1].find("message")->as_string(), "second");
  // When every match is ignored the result is an empty array, not an array holding nulls.
  EXPECT_TRUE(
      diagnostics_for_path(graph, {violation(model::Severity::kIgnore)}, "src/a.ts").empty());
}

// An action needs both the source `archwarden` and a rule in `data`, so the second, third and
// fifth entries are passed over without an error. The action carries the client's diagnostic back
// unchanged, including the unknown `extra` member.
TEST(CodeActions, OnePerOwnDiagnosticWithTheClientsCopy) {
  const std::string diagnostics = R"([
    {"source":"archwarden","data":{"rule":"no-adapter-imports","fix":"use the port"},"extra":[1]},
    {"source":"eslint","data":{"rule":"x"}},
    {"source":"archwarden","data":{"fix":"no rule"}},
    {"source":"archwarden","data":{"rule":"no-adapter-imports","fix":null}},
    "not an object"
  ])";
  model::JsonArray list = model::parse_json(diagnostics)->take_array();
  model::JsonArray actions = code_actions_for_diagnostics(list);
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(
      compact(actions[0]),
      R"({"title":"use the port","kind":"quickfix","diagnostics":[{"source":"archwarden","data":{"rule":"no-adapter-imports","fix":"use the port"},"extra":[1]}],"command":{"title":"Explain no-adapter-imports","command":"archwarden.explain","arguments":["no-adapter-imports"]}})");
  // With a null fix the title falls back to the explain text, so a diagnostic without advice still
  // gets an action.
  EXPECT_EQ(actions[1].find("title")->as_string(), "Explain no-adapter-imports");
}

// Frames each message of `messages` for the server's input.
std::string framed(const std::vector<std::string>& messages) {
  std::string out;
  for (const std::string& m : messages) {
    // The length counts bytes, and nothing follows the body, so the next header starts right after
    // it. For example, `[1]` becomes `Content-Length: 3`, a blank line, then `[1]`.
    out += "Content-Length: " + std::to_string(m.size()) + "\r\n\r\n" + m;
  }
  return out;
}

// Undoes the framing of the server's output, leaving the message bodies in the order they were
// written.
std::vector<std::string> bodies(const std::string& output) {
  std::istringstream in(output);
  std::vector<std::string> out;
  while (true) {
    auto got = read_lsp_message(in);
    // An error and a normal end of input both stop the loop, so badly framed output shows up as a
    // shorter list in the caller's comparison.
    if (!got || !*got) {
      break;
    }
    out.push_back(**got);
  }
  return out;
}

struct LoopRun {
  Result<bool> outcome = false;
  std::vector<std::string> answers;
};

// Feeds all the messages at once and reads the output only after the server has returned, so the
// input must finish by `exit` or by running out.
LoopRun run_loop(const std::vector<std::string>& messages) {
  ServerState state;
  // A made-up directory keeps the answers from depending on a real repository's files.
  state.cwd = "/nonexistent/aw-lsp-test";
  std::istringstream in(framed(messages));
  std::ostringstream out;
  LoopRun run;
  run.outcome = run_lsp_server(state, in, out);
  run.answers = bodies(out.str());
  return run;
}

// Requests and notifications are mixed to show who gets an answer. `initialize`, `hover` and the
// explain command are silent without an id, while `initialized`, `$/setTrace` and `didChange` are
// silent even with one. The close and open of `untitled:1` yield one empty publish between them.
// `[1]` is answered with a null id, and `ping` is never reached because `exit` ends the loop.
TEST(RunLspServer, LifecycleAndUnansweredMethods) {
  LoopRun run = run_loop({
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"rootUri":"x"}})",
      R"({"jsonrpc":"2.0","method":"initialize"})",
      R"({"jsonrpc":"2.0","id":2,"method":"initialized"})",
      R"({"jsonrpc":"2.0","id":3,"method":"$/setTrace"})",
      R"({"jsonrpc":"2.0","id":4,"method":"textDocument/hover"})",
      R"({"jsonrpc":"2.0","method":"textDocument/hover"})",
      R"({"jsonrpc":"2.0","id":5,"method":"textDocument/didChange"})",
      R"({"jsonrpc":"2.0","id":6,"method":"textDocument/codeAction","params":{}})",
      R"({"jsonrpc":"2.0","id":7,"method":"workspace/executeCommand","params":{"command":"archwarden.explain","arguments":[""]}})",
      R"({"jsonrpc":"2.0","method":"workspace/executeCommand","params":{"command":"archwarden.explain","arguments":[3]}})",
      R"({"jsonrpc":"2.0","method":"textDocument/didClose","params":{"textDocument":{"uri":"untitled:1"}}})",
      R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"untitled:1"}}})",
      "[1]",
      R"({"jsonrpc":"2.0","id":8,"method":"shutdown"})",
      R"({"jsonrpc":"2.0","method":"exit"})",
      R"({"jsonrpc":"2.0","id":9,"method":"ping"})",
  });
  ASSERT_TRUE(run.outcome);
  // True because `shutdown` came before `exit`.
  EXPECT_TRUE(*run.outcome);
  // Answers are listed in the order of the messages that caused them. The first one spells out the
  // capabilities and the version, so a change to either must be made here too.
  const std::vector<std::string> want{
      R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{"textDocumentSync":{"openClose":true,"change":0,"save":{"includeText":false}},"codeActionProvider":{"codeActionKinds":["quickfix"]},"executeCommandProvider":{"commands":["archwarden.explain"]}},"serverInfo":{"name":"archwarden","version":"0.1.2"}}})",
      R"({"jsonrpc":"2.0","id":4,"error":{"code":-32601,"message":"archwarden serve --lsp does not answer textDocument/hover"}})",
      R"({"jsonrpc":"2.0","id":6,"result":[]})",
      R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"archwarden.explain takes the rule's name"}})",
      R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"untitled:1","diagnostics":[]}})",
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"a request names a method"}})",
      R"({"jsonrpc":"2.0","id":8,"result":null})",
  };
  // Comparing the whole list also catches an extra answer to a message that should get none.
  EXPECT_EQ(run.answers, want);
}

// Leaving without `shutdown` is still a successful result, holding false; a framing fault is an
// error result instead.
TEST(RunLspServer, EndWithoutShutdownAndFramingFaults) {
  LoopRun ended = run_loop({R"({"jsonrpc":"2.0","method":"exit"})"});
  ASSERT_TRUE(ended.outcome);
  EXPECT_FALSE(*ended.outcome);
  ServerState state;
  // The header block is complete but gives no length, so the reader cannot tell where a body would
  // end.
  std::istringstream in("Content-Type: x\r\n\r\n");
  std::ostringstream out;
  Result<bool> fault = run_lsp_server(state, in, out);
  ASSERT_FALSE(fault);
  EXPECT_EQ(fault.error().message, "no Content-Length header");
  // A framing fault ends the server without any error message being sent to the client.
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace aw::cli
