// Selection, expressions, name sets and the meaning of every element predicate.
//
// Expressions are walked recursively: the configuration reader refuses expressions nested deeper
// than 200 levels, so the depth of the walk is bounded by what the reader lets through.
#include "rules/elements/evaluator.h"

#include <algorithm>
#include <utility>

#include "rules/family_errors.h"
#include "rules/internal/unicode_text.h"
#include "rules/pattern_cache.h"

namespace aw::rules {
namespace {

using config::ElementExpression;
using config::PredicateTerm;
using internal::equals_ignoring_case;
using internal::to_lower;

// Positions in the predicate table.
enum Entry : std::size_t {
  // These values are compared with `term.entry`, so they must stay in step with the table. Several
  // runs are also used for arithmetic: the six visibilities, the starting, ending and containing
  // triples, and the accessor ranges. Inserting or reordering an entry inside a run changes what
  // the subtraction yields.
  kBe = 0,
  kExist,
  kPublic,
  kPrivate,
  kProtected,
  kInternal,
  kProtectedInternal,
  kPrivateProtected,
  kHaveName,
  kHaveNameMatching,
  kHaveNameStartingWith,
  kHaveNameEndingWith,
  kHaveNameContaining,
  kHaveFullName,
  kHaveFullNameMatching,
  kHaveFullNameStartingWith,
  kHaveFullNameEndingWith,
  kHaveFullNameContaining,
  kHaveAqn,
  kHaveAqnMatching,
  kHaveAqnStartingWith,
  kHaveAqnEndingWith,
  kHaveAqnContaining,
  kResideInNamespace,
  kResideInNamespaceMatching,
  kResideInAssembly,
  kResideInAssemblyMatching,
  kDependOnAny,
  kOnlyDependOn,
  kCallAny,
  kHaveAnyAttributes,
  kOnlyHaveAttributes,
  kHaveAttributeWithArguments,
  kHaveAttributeWithNamedArguments,
  kHaveAnyAttributesWithArguments,
  kHaveAnyAttributesWithNamedArguments,
  kAssignableTo,
  kImplementInterface,
  kImplementAnyInterfaces,
  kEnums,
  kStructs,
  kValueTypes,
  kNested,
  kNestedIn,
  kHaveMemberWithName,
  kHaveFieldMemberWithName,
  kHaveMethodMemberWithName,
  kHavePropertyMemberWithName,
  kAbstract,
  kSealed,
  kRecord,
  kImmutable,
  kGeneric,
  kDeclaredIn,
  kStatic,
  kReadOnly,
  kConstructor,
  kVirtual,
  kHaveReturnType,
  kHaveDependencyInMethodBodyTo,
  kCalledBy,
  kHaveGetter,
  kHaveSetter,
  kHaveInitOnlySetter,
  // Six getter entries, 64 to 69, share this one name, and six setter entries, 70 to 75, share the
  // next. The explicit values leave room for them, and the default branch of the predicate switch
  // handles both ranges.
  kFirstGetter,
  kFirstSetter = 70,
  kAdhereToPlantUmlDiagram = 76,
};

// Same order as the entries from `kPublic` to `kPrivateProtected`, because the word is found by
// subtracting `kPublic`.
constexpr std::array<std::string_view, 6> kVisibilityWords = {
    "public", "private", "protected", "internal", "protected-internal", "private-protected"};
// Not the same order as the visibility words: `private` comes fifth here and second there, so the
// two tables cannot stand in for each other.
constexpr std::array<std::string_view, 6> kAccessorWords = {
    "public", "protected", "internal", "protected-internal", "private", "private-protected"};

// An absent flag counts as false, so an attribute that was not recorded reads as not set.
bool flag(const std::optional<bool>& b) {
  return b.value_or(false);
}

bool starts_with(std::string_view s, std::string_view p) {
  // `substr` cuts the length to what is there, so a text shorter than the prefix simply compares
  // unequal.
  return s.substr(0, p.size()) == p;
}
bool ends_with(std::string_view s, std::string_view p) {
  // The size test must come first: without it the unsigned subtraction would wrap for a short text
  // and `substr` would throw.
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}
bool contains(std::string_view s, std::string_view p) {
  return s.find(p) != std::string_view::npos;
}

// The order matters: the name predicates cast `entry - first + 1` to this type, so the starting,
// ending and containing entries must land on 1, 2 and 3.
enum class Compare : std::uint8_t { kEquals, kStarts, kEnds, kContains };

bool compare_text(Compare how, std::string_view text, std::string_view listed, bool fold) {
  if (how == Compare::kEquals) {
    return fold ? equals_ignoring_case(text, listed) : text == listed;
  }
  // Declared outside the `if` because `text` and `listed` are redirected to these buffers and are
  // still read in the switch below.
  std::string a, b;
  if (fold) {
    a = to_lower(text);
    b = to_lower(listed);
    text = a;
    listed = b;
  }
  switch (how) {
    case Compare::kStarts:
      return starts_with(text, listed);
    case Compare::kEnds:
      return ends_with(text, listed);
    default:
      return contains(text, listed);
  }
}

// Null when the index does not hold the type, so each caller tests the result before using it.
const model::TypeElement* declaring_type(const ElementEvaluationContext& c,
                                         const model::MemberElement& m) {
  return c.index.type(m.declaring_type);
}

std::string_view short_name(const ElementRef& e) {
  switch (e.cls) {
    case ElementClass::kType:
      return e.type().name;
    case ElementClass::kMember:
      return e.member().name;
    case ElementClass::kModule: {
      // A module goes by the part after its last slash: `src/a/x.ts` gives `x.ts`, and a source
      // without a slash is used whole.
      std::string_view s = e.module().source;
      std::size_t slash = s.rfind('/');
      return slash == std::string_view::npos ? s : s.substr(slash + 1);
    }
  }
  return {};
}

// A member borrows the assembly of its declaring type, giving its own full name, a comma and a
// space, then the assembly's full name. There is no value for modules, nor for members whose
// declaring type is not indexed or has no assembly full name.
std::optional<std::string> assembly_qualified_name(const ElementEvaluationContext& c,
                                                   const ElementRef& e) {
  if (e.cls == ElementClass::kType) {
    return e.type().assembly_qualified_name();
  }
  if (e.cls == ElementClass::kMember) {
    const model::TypeElement* t = declaring_type(c, e.member());
    if (t != nullptr && t->assembly_full_name()) {
      return std::string(element_full_name(e)) + ", " + *t->assembly_full_name();
    }
  }
  return std::nullopt;
}

std::vector<std::string_view> namespaces_of(const ElementEvaluationContext& c,
                                            const ElementRef& e) {
  // Static so that a view of it stays valid after the return. A type or member without a namespace
  // yields one empty text, which a pattern may still match.
  static const std::string kEmpty;
  switch (e.cls) {
    case ElementClass::kType:
      return {e.type().namespace_name ? std::string_view(*e.type().namespace_name) : kEmpty};
    case ElementClass::kMember: {
      const model::TypeElement* t = declaring_type(c, e.member());
      return {t != nullptr && t->namespace_name ? std::string_view(*t->namespace_name) : kEmpty};
    }
    case ElementClass::kModule: {
      const model::Module& m = e.module();
      // For these two languages a module may yield several namespaces, or none at all, in which
      // case nothing can match. Modules of other languages are judged by their source path
      // instead.
      if (m.language == model::Language::kDotnet || m.language == model::Language::kPython) {
        if (!m.namespaces) {
          return {};
        }
        return {m.namespaces->begin(), m.namespaces->end()};
      }
      return {m.source};
    }
  }
  return {};
}

// Yields both the full and the short assembly name where present, so a rule may list either form.
// A module has no assembly here and gives an empty list.
std::vector<std::string_view> assembly_names(const ElementEvaluationContext& c,
                                             const ElementRef& e) {
  const model::TypeElement* t = nullptr;
  if (e.cls == ElementClass::kType) {
    t = &e.type();
  } else if (e.cls == ElementClass::kMember) {
    t = declaring_type(c, e.member());
  }
  std::vector<std::string_view> out;
  if (t != nullptr) {
    if (t->assembly_full_name()) {
      out.push_back(*t->assembly_full_name());
    }
    if (t->assembly) {
      out.push_back(*t->assembly);
    }
  }
  return out;
}

// Null stands for a module, whose dependencies have another type; `dependency_targets` relies on
// this to fall through to the module loop.
const model::ElementDependencies* element_dependencies(const ElementRef& e) {
  if (e.cls == ElementClass::kType) {
    return &e.type().dependencies;
  }
  if (e.cls == ElementClass::kMember) {
    return &e.member().dependencies;
  }
  return nullptr;
}

std::vector<std::string_view> dependency_targets(const ElementEvaluationContext& c,
                                                 const ElementRef& e,
                                                 bool counted_only) {
  std::vector<std::string_view> out;
  if (const auto* deps = element_dependencies(e)) {
    for (const model::ElementDependency& d : *deps) {
      // With `counted_only`, targets outside the analysed code are left out: types that are not
      // indexed or are flagged as referenced, and, further down, modules that are not indexed, are
      // core modules or could not be resolved. A rule on what an element may only depend on then
      // need not list library names.
      if (counted_only) {
        const model::TypeElement* t = c.index.type(d.target);
        if (t == nullptr || flag(t->referenced)) {
          continue;
        }
      }
      out.push_back(d.target);
    }
    return out;
  }
  for (const model::Dependency& d : e.module().dependencies) {
    if (counted_only &&
        (c.index.module(d.resolved) == nullptr || d.core_module || d.could_not_resolve)) {
      continue;
    }
    out.push_back(d.resolved);
  }
  return out;
}

// A type's uses of itself (a property reading its backing field) and of the types the compiler
// nested in it (its closures and state machines) are no dependency on anything else.
bool is_own_type(std::string_view own, std::string_view target) {
  // An empty `own` is a prefix of everything and would turn every target into an own type; modules
  // pass an empty one.
  if (own.empty() || !target.starts_with(own)) {
    return false;
  }
  std::string_view rest = target.substr(own.size());
  if (rest.empty()) {
    return true;
  }
  if (rest.front() != '+') {
    return false;
  }
  // Looks for a `+` followed by `<` or `!` at any nesting depth. With `N.Foo` as own type,
  // `N.Foo+<>c` and `N.Foo+Bar+<Run>d__1` count as its own, `N.Foo+Bar` does not, and `N.FooBar`
  // was already turned away because its rest does not begin with `+`.
  for (std::size_t plus = 0; plus != std::string_view::npos; plus = rest.find('+', plus + 1)) {
    if (plus + 1 < rest.size() && (rest[plus + 1] == '<' || rest[plus + 1] == '!')) {
      return true;
    }
  }
  return false;
}

std::vector<std::string_view> call_targets(const ElementEvaluationContext& c, const ElementRef& e) {
  std::vector<std::string_view> out;
  auto add = [&](std::string_view caller) {
    for (std::string_view callee : c.index.callees_of(caller)) {
      out.push_back(callee);
    }
  };
  if (e.cls == ElementClass::kType) {
    // The calls of a type are those of its members put together, duplicates included. A member
    // without a full name is looked up by its plain name.
    for (const model::MemberElement* m : c.index.members_of(e.type().full_name)) {
      add(m->full_name() ? (*m->full_name()).str() : m->name.str());
    }
  } else {
    add(element_full_name(e));
  }
  return out;
}

// The same attribute type appears once for each use on the element; the callers ask only whether
// names are in a set, so repeats do no harm.
std::vector<std::string_view> attribute_types(const ElementEvaluationContext& c,
                                              const ElementRef& e) {
  std::vector<std::string_view> out;
  for (const model::AttributeElement* a : c.index.attributes_on(element_full_name(e))) {
    out.push_back(a->attribute_type);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// An argument that is not a target gives an empty set rather than an error or null, so the callers
// can dereference the result without a check. Membership tests on it are then false.
Result<SharedNameSet> argument_set(ElementEvaluationContext& c, const PredicateTerm& term) {
  if (const auto* target = std::get_if<config::PredicateTarget>(&term.argument)) {
    return selected_name_set(c, *target);
  }
  return std::make_shared<const NameSet>();
}

// The pointer leads into the term and is valid only as long as the term is; null means that the
// argument is not a list of names.
const std::vector<std::string>* listed_names(const PredicateTerm& term) {
  if (const auto* names = std::get_if<config::NamesArgument>(&term.argument)) {
    return &names->names;
  }
  return nullptr;
}

// Some candidate text compares with some listed name.
bool any_listed(const PredicateTerm& term,
                const std::vector<std::string_view>& texts,
                Compare how,
                bool fold) {
  const std::vector<std::string>* names = listed_names(term);
  // A missing list counts as no match, and the caller applies negation afterwards, so a negated
  // term is then true.
  if (names == nullptr) {
    return false;
  }
  for (std::string_view text : texts) {
    for (const std::string& n : *names) {
      if (compare_text(how, text, n, fold)) {
        return true;
      }
    }
  }
  return false;
}

// The pattern leaf over candidate texts; nothing when the argument is no pattern.
Result<std::optional<bool>> pattern_over(const ElementEvaluationContext& c,
                                         const PredicateTerm& term,
                                         const std::vector<std::string_view>& texts) {
  // There are three outcomes: no value when the argument is not a pattern, an error when the
  // pattern does not compile, and otherwise whether some text matches. The pattern is compiled
  // before the texts are looked at, so a bad one is reported even for an element that has no
  // texts.
  const auto* p = std::get_if<config::PatternArgument>(&term.argument);
  if (p == nullptr) {
    return std::optional<bool>();
  }
  PatternHandle compiled = get_cached_pattern(p->pattern);
  if (!compiled) {
    return invalid_pattern_error(c.rule_name, p->pattern);
  }
  for (std::string_view t : texts) {
    if (compiled->is_match(t)) {
      return std::optional<bool>(true);
    }
  }
  return std::optional<bool>(false);
}

// The attribute-argument predicates, which apply their negation themselves.
Result<bool> attribute_arguments(ElementEvaluationContext& c,
                                 const ElementRef& e,
                                 const PredicateTerm& term,
                                 const config::AttributeArgument& arg,
                                 bool named) {
  // Stays null when the argument names no attribute, and then all attributes on the element are
  // considered. A set that is present but empty would let none through.
  SharedNameSet types;
  if (arg.attribute) {
    AW_TRY(types, selected_name_set(c, *arg.attribute));
  }
  std::vector<const model::AttributeElement*> considered;
  for (const model::AttributeElement* a : c.index.attributes_on(element_full_name(e))) {
    if (!types || name_set_contains(*types, a->attribute_type)) {
      considered.push_back(a);
    }
  }
  const std::size_t listed = named ? arg.named.size() : arg.positional.size();
  // Arguments the extractor could not decode (their enum lives in an assembly the run did not
  // load; the extraction warned once for the assembly) match no listed argument.
  auto has = [&](const model::AttributeElement& a, std::size_t i) {
    if (a.arguments_unknown) {
      return false;
    }
    if (named) {
      return std::any_of(a.named_arguments.begin(), a.named_arguments.end(),
                         [&](const model::NamedArgument& n) {
                           return n.name == arg.named[i].first && n.value == arg.named[i].second;
                         });
    }
    // Positional values are searched for anywhere among the attribute's arguments: listed values
    // `a`, `b` are also found on an attribute written with `b`, `a`.
    return std::find(a.arguments.begin(), a.arguments.end(), arg.positional[i]) !=
           a.arguments.end();
  };
  if (!term.negated) {
    if (considered.empty()) {
      return false;
    }
    if (listed == 0) {
      return true;
    }
    // One single attribute must carry all the listed values; values spread over two attributes do
    // not add up.
    for (const model::AttributeElement* a : considered) {
      bool every = true;
      for (std::size_t i = 0; i < listed && every; ++i) {
        every = has(*a, i);
      }
      if (every) {
        return true;
      }
    }
    return false;
  }
  if (considered.empty() || listed == 0) {
    return true;
  }
  // The negated form is stricter than the opposite of the plain one: no considered attribute may
  // carry even one listed value. With `a` and `b` listed and an attribute that has only `a`, the
  // plain form is false because `b` is missing, and the negated form is false because `a` is
  // there.
  for (const model::AttributeElement* a : considered) {
    for (std::size_t i = 0; i < listed; ++i) {
      if (has(*a, i)) {
        return false;
      }
    }
  }
  return true;
}

// A property with an init-only setter still counts as immutable, since only the ordinary setter is
// looked at. Members that are neither fields nor properties pass.
bool member_immutable(const model::MemberElement& m) {
  if (m.kind() == "field") {
    return flag(m.is_readonly);
  }
  if (m.kind() == "property") {
    return !m.setter().has_value();
  }
  return true;
}

}  // namespace

// ---- Selection.

Result<std::vector<ElementRef>> select_elements(ElementEvaluationContext& context,
                                                const config::ElementSelect& select,
                                                IncludeReferenced referenced) {
  std::vector<ElementRef> out;
  for (const ElementRef& e : elements_of_kind(context.index, select.kind)) {
    // Only types are filtered by this flag; members and modules pass whatever the caller asked
    // for.
    if (referenced == IncludeReferenced::kNo && e.cls == ElementClass::kType &&
        flag(e.type().referenced)) {
      continue;
    }
    if (!select.language.empty()) {
      // Once a rule lists languages, an element whose language is unknown is dropped rather than
      // given the benefit of the doubt.
      std::optional<model::Language> l = element_language(e);
      if (!l ||
          std::find(select.language.begin(), select.language.end(), *l) == select.language.end()) {
        continue;
      }
    }
    if (select.where) {
      AW_TRY(bool keep, evaluate_where(context, e, *select.where));
      if (!keep) {
        continue;
      }
    }
    out.push_back(e);
  }
  return out;
}

// Items are tried in order and the walk stops at the first that decides, so an error in a later
// item, such as a bad pattern, shows up only for elements that reach it. An empty `All` is true
// and an empty `Any` is false. A predicate with a nested selection comes back here through
// `selected_name_set` and `select_elements`.
Result<bool> evaluate_where(ElementEvaluationContext& context,
                            const ElementRef& element,
                            const ElementExpression& expression) {
  if (const auto* all = std::get_if<ElementExpression::All>(&expression.node)) {
    for (const ElementExpression& item : all->items) {
      AW_TRY(bool r, evaluate_where(context, element, item));
      if (!r) {
        return false;
      }
    }
    return true;
  }
  if (const auto* any = std::get_if<ElementExpression::Any>(&expression.node)) {
    for (const ElementExpression& item : any->items) {
      AW_TRY(bool r, evaluate_where(context, element, item));
      if (r) {
        return true;
      }
    }
    return false;
  }
  if (const auto* negation = std::get_if<ElementExpression::Not>(&expression.node)) {
    AW_TRY(bool r, evaluate_where(context, element, *negation->item));
    return !r;
  }
  return evaluate_predicate(context, element, std::get<PredicateTerm>(expression.node));
}

// Turns either form of a target into a set of full names and remembers it in the context, since
// the same term is evaluated again for each element. The sets are shared, so a caller may hold one
// while further entries are added to the cache.
Result<SharedNameSet> selected_name_set(ElementEvaluationContext& context,
                                        const config::PredicateTarget& source) {
  if (const auto* boxed = std::get_if<config::Box<config::ElementSelect>>(&source.form)) {
    // The cache key is the address of the selection in the configuration, not its content. The
    // configuration must therefore stay in place while the context is used, and two equal
    // selections written in different places are each evaluated.
    const config::ElementSelect* key = &**boxed;
    if (auto hit = context.selection_cache.find(key); hit != context.selection_cache.end()) {
      return hit->second;
    }
    // Referenced types are included here, so a selection used as a target can also name types from
    // outside the analysed code.
    AW_TRY(std::vector<ElementRef> selected,
           select_elements(context, *key, IncludeReferenced::kYes));
    std::vector<std::string> names;
    for (const ElementRef& e : selected) {
      names.emplace_back(element_full_name(e));
    }
    std::stable_sort(names.begin(), names.end());
    auto set = std::make_shared<const NameSet>(names.begin(), names.end());
    // Stored only after the selection has succeeded, so a failed one leaves no entry behind.
    context.selection_cache[key] = set;
    return SharedNameSet(set);
  }
  const auto& names = std::get<std::vector<std::string>>(source.form);
  if (auto hit = context.name_list_cache.find(names); hit != context.name_list_cache.end()) {
    return hit->second;
  }
  // Each listed name must be known as a type, a dependency target, a member or a module source. A
  // misspelt name thus becomes an error instead of a set that quietly matches nothing.
  for (const std::string& n : names) {
    const CodeLayerIndex& x = context.index;
    if (x.type(n) == nullptr && !x.dependency_targets.contains(n) &&
        !x.member_full_names.contains(n) && !x.module_sources.contains(n)) {
      return unknown_name_error(context.rule_name, n);
    }
  }
  auto set = std::make_shared<const NameSet>(names.begin(), names.end());
  // The key is the list itself, so equal lists in different rules share one set. Only lists that
  // passed the check above get here, which is why a hit can skip it.
  context.name_list_cache.emplace(names, set);
  return SharedNameSet(set);
}

// ---- Tests.

bool type_has_no_mutable_state(const ElementEvaluationContext& context,
                               const model::TypeElement& type) {
  for (const model::MemberElement* m : context.index.members_of(type.full_name)) {
    // Static members are not part of an instance's state and are passed over. Properties with only
    // an init setter are accepted, and a type without members counts as having no mutable state.
    if (flag(m->is_static)) {
      continue;
    }
    if (m->kind() == "property" && m->setter()) {
      return false;
    }
    if (m->kind() == "field" && !flag(m->is_readonly)) {
      return false;
    }
  }
  return true;
}

// Stricter than `member_immutable`: an init-only setter already rules a property out, and a member
// that is neither a field nor a property is not read-only.
bool member_is_read_only(const model::MemberElement& member) {
  if (member.kind() == "property") {
    return !member.setter() && !member.init_setter();
  }
  return member.kind() == "field" && flag(member.is_readonly);
}

bool name_set_contains(const NameSet& set, std::string_view text) {
  return set.contains(text);
}

bool name_set_contains_generic_base(const NameSet& set, std::string_view text) {
  // Tries the text as it stands, then cut at its first `<`: `Task<Order>` is also found under
  // `Task`. Without a `<`, `substr` returns the whole text and the second lookup repeats the
  // first.
  return set.contains(text) || set.contains(text.substr(0, text.find('<')));
}

// Both the kind and the form must fit; a dependency of kind `body` in another form is not counted.
bool has_body_type_reference_into(const NameSet& set,
                                  const model::ElementDependencies& dependencies) {
  return std::any_of(dependencies.begin(), dependencies.end(), [&](const auto& d) {
    return d.kind == "body" && d.form == "body-type" && set.contains(d.target);
  });
}

bool optional_name_set_contains(const NameSet* set, std::string_view text) {
  // A null set means no restriction and lets every text through, unlike an empty set, which
  // contains none.
  return set == nullptr || set->contains(text);
}

bool any_name_in_set(const NameSet& set, const std::vector<std::string_view>& texts) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](std::string_view t) { return set.contains(t); });
}

bool is_value_type_kind(std::string_view kind) {
  return kind == "struct" || kind == "enum";
}

// ---- Predicates.

Result<bool> evaluate_predicate(ElementEvaluationContext& c,
                                const ElementRef& e,
                                const PredicateTerm& term) {
  // For an element of another class these pointers are null, and the cases that need a type or a
  // member then leave `value` false. Asking whether a module is sealed gives false, and the
  // negated question gives true.
  const bool is_type = e.cls == ElementClass::kType;
  const bool is_member = e.cls == ElementClass::kMember;
  const model::TypeElement* type = is_type ? &e.type() : nullptr;
  const model::MemberElement* member = is_member ? &e.member() : nullptr;
  // A named copy, so that the views of it handed to the text tests stay valid throughout the call.
  const std::string full = element_full_name(e);
  std::optional<std::string_view> visibility;
  if (type != nullptr && type->visibility()) {
    visibility = *type->visibility();
  } else if (member != nullptr && member->visibility()) {
    visibility = *member->visibility();
  }

  // Most cases only set this and leave negation to the last line. The cases that return early skip
  // it: an argument of the wrong form is false whether or not the term is negated.
  bool value = false;
  const std::size_t entry = term.entry;
  switch (entry) {
    case kBe: {
      AW_TRY(SharedNameSet set, argument_set(c, term));
      value = set->contains(full);
      break;
    }
    case kExist:
      value = true;
      break;
    case kPublic:
    case kPrivate:
    case kProtected:
    case kInternal:
    case kProtectedInternal:
    case kPrivateProtected:
      // For `kProtected` the index is 4 - 2 = 2, the word `protected`. An element without a
      // recorded visibility has none of the six.
      value = visibility && *visibility == kVisibilityWords[entry - kPublic];
      break;
    case kHaveName:
      value = any_listed(term, {short_name(e)}, Compare::kEquals, true);
      break;
    case kHaveNameStartingWith:
    case kHaveNameEndingWith:
    case kHaveNameContaining:
      // Parts of a short name are compared with case, while the whole short name and all forms of
      // the full name ignore it. For `kHaveNameContaining` the cast gives 12 - 10 + 1 = 3, which
      // is `kContains`.
      value = any_listed(term, {short_name(e)},
                         static_cast<Compare>(entry - kHaveNameStartingWith + 1), false);
      break;
    case kHaveFullName:
      value = any_listed(term, {full}, Compare::kEquals, true);
      break;
    case kHaveFullNameStartingWith:
    case kHaveFullNameEndingWith:
    case kHaveFullNameContaining:
      value = any_listed(term, {full}, static_cast<Compare>(entry - kHaveFullNameStartingWith + 1),
                         true);
      break;
    case kHaveAqn:
    case kHaveAqnStartingWith:
    case kHaveAqnEndingWith:
    case kHaveAqnContaining: {
      // An element without such a name is compared as an empty text here, whereas the matching
      // variant below passes no text at all.
      std::string aqn = assembly_qualified_name(c, e).value_or("");
      Compare how = entry == kHaveAqn ? Compare::kEquals
                                      : static_cast<Compare>(entry - kHaveAqnStartingWith + 1);
      value = any_listed(term, {aqn}, how, true);
      break;
    }
    case kResideInNamespace:
      value = any_listed(term, namespaces_of(c, e), Compare::kEquals, true);
      break;
    case kResideInAssembly:
      value = any_listed(term, assembly_names(c, e), Compare::kEquals, true);
      break;
    case kHaveNameMatching:
    case kHaveFullNameMatching:
    case kHaveAqnMatching:
    case kResideInNamespaceMatching:
    case kResideInAssemblyMatching: {
      // Kept outside the branches because `texts` may hold a view into it until the pattern has
      // been tried.
      std::optional<std::string> aqn;
      std::vector<std::string_view> texts;
      if (entry == kHaveNameMatching) {
        texts = {short_name(e)};
      } else if (entry == kHaveFullNameMatching) {
        texts = {full};
      } else if (entry == kHaveAqnMatching) {
        aqn = assembly_qualified_name(c, e);
        if (aqn) {
          texts = {*aqn};
        }
      } else if (entry == kResideInNamespaceMatching) {
        texts = namespaces_of(c, e);
      } else {
        texts = assembly_names(c, e);
      }
      AW_TRY(std::optional<bool> r, pattern_over(c, term, texts));
      if (!r) {
        return false;
      }
      value = *r;
      break;
    }
    case kDependOnAny: {
      AW_TRY(SharedNameSet set, argument_set(c, term));
      // Takes all targets, outside ones included, so that a rule can forbid the use of a library
      // type.
      value = any_name_in_set(*set, dependency_targets(c, e, false));
      break;
    }
    case kOnlyDependOn: {
      AW_TRY(SharedNameSet set, argument_set(c, term));
      auto targets = dependency_targets(c, e, true);
      // A member is measured against its declaring type, so a method that uses its own class needs
      // no entry in the set. An element without counted targets passes.
      const std::string_view own = type != nullptr     ? std::string_view(type->full_name)
                                   : member != nullptr ? std::string_view(member->declaring_type)
                                                       : std::string_view();
      value = std::all_of(targets.begin(), targets.end(), [&](std::string_view t) {
        return set->contains(t) || is_own_type(own, t);
      });
      break;
    }
    case kCallAny: {
      AW_TRY(SharedNameSet set, argument_set(c, term));
      value = any_name_in_set(*set, call_targets(c, e));
      break;
    }
    case kHaveAnyAttributes: {
      AW_TRY(SharedNameSet set, argument_set(c, term));
      value = any_name_in_set(*set, attribute_types(c, e));
      break;
    }
    case kOnlyHaveAttributes: {
      AW_TRY(SharedNameSet set, argument_set(c, term));
      auto types = attribute_types(c, e);
      // Holds for an element without attributes, since there is nothing that could lie outside the
      // set.
      value = std::all_of(types.begin(), types.end(),
                          [&](std::string_view t) { return set->contains(t); });
      break;
    }
    case kHaveAttributeWithArguments:
    case kHaveAttributeWithNamedArguments:
    case kHaveAnyAttributesWithArguments:
    case kHaveAnyAttributesWithNamedArguments: {
      const auto* arg = std::get_if<config::AttributeArgument>(&term.argument);
      if (arg == nullptr) {
        return false;
      }
      bool named = entry == kHaveAttributeWithNamedArguments ||
                   entry == kHaveAnyAttributesWithNamedArguments;
      // Returned directly: the helper has already taken `negated` into account, and going through
      // the last line would turn the answer round a second time.
      return attribute_arguments(c, e, term, *arg, named);
    }
    case kAssignableTo: {
      AW_TRY(SharedNameSet set, argument_set(c, term));
      if (type != nullptr) {
        // The type itself counts as assignable, then its direct base, its listed bases and its
        // interfaces. Names are compared whole, without cutting off generic arguments.
        value = set->contains(type->full_name) ||
                (type->base_type && set->contains(*type->base_type)) ||
                std::any_of(type->base_types.begin(), type->base_types.end(),
                            [&](const model::SharedString& b) { return set->contains(b); }) ||
                std::any_of(type->interfaces.begin(), type->interfaces.end(),
                            [&](const model::SharedString& i) { return set->contains(i); });
      }
      break;
    }
    case kImplementInterface:
    case kImplementAnyInterfaces: {
      AW_TRY(SharedNameSet set, argument_set(c, term));
      if (type != nullptr && !set->empty()) {
        // Both entries ask the same question: one implemented interface from the set is enough.
        value = std::any_of(type->interfaces.begin(), type->interfaces.end(),
                            [&](const model::SharedString& i) { return set->contains(i); });
      }
      break;
    }
    case kEnums:
      value = type != nullptr && type->kind() == "enum";
      break;
    case kStructs:
      value = type != nullptr && type->kind() == "struct";
      break;
    case kValueTypes:
      value = type != nullptr && is_value_type_kind(type->kind());
      break;
    case kNested:
      value = type != nullptr && flag(type->is_nested);
      break;
    case kNestedIn: {
      AW_TRY(SharedNameSet set, argument_set(c, term));
      if (type != nullptr) {
        value = std::any_of(set->begin(), set->end(), [&](const std::string& outer) {
          // The added `+` keeps a mere common prefix out: `N.Foo` covers `N.Foo+Bar` and
          // `N.Foo+Bar+Baz`, but not `N.FooBar`.
          return starts_with(type->full_name, outer + "+");
        });
      }
      break;
    }
    case kHaveMemberWithName:
    case kHaveFieldMemberWithName:
    case kHaveMethodMemberWithName:
    case kHavePropertyMemberWithName: {
      const std::vector<std::string>* names = listed_names(term);
      if (type != nullptr && names != nullptr) {
        for (const model::MemberElement* m : c.index.members_of(type->full_name)) {
          // Constructors count as methods here. The plain entry accepts members of any kind, and
          // names are compared without regard to case.
          bool kind_ok = entry == kHaveMemberWithName ||
                         (entry == kHaveFieldMemberWithName && m->kind() == "field") ||
                         (entry == kHaveMethodMemberWithName &&
                          (m->kind() == "method" || m->kind() == "constructor")) ||
                         (entry == kHavePropertyMemberWithName && m->kind() == "property");
          if (kind_ok && std::any_of(names->begin(), names->end(), [&](const std::string& n) {
                return equals_ignoring_case(m->name, n);
              })) {
            value = true;
            break;
          }
        }
      }
      break;
    }
    case kAbstract:
      value = (type != nullptr && flag(type->is_abstract)) ||
              (member != nullptr && flag(member->is_abstract));
      break;
    case kSealed:
      value = type != nullptr && flag(type->is_sealed);
      break;
    case kRecord:
      value = type != nullptr && flag(type->is_record);
      break;
    case kImmutable:
      if (type != nullptr) {
        // An answer recorded on the type takes precedence, even when it is false; the members are
        // examined only when there is none.
        value = type->immutable ? *type->immutable : type_has_no_mutable_state(c, *type);
      } else if (member != nullptr) {
        value = member_immutable(*member);
      }
      break;
    case kGeneric:
      value = type != nullptr && flag(type->is_generic);
      break;
    case kDeclaredIn: {
      AW_TRY(SharedNameSet set, argument_set(c, term));
      value = member != nullptr && set->contains(member->declaring_type);
      break;
    }
    case kStatic:
      value = (type != nullptr && flag(type->is_static)) ||
              (member != nullptr && flag(member->is_static));
      break;
    case kReadOnly:
      value = member != nullptr && member_is_read_only(*member);
      break;
    case kConstructor:
      value = member != nullptr && member->kind() == "constructor";
      break;
    case kVirtual:
      value = member != nullptr && flag(member->is_virtual);
      break;
    case kHaveReturnType: {
      AW_TRY(SharedNameSet set, argument_set(c, term));
      // A listed generic type also covers its closed forms, so a method returning `Task<Order>`
      // matches `Task`.
      value = member != nullptr && member->return_type &&
              name_set_contains_generic_base(*set, *member->return_type);
      break;
    }
    case kHaveDependencyInMethodBodyTo: {
      AW_TRY(SharedNameSet set, argument_set(c, term));
      value = member != nullptr && has_body_type_reference_into(*set, member->dependencies);
      break;
    }
    case kCalledBy: {
      AW_TRY(SharedNameSet set, argument_set(c, term));
      // The lookup yields the calling types, so the set has to name types, not the methods that
      // make the call.
      const auto& callers = c.index.calling_types_of(full);
      value = std::any_of(callers.begin(), callers.end(),
                          [&](std::string_view t) { return set->contains(t); });
      break;
    }
    case kHaveGetter:
      value = member != nullptr && member->getter().has_value();
      break;
    case kHaveSetter:
      // Either sort of setter will do here, while the next case accepts the init-only one alone.
      value = member != nullptr && (member->setter() || member->init_setter());
      break;
    case kHaveInitOnlySetter:
      value = member != nullptr && member->init_setter().has_value();
      break;
    case kAdhereToPlantUmlDiagram: {
      const auto* diagram = std::get_if<config::DiagramArgument>(&term.argument);
      if (diagram == nullptr) {
        return false;
      }
      // Assigns to the outer `value` instead of returning, so negation is still applied at the
      // end.
      AW_TRY(value, adheres_to_diagram(c.index, c.rule_name, c.diagrams, e, diagram->path));
      break;
    }
    default:
      // Handles the twelve accessor entries by offset: entry 66 is 66 - 64 = 2, a getter that is
      // `internal`. An entry outside both ranges leaves `value` false.
      if (entry >= kFirstGetter && entry < kFirstSetter) {
        value = member != nullptr && member->getter() &&
                member->getter()->visibility == kAccessorWords[entry - kFirstGetter];
      } else if (entry >= kFirstSetter && entry < kAdhereToPlantUmlDiagram) {
        // Gives the reference below something that outlives it when the element is not a member.
        static const std::optional<model::Accessor> kNone;
        // The ordinary setter is preferred and the init-only one is used in its absence. Entry 73
        // then asks for index 3, `protected-internal`.
        const std::optional<model::Accessor>& setter = member != nullptr && member->setter()
                                                           ? member->setter()
                                                       : member != nullptr ? member->init_setter()
                                                                           : kNone;
        value = setter && setter->visibility == kAccessorWords[entry - kFirstSetter];
      }
      break;
  }
  return term.negated ? !value : value;
}

}  // namespace aw::rules
