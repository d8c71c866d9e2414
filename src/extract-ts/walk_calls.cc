// Require and built-in module calls in their three variants, and the whole-tree call and import
// type visitor of the TypeScript view.
#include <array>
#include <string>
#include <string_view>

#include "extract-ts/internal/traverse.h"
#include "extract-ts/internal/walks.h"

namespace aw::ts::internal {

using model::DependencyType;
using model::ModuleSystem;

namespace {

// The end is the byte after the node's last one, as tree-sitter counts it: `require('a')` starting
// at byte 10 gives 10 to 22.
Span span_of(TSNode n) {
  return Span{start_of(n), ts_node_end_byte(n)};
}

// Cuts a dotted name into views of the given text, so that text must outlive the result. For `a.b`
// the first round finds the dot at 1 and takes `a`, the second starts at 2, finds no dot and takes
// `b`. At least one part comes back: an empty name gives one empty part, and a trailing dot gives
// an empty last part.
std::vector<std::string_view> split_dots(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = name.find('.', start);
    parts.push_back(name.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) {
      return parts;
    }
    start = dot + 1;
  }
}

// The specifier of a call: the first argument as a string or plain template literal.
std::optional<std::string> call_specifier(const Syntax& s, TSNode call) {
  TSNode arg = first_argument(s, call);
  if (is_null(arg)) {
    return std::nullopt;
  }
  // No value here means the argument is not a literal that can be read, and the callers then
  // record nothing. An empty literal is a value of its own, which some callers keep and others
  // drop.
  return s.literal_text(arg);
}

// These spellings serve both as candidates to split and match and as the names compared afterwards
// to choose the dependency type.
constexpr std::string_view kProcessBuiltin = "process.getBuiltinModule";
constexpr std::string_view kGlobalProcessBuiltin = "globalThis.process.getBuiltinModule";

}  // namespace

// Compares the callee's dotted name part by part with a list of candidate names and records a find
// for each candidate that matches. The module system passed in goes into the find and selects the
// AMD or CommonJS dependency types. Unlike the two other variants below, this one drops an empty
// specifier of a plain or exotic require.
void detect_require_call(const Syntax& s,
                         TSNode call,
                         const WalkContext& c,
                         ModuleSystem system,
                         std::vector<FoundDependency>& out) {
  auto chain = callee_name_chain(s, s.field(call, Field::kFunction));
  if (!chain) {
    return;
  }
  const bool amd = system == ModuleSystem::kAmd;
  // The built-in names join only when the setting is on and the walk is not the AMD one. Views
  // suffice, because the constants and the strings of the settings outlive this call.
  std::vector<std::string_view> candidates{"require"};
  if (c.detect_process_builtin_module_calls && !amd) {
    candidates.push_back(kProcessBuiltin);
    candidates.push_back(kGlobalProcessBuiltin);
  }
  const std::size_t fixed = candidates.size();
  for (const auto& e : c.exotic_require_strings) {
    candidates.push_back(e);
  }
  // The outer optional tells whether the argument has been read, the inner one whether it gave a
  // literal. Calls that match no candidate, the common case, thus never pay for reading it.
  std::optional<std::optional<std::string>> spec;  // computed on the first match
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    auto parts = split_dots(candidates[i]);
    // Names of one to three parts can match, which leaves room for
    // `globalThis.process.getBuiltinModule`. Equal lengths are also what makes indexing the chain
    // by k valid below.
    if (parts.size() >= 4 || parts.size() != chain->size()) {
      continue;
    }
    bool equal = true;
    for (std::size_t k = 0; k < parts.size(); ++k) {
      if (parts[k] != (*chain)[k]) {
        equal = false;
        break;
      }
    }
    if (!equal) {
      continue;
    }
    if (!spec) {
      spec = call_specifier(s, call);
    }
    // All candidates look at the same call, so without a usable specifier no later one can give a
    // find either, and the loop can end.
    if (!*spec || (*spec)->empty()) {
      return;
    }
    std::string_view name = candidates[i];
    FoundDependency d;
    // The type follows from the spelling of the name, not from its place in the list: a configured
    // string spelled `require` is recorded as a plain require, without the exotic fields.
    if (name == "require") {
      d = new_found_dependency(**spec, system,
                               {amd ? DependencyType::kAmdRequire : DependencyType::kRequire},
                               span_of(call));
    } else if (name == kProcessBuiltin || name == kGlobalProcessBuiltin) {
      if (amd) {
        continue;
      }
      d = new_found_dependency(**spec, system, {DependencyType::kProcessGetBuiltinModule},
                               span_of(call));
    } else {
      // The specifier is copied, not moved, because a later candidate may match too and needs it
      // again.
      d = new_found_dependency(
          **spec, system,
          {amd ? DependencyType::kAmdExoticRequire : DependencyType::kExoticRequire},
          span_of(call));
      d.exotic_require = std::string(name);
      d.exotically_required = true;
    }
    (void)fixed;
    out.push_back(std::move(d));
  }
}

// Works on the syntax nodes directly instead of a name chain: the callee is either a bare
// identifier or one property of a bare identifier. It does not look at the built-in module
// setting, records CommonJS finds only and keeps an empty specifier.
void detect_require_call_in_statements(const Syntax& s,
                                       TSNode call,
                                       const WalkContext& c,
                                       std::vector<FoundDependency>& out) {
  TSNode callee = s.field(call, Field::kFunction);
  Kind k = s.kind(callee);
  auto exotic = [&](const std::string& name) {
    auto spec = call_specifier(s, call);
    if (!spec) {
      return;
    }
    FoundDependency d = new_found_dependency(std::move(*spec), ModuleSystem::kCjs,
                                             {DependencyType::kExoticRequire}, span_of(call));
    d.exotic_require = name;
    d.exotically_required = true;
    out.push_back(std::move(d));
  };
  if (k == Kind::kIdentifier) {
    std::string_view name = s.text(callee);
    if (name == "require") {
      if (auto spec = call_specifier(s, call)) {
        out.push_back(new_found_dependency(std::move(*spec), ModuleSystem::kCjs,
                                           {DependencyType::kRequire}, span_of(call)));
      }
      // Returns even without a readable specifier, so a configured string `require` cannot add a
      // second find for the same call.
      return;
    }
    for (const auto& e : c.exotic_require_strings) {
      if (e.find('.') == std::string::npos && e == name) {
        exotic(e);
        return;
      }
    }
    return;
  }
  if (k == Kind::kMemberExpression) {
    TSNode object = s.field(callee, Field::kObject);
    TSNode prop = s.field(callee, Field::kProperty);
    // Deeper callees such as `a.b.c` end here, since their object is itself a member expression,
    // and so do computed ones such as `a['b']`.
    if (s.kind(object) != Kind::kIdentifier || s.kind(prop) != Kind::kPropertyIdentifier) {
      return;
    }
    for (const auto& e : c.exotic_require_strings) {
      std::size_t dot = e.find('.');
      if (dot == std::string::npos) {
        continue;
      }
      // Only the first two parts of a configured string are compared. For `a.b.c`, dot is 1 and
      // second is 3, so head is `a` and tail is the one character from offset 2, `b`; the find
      // still carries the whole string.
      std::size_t second = e.find('.', dot + 1);
      std::string_view head = std::string_view(e).substr(0, dot);
      std::string_view tail = std::string_view(e).substr(
          dot + 1, second == std::string::npos ? std::string::npos : second - dot - 1);
      if (head == s.text(object) && tail == s.text(prop)) {
        // The loop goes on after a match, so two configured strings with the same first two parts
        // give two finds, in the order of the settings.
        exotic(e);
      }
    }
  }
}

// Reads the words of the text once for several walks and gives one candidate list per requested
// set, in the order of the sets. Each set is a union of word bits. A word passes a cheap test on
// length and first byte before it is compared in full, so a newly supported word has to be added
// both to `bits_of` and to the `want` calls.
std::vector<Candidates> walk_candidate_sets(const ParseTree& tree,
                                            const WalkContext& c,
                                            std::initializer_list<unsigned> sets) {
  unsigned any = 0;
  for (unsigned words : sets) {
    any |= words;
  }
  std::vector<std::string_view> exotic_parts;
  if ((any & kWordExotic) != 0) {
    for (const auto& e : c.exotic_require_strings) {
      // Each part counts as a word of its own, because the text is compared word by word: `a.b`
      // makes both `a` and `b` wanted.
      for (auto p : split_dots(e)) {
        exotic_parts.push_back(p);
      }
    }
  }
  const bool builtin = c.detect_process_builtin_module_calls;
  // The words of the text each set wants, by the bit of the word.
  auto bits_of = [&](std::string_view w) {
    unsigned bits = 0;
    switch (w.size()) {
      case 6:
        if (w == "import") {
          bits = kWordImport;
        } else if (w == "export") {
          bits = kWordExport;
        } else if (w == "define") {
          bits = kWordDefine;
        }
        break;
      case 7:
        if (w == "require") {
          bits = kWordRequire;
        }
        break;
      case 16:
        if (builtin && w == "getBuiltinModule") {
          bits = kWordBuiltin;
        }
        break;
      default:
        break;
    }
    // Runs for the known words as well, since one word can carry two bits: with `require` also
    // configured as exotic it gets both and serves sets that ask for either.
    for (auto p : exotic_parts) {
      if (p == w) {
        bits |= kWordExotic;
        break;
      }
    }
    return bits;
  };
  // The lengths of the words some set wants, a bit each, and their first bytes: most words of a
  // text have none of them.
  std::uint64_t lengths = 0;
  bool longer = false;
  std::array<bool, 256> firsts{};
  auto want = [&](std::string_view w) {
    // Shifting a 64-bit value by 64 or more is undefined, so longer words share one flag instead
    // of having a bit each.
    if (w.size() < 64) {
      lengths |= std::uint64_t{1} << w.size();
    } else {
      longer = true;
    }
    if (!w.empty()) {
      // The cast keeps bytes above 127 from becoming negative indexes where char is signed.
      firsts[static_cast<unsigned char>(w.front())] = true;
    }
  };
  // The three words are wanted together even if a set asks for just one of them; masking with
  // `any` below discards the surplus.
  if ((any & (kWordImport | kWordExport | kWordDefine)) != 0) {
    want("import");
    want("export");
    want("define");
  }
  if ((any & kWordRequire) != 0) {
    want("require");
  }
  if (builtin && (any & kWordBuiltin) != 0) {
    want("getBuiltinModule");
  }
  for (auto p : exotic_parts) {
    want(p);
  }
  std::vector<std::vector<std::uint32_t>> offsets(sets.size());
  for_each_word(tree.words(), tree.text(), [&](std::uint32_t at, std::string_view w) {
    const std::size_t n = w.size();
    if ((n < 64 ? ((lengths >> n) & 1) == 0 : !longer) ||
        !firsts[static_cast<unsigned char>(w.front())]) {
      return;
    }
    const unsigned bits = bits_of(w) & any;
    if (bits == 0) {
      return;
    }
    std::size_t i = 0;
    for (unsigned words : sets) {
      // A word can belong to several sets, and its offset then goes into each of their lists; i
      // keeps the list in step with the set.
      if ((bits & words) != 0) {
        offsets[i].push_back(at);
      }
      ++i;
    }
  });
  std::vector<Candidates> out;
  out.reserve(sets.size());
  for (auto& list : offsets) {
    out.emplace_back(std::move(list));
  }
  return out;
}

Candidates walk_candidates(const ParseTree& tree, const WalkContext& c, unsigned words) {
  // One set gives a list of one element, so front is valid. The move takes it out of the temporary
  // vector, which would otherwise be copied from.
  return std::move(walk_candidate_sets(tree, c, {words}).front());
}

// Takes the module system as a parameter, so the same walk over one root can record its finds
// under a system other than CommonJS.
void cjs_walk_node(const Syntax& s,
                   TSNode root,
                   const WalkContext& c,
                   const Candidates& where,
                   ModuleSystem system,
                   std::vector<FoundDependency>& out) {
  traverse_candidates(
      root, [](TSNode, const LayoutCursor&) { return true; },
      [&](TSNode n) {
        if (s.kind(n) == Kind::kCallExpression) {
          detect_require_call(s, n, c, system, out);
        }
      },
      where);
}

// Walks the roots of the tree in turn, appending to the same list. Candidates given by the caller
// are used as they are and spare another pass over the words; a null pointer makes the function
// collect its own.
void cjs_walk(const ParseTree& tree,
              const WalkContext& c,
              std::vector<FoundDependency>& out,
              const Candidates* given) {
  const Candidates own = given != nullptr ? Candidates() : walk_candidates(tree, c, kCjsWords);
  // A reference avoids copying the given list, and `own` lives to the end of the function, so it
  // stays valid in both cases.
  const Candidates& where = given != nullptr ? *given : own;
  for (TSNode stmt : tree.walk_roots()) {
    cjs_walk_node(tree.syntax(), stmt, c, where, ModuleSystem::kCjs, out);
  }
}

// Sorts each call by its callee, first match wins: `import`, then `require`, then the configured
// exotic names, then the built-in module calls. A call therefore gives at most one find here.
void visit_calls_and_import_types(const Syntax& s,
                                  TSNode statement,
                                  const WalkContext& c,
                                  const Candidates& where,
                                  std::vector<FoundDependency>& out) {
  traverse_candidates(
      statement,
      [&](TSNode n, const LayoutCursor&) {
        if (s.kind(n) != Kind::kCallExpression) {
          return true;
        }
        TSNode callee = s.field(n, Field::kFunction);
        Kind ck = s.kind(callee);
        if (ck == Kind::kImport) {
          TSNode extent = import_type_extent(s, n);
          // The same call syntax stands for an import type or a dynamic import, and its position
          // decides. The type's find spans the whole extent, the dynamic import's only the call,
          // and the latter keeps an empty specifier.
          if (in_type_position(s, extent)) {
            // An import type takes a string literal or a template literal type without
            // substitutions (a template string here); an empty specifier names nothing.
            if (auto spec = call_specifier(s, n); spec && !spec->empty()) {
              out.push_back(new_found_dependency(std::move(*spec), ModuleSystem::kEs6,
                                                 {DependencyType::kTypeImport}, span_of(extent)));
            }
            return true;
          }
          if (auto spec = call_specifier(s, n)) {
            FoundDependency d = new_found_dependency(std::move(*spec), ModuleSystem::kEs6,
                                                     {DependencyType::kDynamicImport}, span_of(n));
            d.dynamic = true;
            out.push_back(std::move(d));
          }
          return true;
        }
        if (ck == Kind::kIdentifier && s.text(callee) == "require") {
          if (auto spec = call_specifier(s, n)) {
            out.push_back(new_found_dependency(std::move(*spec), ModuleSystem::kCjs,
                                               {DependencyType::kRequire}, span_of(n)));
          }
          return true;
        }
        auto chain = callee_name_chain(s, callee);
        if (!chain) {
          return true;
        }
        for (const auto& e : c.exotic_require_strings) {
          auto parts = split_dots(e);
          bool match = false;
          // Configured names of one or two parts can match in this view; a string of three parts
          // such as `a.b.c` gives no find.
          if (parts.size() == 1 && chain->size() == 1) {
            match = parts[0] == (*chain)[0];
          } else if (parts.size() == 2 && chain->size() == 2) {
            match = parts[0] == (*chain)[0] && parts[1] == (*chain)[1];
          }
          if (match) {
            if (auto spec = call_specifier(s, n)) {
              FoundDependency d =
                  new_found_dependency(std::move(*spec), ModuleSystem::kCjs,
                                       {DependencyType::kExoticRequire}, span_of(n));
              d.exotic_require = e;
              d.exotically_required = true;
              out.push_back(std::move(d));
            }
            // The first matching name settles the call even when its argument is no literal, so
            // neither a duplicate string nor the built-in test below is tried.
            return true;
          }
        }
        if (c.detect_process_builtin_module_calls) {
          bool plain =
              chain->size() == 2 && (*chain)[0] == "process" && (*chain)[1] == "getBuiltinModule";
          bool global = chain->size() == 3 && (*chain)[0] == "globalThis" &&
                        (*chain)[1] == "process" && (*chain)[2] == "getBuiltinModule";
          if (plain || global) {
            if (auto spec = call_specifier(s, n)) {
              out.push_back(new_found_dependency(std::move(*spec), ModuleSystem::kCjs,
                                                 {DependencyType::kProcessGetBuiltinModule},
                                                 span_of(n)));
            }
          }
        }
        return true;
      },
      [](TSNode) {}, where);
}

}  // namespace aw::ts::internal
