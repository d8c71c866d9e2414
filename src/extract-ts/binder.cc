// The binder: one walk over the tree with a cursor collects, per scope, the value names declared
// in it and the value references met in it; each reference is then resolved through the scope
// chain (declarations are hoisted: one anywhere in a scope binds the name in all of it), and the
// imports it reaches at module scope are recorded.
#include "extract-ts/binder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "extract-ts/expressions.h"
#include "extract-ts/internal/traverse.h"

namespace aw::ts {

namespace {

enum class ScopeKind : std::uint8_t { kModule, kFunction, kBlock };

struct Scope {
  int parent = -1;
  ScopeKind kind = ScopeKind::kBlock;
  std::unordered_set<std::string_view> names;
};

// What a declared identifier binds in.
// kOuter: the name of a declaration that binds in the scope around it (function, class, enum,
// namespace and import-equals names).
enum class Binds : std::uint8_t { kNone, kVar, kLexical, kParameter, kCatch, kImport, kOuter };

bool opens_function_scope(Kind k) {
  switch (k) {
    case Kind::kFunctionDeclaration:
    case Kind::kFunctionExpression:
    case Kind::kGeneratorFunction:
    case Kind::kGeneratorFunctionDeclaration:
    case Kind::kArrowFunction:
    case Kind::kMethodDefinition:
    case Kind::kClassStaticBlock:
      return true;
    default:
      return false;
  }
}

bool opens_block_scope(Kind k, std::string_view type_name) {
  if (k == Kind::kStatementBlock || k == Kind::kClassBody) {
    return true;
  }
  return type_name == "catch_clause" || type_name == "for_statement" ||
         type_name == "for_in_statement" || type_name == "switch_body";
}

// Nodes whose whole subtree is types (no value references).
bool is_type_region(const Syntax& s, TSNode n, Kind k) {
  if (s.is_type_node(n)) {
    return true;
  }
  switch (k) {
    case Kind::kInterfaceDeclaration:
    case Kind::kTypeAliasDeclaration:
    case Kind::kAmbientDeclaration:
    case Kind::kFunctionSignature:
    case Kind::kAbstractMethodSignature:
    case Kind::kIndexSignature:
      return true;
    default:
      return false;
  }
}

struct StatementSpan {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

struct Frame {
  TSNode node;
  Kind kind;
  Field field;
  std::string_view type_name;  // set only for kinds the enumeration does not name
  bool type_region;            // this node begins a type region
  bool scope;                  // this node opened a scope
  bool saved_binds;            // this node saved the binding context
};

class Binder {
  // Sorted, each once.
  using Names = std::vector<std::string_view>;

 public:
  // `jsx` is null for a piece, which holds no JSX.
  Binder(const ParseTree& tree, const JsxNames* jsx)
      : tree_(tree), s_(tree.syntax()), piece_(jsx == nullptr), jsx_(jsx) {}

  ImportUses run() {
    frames_.reserve(32);
    scopes_.reserve(8);
    scopes_.push_back({-1, ScopeKind::kModule, {}});
    Names all;
    Names values;
    const bool all_simple = bind_top_level_imports(all, values);
    if (piece_) {
      // The imports of a piece may be written in another: every name is looked at.
      where_ = internal::Candidates::everywhere();
      walk();
      return std::move(uses_);
    }
    // Only the places where an imported name is written matter: a subtree without one holds no
    // reference to an import and no declaration that hides one. Only the names an import may
    // bind as a value are looked for, unless a walked import statement binds the others. JSX
    // uses its factories without writing them, so with an import of one every subtree is
    // looked at.
    const Names& names = all_simple ? values : all;
    if (names.empty()) {
      return std::move(uses_);
    }
    auto binds = [&](std::string_view name) {
      return std::binary_search(names.begin(), names.end(), name);
    };
    if (binds(jsx_->element) || binds(jsx_->fragment)) {
      where_ = internal::Candidates::everywhere();
    } else {
      where_ = candidates_of(names);
      if (where_.empty()) {
        return std::move(uses_);
      }
    }
    walk();
    return std::move(uses_);
  }

 private:
  // The words of the text that are one of `names`, outside the import statements bound without
  // a walk.
  internal::Candidates candidates_of(const Names& names) const {
    // Most words of a file are no imported name: their length, first and last bytes turn them
    // away before the set is searched. A length has a bit (the last for every longer one).
    std::array<bool, 256> first_bytes{};
    std::array<bool, 256> last_bytes{};
    std::uint64_t lengths = 0;
    auto length_bit = [](std::size_t n) {
      return std::uint64_t{1} << std::min<std::size_t>(n, 63);
    };
    for (std::string_view name : names) {
      if (!name.empty()) {
        first_bytes[static_cast<unsigned char>(name.front())] = true;
        last_bytes[static_cast<unsigned char>(name.back())] = true;
      }
      lengths |= length_bit(name.size());
    }
    std::vector<std::uint32_t> out;
    std::size_t next_bound = 0;
    for_each_word(tree_.words(), tree_.text(), [&](std::uint32_t at, std::string_view w) {
      if ((lengths & length_bit(w.size())) == 0 ||
          !first_bytes[static_cast<unsigned char>(w.front())] ||
          !last_bytes[static_cast<unsigned char>(w.back())] ||
          !std::binary_search(names.begin(), names.end(), w)) {
        return;
      }
      while (next_bound < bound_.size() && bound_[next_bound].end <= at) {
        ++next_bound;
      }
      if (next_bound < bound_.size() && bound_[next_bound].start <= at) {
        return;
      }
      out.push_back(at);
    });
    return internal::Candidates(std::move(out));
  }

  // Which scope a binding of this kind lands in, from the current one.
  int binding_scope(Binds b) const {
    if (b == Binds::kImport) {
      return 0;
    }
    if (b == Binds::kOuter) {
      // The declaration node may have opened its own scope already (functions).
      const Frame& parent = frames_[frames_.size() - 2];
      return parent.scope && current_ > 0 ? scopes_[current_].parent : current_;
    }
    int i = current_;
    if (b == Binds::kVar) {
      while (i > 0 && scopes_[i].kind == ScopeKind::kBlock) {
        i = scopes_[i].parent;
      }
    }
    return i < 0 ? 0 : i;
  }

  // Whether the identifier at the top of the frame stack is a name that a declaration binds.
  Binds declaration_of_identifier() const {
    if (frames_.size() < 2) {
      return Binds::kNone;
    }
    const Frame& self = frames_.back();
    const Frame& parent = frames_[frames_.size() - 2];
    switch (parent.kind) {
      case Kind::kVariableDeclarator:
        return self.field == Field::kName ? binds_ : Binds::kNone;
      case Kind::kArrayPattern:
      case Kind::kRestPattern:
      case Kind::kObjectPattern:
        return binds_;
      case Kind::kPairPattern:
        return self.field == Field::kValue ? binds_ : Binds::kNone;
      case Kind::kAssignmentPattern:
      case Kind::kObjectAssignmentPattern:
        return self.field == Field::kLeft ? binds_ : Binds::kNone;
      case Kind::kFormalParameters:
        return Binds::kParameter;
      case Kind::kRequiredParameter:
      case Kind::kOptionalParameter:
        return self.field == Field::kPattern ? Binds::kParameter : Binds::kNone;
      case Kind::kArrowFunction:
        return self.field == Field::kParameter ? Binds::kParameter : Binds::kNone;
      case Kind::kFunctionDeclaration:
      case Kind::kGeneratorFunctionDeclaration:
      case Kind::kClassDeclaration:
      case Kind::kAbstractClassDeclaration:
      case Kind::kEnumDeclaration:
      case Kind::kInternalModule:
      case Kind::kModule:
        return self.field == Field::kName ? Binds::kOuter : Binds::kNone;
      case Kind::kFunctionExpression:
      case Kind::kGeneratorFunction:
      case Kind::kClass:
        // The name of a function or class expression binds inside it only.
        return self.field == Field::kName ? Binds::kParameter : Binds::kNone;
      case Kind::kImportClause:
      case Kind::kNamespaceImport:
      case Kind::kImportSpecifier:
        return Binds::kImport;
      case Kind::kImportRequireClause:
      case Kind::kImportAlias:
        return self.field == Field::kSource ? Binds::kNone : Binds::kOuter;
      default:
        break;
    }
    if (parent.type_name == "catch_clause") {
      return self.field == Field::kParameter ? Binds::kCatch : Binds::kNone;
    }
    if (parent.type_name == "for_in_statement" && self.field == Field::kLeft) {
      return binds_for_in_;
    }
    return Binds::kNone;
  }

  // Resolves a value reference met in scope `from` through the scope chain, now that every
  // scope holds all its declarations.
  void resolve(std::string_view name, int from) {
    for (int i = from; i >= 0; i = scopes_[i].parent) {
      if (piece_ && i == 0) {
        // Module scope spans every piece: what reaches it is met with all their imports later.
        uses_.value_uses.emplace(name);
        return;
      }
      if (scopes_[i].names.count(name) > 0) {
        if (i == 0) {
          auto it = uses_.bindings.find(name);
          if (it != uses_.bindings.end()) {
            uses_.value_uses.insert(*it);
          }
        }
        return;
      }
    }
  }

  // A value reference: resolved once the walk has seen every declaration, which binds in the
  // whole of its scope wherever it is written.
  void reference(std::string_view name) { references_.emplace_back(name, current_); }

  // Binds the local names of the top-level import statements, `import x = require(...)`
  // included, into `all`, and those not marked `type` into `values`. A statement of nothing but
  // its clause and source (no attribute, no error) holds no reference: its names are bound in
  // module scope here and the walk passes over it. Gives whether every statement was.
  bool bind_top_level_imports(Names& all, Names& values) {
    bool all_simple = true;
    const ImportStatements& imports = tree_.imports_with_names();
    for (const ImportStatement& r : imports.statements) {
      const TSNode stmt = r.node;
      const bool typed = r.type_marker;
      auto name = [&](TSNode n, bool value) {
        std::string_view text = s_.text(n);
        all.push_back(text);
        if (value && !typed) {
          values.push_back(text);
        }
      };
      const bool simple = !r.has_error && r.plain;
      const TSNode clause = r.import_clause;
      // The identifiers the walk would bind in module scope.
      std::vector<TSNode>& bound = scratch_;
      bound.clear();
      if (is_null(clause)) {
        if (TSNode id = import_equals_name(r.require_clause); !is_null(id)) {
          name(id, true);
          uses_.bindings.emplace(s_.text(id));
          bound.push_back(id);
        }
      } else {
        for (std::uint32_t i = 0; i < r.name_count; ++i) {
          const ClauseName& n = imports.names[r.first_name + i];
          switch (n.form) {
            case ClauseName::Form::kDefault:
              name(n.local, true);
              bound.push_back(n.local);
              break;
            case ClauseName::Form::kNamespace:
              name(n.local, true);
              s_.named_children_into(n.part, children_);
              for (TSNode id : children_) {
                if (s_.kind(id) == Kind::kIdentifier) {
                  bound.push_back(id);
                }
              }
              break;
            case ClauseName::Form::kSpecifier:
              name(n.local, !n.type_marked);
              if (s_.kind(n.local) == Kind::kIdentifier) {
                bound.push_back(n.local);
              }
              break;
          }
        }
      }
      if (!simple) {
        all_simple = false;
        continue;
      }
      for (TSNode id : bound) {
        std::string_view text = s_.text(id);
        if (!is_null(clause)) {
          uses_.bindings.emplace(text);
        }
        scopes_[0].names.insert(text);
      }
      bound_.push_back(StatementSpan{start_of(stmt), ts_node_end_byte(stmt)});
    }
    for (Names* list : {&all, &values}) {
      std::sort(list->begin(), list->end());
      list->erase(std::unique(list->begin(), list->end()), list->end());
    }
    return all_simple;
  }

  // The name an `import x = require("...")` clause declares; null without one.
  TSNode import_equals_name(TSNode clause) const {
    if (is_null(clause)) {
      return TSNode{};
    }
    const std::uint32_t count = ts_node_named_child_count(clause);
    for (std::uint32_t i = 0; i < count; ++i) {
      TSNode c = ts_node_named_child(clause, i);
      if (s_.kind(c) == Kind::kIdentifier) {
        return c;
      }
    }
    return TSNode{};
  }

  // One walk over the statements not bound already, then the references it met.
  void walk() {
    std::size_t next_bound = 0;
    for (TSNode root : tree_.walk_roots()) {
      if (next_bound < bound_.size() && bound_[next_bound].start == start_of(root) &&
          bound_[next_bound].end == end_of(root)) {
        ++next_bound;
        continue;
      }
      internal::traverse_candidates(
          root, [&](TSNode n, const LayoutCursor& c) { return enter(n, c); },
          [&](TSNode) { leave(); }, where_);
    }
    for (const auto& [name, scope] : references_) {
      resolve(name, scope);
    }
  }

  bool enter(TSNode n, const LayoutCursor& cursor) {
    Kind k = s_.kind(n);
    // Only an identifier's own field is read.
    const bool named = k == Kind::kIdentifier || k == Kind::kShorthandPropertyIdentifier ||
                       k == Kind::kTypeIdentifier;
    Frame f{n, k, named ? internal::cursor_field(s_, cursor) : Field::kCount, {}, false, false,
            false};
    if (k == Kind::kOther) {
      f.type_name = ts_node_type(n);
    }
    if (type_depth_ == 0) {
      bool region = is_type_region(s_, n, k);
      if (!region && !frames_.empty()) {
        const Frame& parent = frames_.back();
        // The type of `x as T` and `x satisfies T` is the second named child.
        region =
            (parent.kind == Kind::kAsExpression || parent.kind == Kind::kSatisfiesExpression) &&
            ts_node_is_named(n) && !ts_node_eq(ts_node_named_child(parent.node, 0), n);
      }
      f.type_region = region;
    }
    if (f.type_region) {
      ++type_depth_;
    }
    // A declaration's name binds in the scope around it, so scopes open after the name is seen:
    // the name is a child, handled below before any child is entered.
    const bool fn = opens_function_scope(k);
    if (fn || opens_block_scope(k, f.type_name)) {
      f.scope = true;
    }
    if (jsx_ != nullptr && type_depth_ == 0 &&
        (f.type_name == "jsx_opening_element" || f.type_name == "jsx_self_closing_element")) {
      // An element calls the factory, a fragment (an opening element without a name) names the
      // fragment factory.
      reference(is_null(s_.field(n, Field::kName)) ? jsx_->fragment : jsx_->element);
    }
    if (named) {
      frames_.push_back(f);
      identifier(n, k);
      return true;
    }
    if (f.scope) {
      open_scope(fn ? ScopeKind::kFunction : ScopeKind::kBlock);
    }
    if (k == Kind::kVariableDeclaration || k == Kind::kLexicalDeclaration ||
        k == Kind::kFormalParameters || fn || k == Kind::kStatementBlock) {
      saved_.push_back(binds_);
      f.saved_binds = true;
      binds_ = k == Kind::kVariableDeclaration  ? Binds::kVar
               : k == Kind::kLexicalDeclaration ? Binds::kLexical
               : k == Kind::kFormalParameters   ? Binds::kParameter
                                                : Binds::kNone;
    }
    if (f.type_name == "for_in_statement") {
      std::string_view head = s_.text(n).substr(0, 12);
      binds_for_in_ = head.find("var") != std::string_view::npos ? Binds::kVar
                      : (head.find("let") != std::string_view::npos ||
                         head.find("const") != std::string_view::npos)
                          ? Binds::kLexical
                          : Binds::kNone;
    }
    frames_.push_back(f);
    return true;
  }

  void leave() {
    const Frame f = frames_.back();
    frames_.pop_back();
    if (f.type_region) {
      --type_depth_;
    }
    if (f.saved_binds) {
      binds_ = saved_.back();
      saved_.pop_back();
    }
    if (f.scope && !(f.kind == Kind::kIdentifier)) {
      current_ = scopes_[current_].parent;
    }
  }

  void open_scope(ScopeKind kind) {
    scopes_.push_back({current_, kind, {}});
    current_ = static_cast<int>(scopes_.size()) - 1;
  }

  const Frame* enclosing(Kind k) const {
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
      if (it->kind == k) {
        return &*it;
      }
      if (it->scope) {
        return nullptr;
      }
    }
    return nullptr;
  }

  void identifier(TSNode n, Kind k) {
    std::string_view name = s_.text(n);
    if (k == Kind::kTypeIdentifier) {
      // Class and enum names are type identifiers in TypeScript and still bind a value.
      if (declaration_of_identifier() == Binds::kOuter) {
        scopes_[binding_scope(Binds::kOuter)].names.insert(name);
      }
      return;
    }
    if (k == Kind::kShorthandPropertyIdentifier) {
      if (type_depth_ == 0) {
        reference(name);
      }
      return;
    }
    Binds b = declaration_of_identifier();
    if (b != Binds::kNone) {
      if (b == Binds::kImport) {
        const Frame& parent = frames_[frames_.size() - 2];
        // `{ a as b }` binds b only.
        if (parent.kind == Kind::kImportSpecifier && frames_.back().field == Field::kName &&
            !is_null(s_.field(parent.node, Field::kAlias))) {
          return;
        }
        uses_.bindings.insert(std::string(name));
      }
      scopes_[binding_scope(b)].names.insert(name);
      return;
    }
    if (type_depth_ > 0) {
      return;
    }
    if (enclosing(Kind::kImportStatement) != nullptr ||
        enclosing(Kind::kNamespaceExport) != nullptr) {
      return;
    }
    if (const Frame* spec = enclosing(Kind::kExportSpecifier)) {
      // `export { x }` without a source refers to x; `export { x } from "m"` to nothing here.
      const Frame* stmt = enclosing(Kind::kExportStatement);
      if (stmt != nullptr && is_null(s_.field(stmt->node, Field::kSource)) &&
          frames_.back().field == Field::kName) {
        (void)spec;
        reference(name);
      }
      return;
    }
    reference(name);
  }

  const ParseTree& tree_;
  const Syntax& s_;
  std::vector<Scope> scopes_;
  std::vector<Frame> frames_;
  std::vector<Binds> saved_;
  Binds binds_ = Binds::kNone;
  Binds binds_for_in_ = Binds::kNone;
  int current_ = 0;
  int type_depth_ = 0;
  bool piece_ = false;
  const JsxNames* jsx_ = nullptr;
  internal::Candidates where_;
  // The value references met, with the scope each was met in.
  std::vector<std::pair<std::string_view, int>> references_;
  // The top-level import statements bound without a walk, in text order.
  std::vector<StatementSpan> bound_;
  std::vector<TSNode> scratch_;
  // The named children of a namespace import.
  std::vector<TSNode> children_;
  ImportUses uses_;
};

}  // namespace

ImportUses bind_piece_import_uses(const ParseTree& tree) {
  return Binder(tree, nullptr).run();
}

ImportUses bind_import_uses(const ParseTree& tree, const JsxNames& jsx) {
  return Binder(tree, &jsx).run();
}

std::size_t nesting_depth(const ParseTree& tree) {
  const Syntax& s = tree.syntax();
  auto is_chain = [](Kind k) {
    return k == Kind::kMemberExpression || k == Kind::kNestedIdentifier ||
           k == Kind::kNestedTypeIdentifier;
  };
  std::size_t max_depth = 0;
  for (TSNode root : tree.walk_roots()) {
    std::size_t depth = 0;
    // Per entered node: the node, whether it added a level, and whether it is a chain.
    struct Entry {
      TSNode node;
      bool counted;
      bool chain;
    };
    std::vector<Entry> stack;
    internal::traverse(
        root,
        [&](TSNode n, const LayoutCursor&) {
          Kind k = s.kind(n);
          const bool chain = is_chain(k);
          if (chain && !stack.empty() && stack.back().chain &&
              ts_node_eq(ts_node_named_child(stack.back().node, 0), n)) {
            stack.push_back({n, false, true});  // an inner link, counted at the chain's head
            return true;
          }
          ++depth;
          if (chain) {
            std::size_t names = 1;
            for (TSNode x = n; is_chain(s.kind(x)); x = ts_node_named_child(x, 0)) {
              ++names;
            }
            max_depth = std::max(max_depth, depth - 1 + names);
          }
          max_depth = std::max(max_depth, depth);
          stack.push_back({n, true, chain});
          return true;
        },
        [&](TSNode) {
          if (stack.back().counted) {
            --depth;
          }
          stack.pop_back();
        });
  }
  return max_depth;
}

}  // namespace aw::ts
