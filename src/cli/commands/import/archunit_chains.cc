// Finding the asserted rule chains of the test methods. A test method is walked statement by
// statement with the scope of its locals as they are bound, so a rule assigned twice before
// two checks gives each check the value bound at that point; a parameterised test is walked
// once per literal data row.
#include "cli/commands/import/archunit_chains.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "cli/commands/import/cs_expr.h"

namespace aw::cli {
namespace {

using K = CsExpr::Kind;

std::string render_arguments(const std::vector<CsArgument>& arguments) {
  std::string out;
  for (const CsArgument& a : arguments) {
    if (!out.empty()) {
      out += ", ";
    }
    out += render_cs_expression(a.value);
  }
  return out;
}

// The expression a statement searches, and the name it binds (none when it binds nothing).
struct StatementParts {
  const CsExpr* searched = nullptr;
  std::optional<std::string> bound;
};

// Splits a statement for both the walk and the extension scan. The returned pointer refers into
// `s`, so the statement must outlive the parts. `var r = x;` gives `x` and the name `r`; a bare
// expression gives itself and no name.
StatementParts statement_parts(const CsStatement& s) {
  switch (s.kind) {
    case CsStatement::Kind::kLocal:
      return {&s.value, s.name};
    case CsStatement::Kind::kAssign:
      // Only an assignment to a plain name binds a local. For a member or element target the right
      // side is still searched for assertions, but later statements see no new binding.
      if (s.target.kind == K::kName) {
        return {&s.value, s.target.text};
      }
      return {&s.value, std::nullopt};
    case CsStatement::Kind::kExpression:
      return {&s.expr, std::nullopt};
  }
  return {&s.expr, std::nullopt};
}

// The names of every method declared in the source set.
std::set<std::string, std::less<>> declared_method_names(const CsSourceSet& sources) {
  // Gathered from test and declaration files alike. Overloads and same-named methods of different
  // types collapse into one entry, since only the bare name is ever looked up.
  std::set<std::string, std::less<>> names;
  for (const CsSourceFile& file : sources.files) {
    for (const CsTypeDecl& type : file.model.types) {
      for (const CsMethod& method : type.methods()) {
        names.insert(method.name);
      }
    }
  }
  return names;
}

// A call of a method the sources declare: `Name(...)`, `x.Name(...)` or `Name<T>(...)`.
bool calls_declared_method(const CsExpr& chain,
                           const std::set<std::string, std::less<>>& declared) {
  if (chain.kind != K::kInvocation || !chain.first) {
    return false;
  }
  const CsExpr& target = *chain.first;
  // The match is by name alone: the receiver's type is not resolved, so `x.Build()` counts as soon
  // as some type in the sources declares a `Build`.
  if (target.kind == K::kName || target.kind == K::kMemberAccess || target.kind == K::kGeneric) {
    return declared.count(target.text) != 0;
  }
  return false;
}

// Walks the methods of a file and turns their assertions into rule findings. It keeps references
// to the source set and the extensions, so both must outlive the walker; the declared names are
// collected once, at construction.
class TestWalker {
 public:
  TestWalker(const CsSourceSet& sources, const AssertingExtensions& extensions)
      : sources_(sources), extensions_(extensions), declared_(declared_method_names(sources)) {}

  void walk_file(const CsSourceFile& file, std::vector<RuleFinding>& out) const {
    for (const CsTypeDecl& type : file.model.types) {
      for (const CsMethod& method : type.methods()) {
        // An extension method's own assertion is about its receiver parameter, which has no value
        // here. The rule is found where a test calls the extension, through `extensions_`.
        if (method.is_extension) {
          continue;
        }
        // Rows matter only when there are parameters to fill. Three rows on a one-parameter method
        // give three walks, each with its own findings; rows on a method without parameters give a
        // single walk with no row.
        if (!method.data_rows.empty() && !method.parameter_names.empty()) {
          for (const CsAttribute& row : method.data_rows) {
            walk_method(file, type, method, &row, out);
          }
        } else {
          walk_method(file, type, method, nullptr, out);
        }
      }
    }
  }

 private:
  void walk_method(const CsSourceFile& file,
                   const CsTypeDecl& type,
                   const CsMethod& method,
                   const CsAttribute* row,
                   std::vector<RuleFinding>& out) const {
    EvalScope scope = class_scope(file, type);
    if (row != nullptr) {
      // Row values pair with parameters by position and the shorter side decides: two values for
      // three parameters bind the first two only.
      const std::size_t n = std::min(row->arguments.size(), method.parameter_names.size());
      // Row arguments are evaluated against the class scope alone. With `scope` itself, an
      // argument naming a class constant could resolve to a parameter of the same name bound one
      // iteration earlier.
      const EvalScope row_scope = class_scope(file, type);
      for (std::size_t i = 0; i < n; ++i) {
        scope.locals.push_back(
            LocalBinding{method.parameter_names[i], clone_cs_expr(row->arguments[i]),
                         evaluate_cs_expression(sources_, row_scope, row->arguments[i], 0)});
      }
    } else {
      // Without a literal row each parameter is bound to a failure instead of being left out, so a
      // rule that depends on it carries this explanation as its result. The bound expression is
      // just the parameter's own name.
      for (const std::string& parameter : method.parameter_names) {
        scope.locals.push_back(LocalBinding{
            parameter, CsExpr::leaf(K::kName, parameter),
            EvalResult::failure(fmt::format(
                "`{}` is a parameter of the test whose values do not come from literal rows "
                "([MemberData], [TestCaseSource] or computed), which the importer does not "
                "evaluate",
                parameter))});
      }
    }
    // The order within a statement matters: its assertions are evaluated first, and only then is
    // its own name bound. In `rule = rule.AndShould()` the right side therefore sees the earlier
    // `rule`.
    for (std::size_t si = 0; si < method.statements.size(); ++si) {
      const CsStatement& statement = method.statements[si];
      const StatementParts parts = statement_parts(statement);
      std::vector<AssertionFinding> findings;
      find_assertions(*parts.searched, false, extensions_, findings);
      for (AssertionFinding& finding : findings) {
        // `GetResult` asserts nothing by itself. When its value is stored in a variable, the
        // expected verdict comes from a later check of that variable, so the search starts at the
        // statement after this one.
        if (finding.name == "GetResult" && parts.bound.has_value()) {
          finding.expects_failure =
              get_result_expects_failure(*parts.bound, method.statements, si + 1);
        }
        std::optional<RuleFinding> found = classify(scope, finding);
        if (!found.has_value()) {
          continue;
        }
        // A result that is merely compared with another has no expected verdict, so the evaluated
        // rule is replaced by a message. The finding itself is kept and can be reported.
        if (finding.name == "GetResult" && parts.bound.has_value() &&
            get_result_only_compared(*parts.bound, method.statements, si + 1)) {
          found->result = std::string(
              "the test compares this result with another one's (Assert.Equal of two "
              "IsSuccessful), which asserts neither verdict");
        }
        found->file = file.display;
        found->method = method.name;
        // Rebuilds the call as it would read in C#, for example `.Check(Architecture)`, from the
        // assertion's name and its rendered arguments.
        found->assertion_text =
            fmt::format(".{}({})", finding.name, render_arguments(finding.arguments));
        if (row != nullptr) {
          found->row_text = row->text;
        }
        read_architecture(scope, finding, *found);
        found->line = statement.line;
        found->expects_failure = finding.expects_failure;
        found->skip_reason = method.skip_reason;
        out.push_back(std::move(*found));
      }
      // Bindings are appended, never overwritten, so the newest one for a name is the last in the
      // list. A value that failed to evaluate is bound too, which passes its message on to later
      // uses of the name.
      if (parts.bound.has_value()) {
        EvalResult value = evaluate_cs_expression(sources_, scope, *parts.searched, 0);
        scope.locals.push_back(
            LocalBinding{*parts.bound, clone_cs_expr(*parts.searched), std::move(value)});
      }
    }
  }

  // The finding's chain evaluated: a rule finding, or none when it is no rule.
  std::optional<RuleFinding> classify(const EvalScope& scope,
                                      const AssertionFinding& finding) const {
    // Two routes lead to a finding: a value that is a rule chain is taken as it is, and anything
    // else must at least look like a rule, in which case the finding holds a message. A loader
    // chain is excluded from the first route because it builds an architecture, not a rule.
    EvalResult result = evaluate_cs_expression(sources_, scope, finding.chain, 0);
    RuleFinding out;
    if (result.ok()) {
      if (const ChainValue* chain = result.value().get<ChainValue>();
          chain != nullptr &&
          !std::holds_alternative<ChainArchLoaderSelection>(chain->selection.form)) {
        // `chain` points into `result`, so its text has to be copied before the value is moved out
        // on the next line.
        out.chain_text = chain->text;
        out.result = std::move(result.value());
        return out;
      }
    }
    // This separates unrelated calls from rules that could not be evaluated. An assertion-like
    // call on some other object is dropped, while a chain that reads like a rule, or comes from a
    // method the sources declare, is reported with the reason.
    if (!looks_like_rule_chain(finding.chain, scope.locals) &&
        !calls_declared_method(finding.chain, declared_)) {
      return std::nullopt;
    }
    out.chain_text = render_cs_expression(finding.chain);
    // Reached either because evaluation failed, where its message is the reason, or because it
    // gave a value that is no rule chain, where the value is described instead.
    if (!result.ok()) {
      out.result = result.message();
    } else {
      out.result = fmt::format("the rule is {}", describe_cs_value(result.value()));
    }
    return out;
  }

  // The architecture that `.Check(architecture)` and its kin are given, when it evaluates to a
  // loader chain.
  void read_architecture(const EvalScope& scope,
                         const AssertionFinding& finding,
                         RuleFinding& out) const {
    if (finding.arguments.empty()) {
      return;
    }
    EvalResult result = evaluate_cs_expression(sources_, scope, finding.arguments[0].value, 0);
    if (!result.ok()) {
      return;
    }
    const ChainValue* chain = result.value().get<ChainValue>();
    if (chain == nullptr ||
        !std::holds_alternative<ChainArchLoaderSelection>(chain->selection.form)) {
      return;
    }
    // The chain's text is recorded before the assemblies are read. The early returns below
    // therefore leave a finding that has its architecture text but no assembly list.
    out.architecture = chain->text;
    std::vector<std::string> names;
    for (const ChainCall& call : chain->calls) {
      // `Build` ends the loader chain and names no assembly, so it must not reach the check below,
      // which would give up on the list.
      if (call.name == "Build") {
        continue;
      }
      // A folder, a call that names no assembly, or one that loads dependencies too: the
      // assemblies the rule sees are not all named.
      if ((!call.name.starts_with("LoadAssembl") && call.name != "LoadNamespacesWithinAssembly") ||
          call.name.ends_with("IncludingDependencies") || call.name.ends_with("Recursively")) {
        return;
      }
      for (const EvalResult& argument : call.arguments) {
        // One argument that cannot be evaluated discards the whole list, since a partial one would
        // pass for the complete set of assemblies.
        if (!argument.ok()) {
          return;
        }
        const CsValue& v = argument.value();
        // An argument may be a single assembly or a list of them; both go through `add`, which
        // keeps the names of assembly values.
        const ListValue* list = v.get<ListValue>();
        auto add = [&](const CsValue& item) {
          if (const AssemblyValue* a = item.get<AssemblyValue>()) {
            names.push_back(a->name);
          }
        };
        if (list != nullptr) {
          for (const CsValue& item : list->items) {
            add(item);
          }
        } else {
          add(v);
        }
        if (call.name == "LoadNamespacesWithinAssembly") {
          break;  // the rest are namespaces
        }
      }
    }
    // `std::unique` removes only neighbouring duplicates, so the sort has to come first. Loading
    // B, A, B ends as A, B, whatever order the calls had.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    out.architecture_assemblies = std::move(names);
  }

  static EvalScope class_scope(const CsSourceFile& file, const CsTypeDecl& type) {
    return make_class_scope(file.path, type);
  }

  const CsSourceSet& sources_;
  const AssertingExtensions& extensions_;
  std::set<std::string, std::less<>> declared_;
};

// A prefix test, so `ArchUnitNET.Fluent` matches `ArchUnitNET`. The 11 is the length of both
// framework names that callers pass.
bool framework_name(std::string_view text, std::string_view framework) {
  return text.size() >= 11 && text.substr(0, framework.size()) == framework;
}

// The names a text calls: identifiers followed, after white space, by "(" or "<".
std::vector<std::string> called_names(std::string_view text) {
  // Works on plain text, not on parsed code: `Types().That()` yields `Types` and `That`, and `if
  // (x)` yields `if`. Such extra names do no harm, because callers only look them up among known
  // ones.
  auto ident_start = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  };
  auto ident_char = [&](char c) { return ident_start(c) || (c >= '0' && c <= '9'); };
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    // An identifier may start only where the previous character is not part of one. In `1abc` the
    // digit is skipped, and then so is each letter, so no tail of a longer token is taken for a
    // name.
    if (!ident_start(text[i]) || (i > 0 && ident_char(text[i - 1]))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && ident_char(text[end])) {
      ++end;
    }
    std::size_t next = end;
    while (next < text.size() && (text[next] == ' ' || text[next] == '\t' || text[next] == '\n' ||
                                  text[next] == '\f' || text[next] == '\r')) {
      ++next;
    }
    if (next < text.size() && (text[next] == '(' || text[next] == '<')) {
      out.emplace_back(text.substr(i, end - i));
    }
    i = end;
  }
  return out;
}

// True for a built-in asserting call or an asserting extension found in the sources. The
// comparison is exact, so `CheckAll` does not match `Check`.
bool names_rule_call(std::string_view name, const AssertingExtensions& extensions) {
  static constexpr std::string_view kRuleCalls[] = {"Check",
                                                    "Evaluate",
                                                    "GetResult",
                                                    "CheckRule",
                                                    "FulfilsRule",
                                                    "HasNoViolations",
                                                    "AssertNoViolations",
                                                    "AssertAnyViolations",
                                                    "AssertOnlyViolations"};
  for (std::string_view n : kRuleCalls) {
    if (n == name) {
      return true;
    }
  }
  return extensions.count(name) != 0;
}

}  // namespace

// Judges the rendered text, not the value, so it also works for chains that fail to evaluate. A
// bare name is replaced by the expression last bound to it, one step deep; an unbound name is
// judged as its own text.
bool looks_like_rule_chain(const CsExpr& expr, const std::vector<LocalBinding>& locals) {
  const CsExpr* shown = &expr;
  if (expr.kind == K::kName) {
    // Searched from the back because the latest binding of a reassigned local is the one in force.
    for (auto it = locals.rbegin(); it != locals.rend(); ++it) {
      if (it->name == expr.text) {
        shown = &it->expression;
        break;
      }
    }
  }
  return text_looks_like_rule_chain(render_cs_expression(*shown));
}

namespace {

// The polarity of the first statement from `first` on that checks the variable's
// `IsSuccessful`, or 2.
int first_success_check(std::string_view variable,
                        const std::vector<CsStatement>& statements,
                        std::size_t first) {
  // Returns the first polarity other than 2, so later checks of the same variable do not count.
  // With `first` past the last statement the loop does not run and the answer is 2.
  const CsExpr target = is_successful_target(variable);
  for (std::size_t i = first; i < statements.size(); ++i) {
    const int polarity =
        success_assertion_polarity(*statement_parts(statements[i]).searched, target, false);
    if (polarity != 2) {
      return polarity;
    }
  }
  return 2;
}

}  // namespace

// `first` is the index after the statement that binds the variable. Only polarity 1 means failure
// is expected; when no check is found the answer is false, the same as for an expected success.
bool get_result_expects_failure(std::string_view variable,
                                const std::vector<CsStatement>& statements,
                                std::size_t first) {
  return first_success_check(variable, statements, first) == 1;
}

// Polarity 3 marks a comparison with another result. It is judged on the first check found, so a
// plain success check ahead of the comparison makes this false.
bool get_result_only_compared(std::string_view variable,
                              const std::vector<CsStatement>& statements,
                              std::size_t first) {
  return first_success_check(variable, statements, first) == 3;
}

// Maps the name of each extension method that asserts on its receiver to whether it expects
// failure. The walker and the C#-checked search then treat a call of that name as an assertion.
AssertingExtensions collect_asserting_extensions(const CsSourceSet& sources) {
  AssertingExtensions out;
  // Passed in place of the extensions being collected, so only direct assertions count: an
  // extension that merely calls another asserting extension is not entered.
  const AssertingExtensions none;
  for (const CsSourceFile& file : sources.files) {
    for (const CsTypeDecl& type : file.model.types) {
      for (const CsMethod& method : type.methods()) {
        if (!method.is_extension || method.parameter_names.empty()) {
          continue;
        }
        // The receiver is the first parameter, and the asserted chain must be exactly that name.
        // `rule.Check(arch)` qualifies; `rule.Because(text).Check(arch)` does not, since its chain
        // is longer.
        const CsExpr receiver = CsExpr::leaf(K::kName, method.parameter_names.front());
        std::optional<bool> flag;
        // The first assertion on the receiver settles the flag and ends the scan of the method. If
        // there is none, the method is not entered at all.
        for (std::size_t si = 0; si < method.statements.size() && !flag; ++si) {
          const StatementParts parts = statement_parts(method.statements[si]);
          std::vector<AssertionFinding> findings;
          find_assertions(*parts.searched, false, none, findings);
          for (const AssertionFinding& f : findings) {
            if (!cs_exprs_equal(f.chain, receiver)) {
              continue;
            }
            if (f.name == "GetResult" && parts.bound.has_value()) {
              flag = get_result_expects_failure(*parts.bound, method.statements, si + 1);
            } else {
              flag = f.expects_failure;
            }
            break;
          }
        }
        if (flag.has_value()) {
          out.emplace(method.name, *flag);
        }
      }
    }
  }
  return out;
}

std::vector<RuleFinding> find_rule_findings(const CsSourceSet& sources) {
  // Collected before the walker is built and kept alive beside it, because the walker holds only a
  // reference.
  const AssertingExtensions extensions = collect_asserting_extensions(sources);
  const TestWalker walker(sources, extensions);
  std::vector<RuleFinding> out;
  // Test files come first in `sources.files`; the declaration files after them serve lookups and
  // are not walked for rules.
  for (std::size_t i = 0; i < sources.test_file_count && i < sources.files.size(); ++i) {
    walker.walk_file(sources.files[i], out);
  }
  return out;
}

std::vector<CsCheckedTest> find_csharp_checked_tests(const CsSourceSet& sources) {
  return find_csharp_checked_tests(sources, find_rule_findings(sources));
}

// Lists the tests in framework-using types that gave no finding and reach no rule call, even
// through the methods they call. `findings` must come from the same source set, since tests are
// matched by file display and method name.
std::vector<CsCheckedTest> find_csharp_checked_tests(const CsSourceSet& sources,
                                                     const std::vector<RuleFinding>& findings) {
  const AssertingExtensions extensions = collect_asserting_extensions(sources);
  std::set<std::pair<std::string, std::string>> with_rules;
  for (const RuleFinding& f : findings) {
    with_rules.emplace(f.file, f.method);
  }
  const std::size_t tests = std::min<std::size_t>(sources.test_file_count, sources.files.size());
  // The using directives every test file shares.
  std::vector<std::string> global_imports;
  for (std::size_t i = 0; i < tests; ++i) {
    const CsUsings& g = sources.files[i].model.global_usings;
    global_imports.insert(global_imports.end(), g.namespaces.begin(), g.namespaces.end());
    global_imports.insert(global_imports.end(), g.static_types.begin(), g.static_types.end());
  }
  // The methods a called name may mean: in the test files those that are not tests; in the
  // declaration files those that are not tests of types outside the two frameworks. Built
  // once, since every test follows its own names.
  std::map<std::string_view, std::vector<const std::string*>> methods_named;
  // Keys and pointers borrow strings owned by `sources`, which must stay unchanged while the map
  // is in use. Overloads share one key, so following a name follows all of them.
  for (std::size_t i = 0; i < sources.files.size(); ++i) {
    for (const CsTypeDecl& type : sources.files[i].model.types) {
      if (i >= tests && (framework_name(type.namespace_name(), "ArchUnitNET") ||
                         framework_name(type.namespace_name(), "NetArchTest"))) {
        continue;
      }
      for (const CsMethod& m : type.methods()) {
        if (!m.is_test) {
          methods_named[m.name].push_back(&m.source_text);
        }
      }
    }
  }
  auto sources_of = [&](std::string_view name, std::vector<const std::string*>& work) {
    if (auto it = methods_named.find(name); it != methods_named.end()) {
      work.insert(work.end(), it->second.begin(), it->second.end());
    }
  };
  std::vector<CsCheckedTest> out;
  for (std::size_t i = 0; i < tests; ++i) {
    const CsSourceFile& file = sources.files[i];
    for (const CsTypeDecl& type : file.model.types) {
      bool archunit = false;
      bool netarchtest = false;
      auto look = [&](const std::vector<std::string>& names) {
        for (const std::string& n : names) {
          archunit = archunit || framework_name(n, "ArchUnitNET");
          netarchtest = netarchtest || framework_name(n, "NetArchTest");
        }
      };
      // A type counts as using a framework through its own usings or through a global using in any
      // test file. If both are found, the label names both.
      look(type.usings().namespaces);
      look(type.usings().static_types);
      look(global_imports);
      if (!archunit && !netarchtest) {
        continue;
      }
      const char* framework = archunit && netarchtest ? "ArchUnitNET and NetArchTest"
                              : archunit              ? "ArchUnitNET"
                                                      : "NetArchTest";
      for (const CsMethod& method : type.methods()) {
        if (!method.is_test || with_rules.count({file.display, method.name}) != 0) {
          continue;
        }
        std::vector<const std::string*> work{&method.source_text};
        // Names already followed are not queued again. This ends the search when methods call each
        // other, such as A calling B and B calling A.
        std::set<std::string, std::less<>> followed;
        bool runs_rule = false;
        while (!work.empty() && !runs_rule) {
          const std::string* text = work.back();
          work.pop_back();
          for (const std::string& name : called_names(*text)) {
            // Tested before the name is followed, so a known rule call ends the search at once,
            // even if the sources also declare a method of that name.
            if (names_rule_call(name, extensions)) {
              runs_rule = true;
              break;
            }
            if (followed.insert(name).second) {
              sources_of(name, work);
            }
          }
        }
        if (!runs_rule) {
          out.push_back(CsCheckedTest{file.display, method.name, framework, method.line});
        }
      }
    }
  }
  return out;
}

}  // namespace aw::cli
