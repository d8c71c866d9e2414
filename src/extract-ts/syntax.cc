// Symbol and field tables of the three grammars, and the cooking of literal texts.
#include "extract-ts/syntax.h"

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

extern "C" {
const TSLanguage* tree_sitter_typescript(void);
const TSLanguage* tree_sitter_tsx(void);
const TSLanguage* tree_sitter_javascript(void);
}

namespace aw::ts {

// The tables for one grammar, filled by `build` and read through const references afterwards.
// `Syntax` keeps raw pointers to the data of several vectors, so these may not grow or be replaced
// once a `Syntax` exists.
struct Grammar {
  const TSLanguage* language = nullptr;
  std::vector<Kind> kinds;               // by symbol
  std::vector<Kind> node_kinds;          // by a node's own symbol, aliases included
  // Has one slot more than the grammar has fields, since field ids start at 1; slot 0 and
  // unmatched ids hold `Field::kCount`.
  std::vector<Field> fields;             // by field id
  std::vector<std::uint8_t> type_nodes;  // by a node's own symbol: whether a node of a type
  std::array<TSFieldId, static_cast<std::size_t>(Field::kCount)> ids{};  // ours to the grammar's
  internal::FieldSteps field_steps;
};

namespace {

struct Named {
  std::string_view name;
  Kind kind;
};

// Two names may share a kind, as `function` and `function_expression` do, and a name that a
// grammar lacks matches nothing in `build`. `import` and `string` are also in the token table with
// kinds of their own, so the two tables have to stay apart.
constexpr Named kNamedKinds[] = {
    {"program", Kind::kProgram},
    {"comment", Kind::kComment},
    {"html_comment", Kind::kHtmlComment},
    {"hash_bang_line", Kind::kHashBangLine},
    {"ERROR", Kind::kError},
    {"import_statement", Kind::kImportStatement},
    {"import_clause", Kind::kImportClause},
    {"named_imports", Kind::kNamedImports},
    {"import_specifier", Kind::kImportSpecifier},
    {"namespace_import", Kind::kNamespaceImport},
    {"import_require_clause", Kind::kImportRequireClause},
    {"import_alias", Kind::kImportAlias},
    {"import_attribute", Kind::kImportAttribute},
    {"export_statement", Kind::kExportStatement},
    {"export_clause", Kind::kExportClause},
    {"export_specifier", Kind::kExportSpecifier},
    {"namespace_export", Kind::kNamespaceExport},
    {"string", Kind::kString},
    {"string_fragment", Kind::kStringFragment},
    {"escape_sequence", Kind::kEscapeSequence},
    {"template_string", Kind::kTemplateString},
    {"template_substitution", Kind::kTemplateSubstitution},
    {"call_expression", Kind::kCallExpression},
    {"new_expression", Kind::kNewExpression},
    {"import", Kind::kImport},
    {"identifier", Kind::kIdentifier},
    {"type_identifier", Kind::kTypeIdentifier},
    {"property_identifier", Kind::kPropertyIdentifier},
    {"shorthand_property_identifier", Kind::kShorthandPropertyIdentifier},
    {"shorthand_property_identifier_pattern", Kind::kShorthandPropertyIdentifierPattern},
    {"private_property_identifier", Kind::kPrivatePropertyIdentifier},
    {"member_expression", Kind::kMemberExpression},
    {"subscript_expression", Kind::kSubscriptExpression},
    {"parenthesized_expression", Kind::kParenthesizedExpression},
    {"as_expression", Kind::kAsExpression},
    {"satisfies_expression", Kind::kSatisfiesExpression},
    {"non_null_expression", Kind::kNonNullExpression},
    {"instantiation_expression", Kind::kInstantiationExpression},
    {"type_assertion", Kind::kTypeAssertion},
    {"this", Kind::kThis},
    {"super", Kind::kSuper},
    {"arguments", Kind::kArguments},
    {"spread_element", Kind::kSpreadElement},
    {"array", Kind::kArray},
    {"object", Kind::kObject},
    {"pair", Kind::kPair},
    {"expression_statement", Kind::kExpressionStatement},
    {"function_expression", Kind::kFunctionExpression},
    {"function", Kind::kFunctionExpression},
    {"function_declaration", Kind::kFunctionDeclaration},
    {"generator_function", Kind::kGeneratorFunction},
    {"generator_function_declaration", Kind::kGeneratorFunctionDeclaration},
    {"arrow_function", Kind::kArrowFunction},
    {"method_definition", Kind::kMethodDefinition},
    {"formal_parameters", Kind::kFormalParameters},
    {"required_parameter", Kind::kRequiredParameter},
    {"optional_parameter", Kind::kOptionalParameter},
    {"rest_pattern", Kind::kRestPattern},
    {"object_pattern", Kind::kObjectPattern},
    {"array_pattern", Kind::kArrayPattern},
    {"assignment_pattern", Kind::kAssignmentPattern},
    {"object_assignment_pattern", Kind::kObjectAssignmentPattern},
    {"pair_pattern", Kind::kPairPattern},
    {"statement_block", Kind::kStatementBlock},
    {"type_annotation", Kind::kTypeAnnotation},
    {"opting_type_annotation", Kind::kOptingTypeAnnotation},
    {"omitting_type_annotation", Kind::kOmittingTypeAnnotation},
    {"adding_type_annotation", Kind::kAddingTypeAnnotation},
    {"asserts_annotation", Kind::kAssertsAnnotation},
    {"type_predicate_annotation", Kind::kTypePredicateAnnotation},
    {"type_query", Kind::kTypeQuery},
    {"type_arguments", Kind::kTypeArguments},
    {"type_parameters", Kind::kTypeParameters},
    {"generic_type", Kind::kGenericType},
    {"nested_type_identifier", Kind::kNestedTypeIdentifier},
    {"nested_identifier", Kind::kNestedIdentifier},
    {"number", Kind::kNumber},
    {"assignment_expression", Kind::kAssignmentExpression},
    {"augmented_assignment_expression", Kind::kAugmentedAssignmentExpression},
    {"binary_expression", Kind::kBinaryExpression},
    {"public_field_definition", Kind::kPublicFieldDefinition},
    {"field_definition", Kind::kFieldDefinition},
    {"class_static_block", Kind::kClassStaticBlock},
    {"class_declaration", Kind::kClassDeclaration},
    {"class", Kind::kClass},
    {"abstract_class_declaration", Kind::kAbstractClassDeclaration},
    {"class_body", Kind::kClassBody},
    {"abstract_method_signature", Kind::kAbstractMethodSignature},
    {"property_signature", Kind::kPropertySignature},
    {"method_signature", Kind::kMethodSignature},
    {"index_signature", Kind::kIndexSignature},
    {"computed_property_name", Kind::kComputedPropertyName},
    {"interface_declaration", Kind::kInterfaceDeclaration},
    {"interface_body", Kind::kInterfaceBody},
    {"object_type", Kind::kObjectType},
    {"type_alias_declaration", Kind::kTypeAliasDeclaration},
    {"enum_declaration", Kind::kEnumDeclaration},
    {"jsx_text", Kind::kJsxText},
    {"ambient_declaration", Kind::kAmbientDeclaration},
    {"module", Kind::kModule},
    {"internal_module", Kind::kInternalModule},
    {"lexical_declaration", Kind::kLexicalDeclaration},
    {"variable_declaration", Kind::kVariableDeclaration},
    {"variable_declarator", Kind::kVariableDeclarator},
    {"function_signature", Kind::kFunctionSignature},
    {"literal_type", Kind::kLiteralType},
    {"template_literal_type", Kind::kTemplateLiteralType},
    {"predefined_type", Kind::kPredefinedType},
    {"unary_expression", Kind::kUnaryExpression},
    {"accessibility_modifier", Kind::kAccessibilityModifier},
    {"decorator", Kind::kDecorator},
    {"true", Kind::kTrue},
    {"false", Kind::kFalse},
    {"class_heritage", Kind::kClassHeritage},
    {"extends_clause", Kind::kExtendsClause},
    {"implements_clause", Kind::kImplementsClause},
    {"extends_type_clause", Kind::kExtendsTypeClause},
    {"this_type", Kind::kThisType},
    {"existential_type", Kind::kExistentialType},
    {"type_parameter", Kind::kTypeParameter},
    {"mapped_type_clause", Kind::kMappedTypeClause},
    {"infer_type", Kind::kInferType},
};

// Each name is also the token's exact spelling, which `kSpellings` hands to `has_child`. A second
// spelling for one kind would overwrite the first there, and `has_child` would deny a token
// written the other way.
constexpr Named kTokenKinds[] = {
    {"type", Kind::kTypeKw},
    {"typeof", Kind::kTypeofKw},
    {"declare", Kind::kDeclareKw},
    {"abstract", Kind::kAbstractKw},
    {"accessor", Kind::kAccessorKw},
    {"default", Kind::kDefaultKw},
    {"*", Kind::kStarKw},
    {"as", Kind::kAsKw},
    {"=", Kind::kEqualsKw},
    {"using", Kind::kUsingKw},
    {"export", Kind::kExportKw},
    {"import", Kind::kImportKw},
    {"from", Kind::kFromKw},
    {"static", Kind::kStaticKw},
    {"get", Kind::kGetKw},
    {"set", Kind::kSetKw},
    {"readonly", Kind::kReadonlyKw},
    {"const", Kind::kConstKw},
    {"string", Kind::kStringKw},
};

// The order must be that of `Field`, because `build` casts an index in this table to the enum. The
// assertion below compares the counts, not the order.
constexpr std::string_view kFieldNames[] = {
    "function",       "arguments",       "source",      "object", "property",
    "name",           "alias",           "declaration", "value",  "body",
    "parameters",     "parameter",       "pattern",     "type",   "return_type",
    "left",           "right",           "operator",    "key",    "constructor",
    "type_arguments", "type_parameters", "label",
};
static_assert(std::size(kFieldNames) == static_cast<std::size_t>(Field::kCount));

// Takes a name longer than five bytes that ends in `_type`, such as `generic_type`, and otherwise
// looks for an exact match in the list, which is how `type_query` gets in.
bool is_type_node_name(std::string_view name) {
  if (name.size() > 5 && name.substr(name.size() - 5) == "_type") {
    return true;
  }
  static constexpr std::string_view kTypeNodes[] = {"type_annotation",
                                                    "opting_type_annotation",
                                                    "omitting_type_annotation",
                                                    "adding_type_annotation",
                                                    "type_query",
                                                    "type_arguments",
                                                    "type_parameters",
                                                    "constraint",
                                                    "default_type",
                                                    "extends_type_clause",
                                                    "implements_clause",
                                                    "type_predicate",
                                                    "asserts",
                                                    "type_predicate_annotation",
                                                    "asserts_annotation",
                                                    "index_type_query",
                                                    "mapped_type_clause",
                                                    "type_parameter",
                                                    "infer_type",
                                                    "tuple_type",
                                                    "union_type",
                                                    "intersection_type"};
  for (auto t : kTypeNodes) {
    if (t == name) {
      return true;
    }
  }
  return false;
}

// Works in two passes. The first sorts symbols by name and symbol type; the second gives each
// symbol the result of its public one. The second needs the whole first pass, as nothing here
// makes a public symbol's number lower than that of the symbol it stands for.
Grammar build(const TSLanguage* language) {
  Grammar g;
  g.language = language;
  const std::uint32_t symbols = ts_language_symbol_count(language);
  g.kinds.assign(symbols, Kind::kOther);
  std::vector<std::uint8_t> type_nodes(symbols, 0);  // by public symbol
  for (std::uint32_t s = 0; s < symbols; ++s) {
    const char* name = ts_language_symbol_name(language, static_cast<TSSymbol>(s));
    if (name == nullptr) {
      continue;
    }
    std::string_view n(name);
    if (ts_language_symbol_type(language, static_cast<TSSymbol>(s)) == TSSymbolTypeRegular) {
      type_nodes[s] = is_type_node_name(n) ? 1 : 0;
    }
    const bool named =
        ts_language_symbol_type(language, static_cast<TSSymbol>(s)) == TSSymbolTypeRegular;
    // The symbol type picks the table, so the named node `import` becomes `kImport` and the token
    // `import` becomes `kImportKw`. Symbols of neither type stay `kOther`.
    if (named) {
      for (const auto& e : kNamedKinds) {
        if (e.name == n) {
          g.kinds[s] = e.kind;
        }
      }
    } else if (ts_language_symbol_type(language, static_cast<TSSymbol>(s)) ==
               TSSymbolTypeAnonymous) {
      for (const auto& e : kTokenKinds) {
        if (e.name == n) {
          g.kinds[s] = e.kind;
        }
      }
    }
  }
  // A node's own symbol, of any symbol the grammar has (aliases too), has the kind of the
  // public symbol it stands for. The error symbol lies outside the range of both.
  g.node_kinds.assign(symbols, Kind::kOther);
  g.type_nodes.assign(symbols, 0);
  for (std::uint32_t s = 0; s < symbols; ++s) {
    const TSSymbol shown = public_symbol(language, static_cast<TSSymbol>(s));
    g.node_kinds[s] = shown < symbols ? g.kinds[shown] : Kind::kOther;
    g.type_nodes[s] = shown < symbols ? type_nodes[shown] : 0;
  }
  const std::uint32_t fields = ts_language_field_count(language);
  g.fields.assign(fields + 1, Field::kCount);
  for (std::size_t f = 0; f < std::size(kFieldNames); ++f) {
    const auto& name = kFieldNames[f];
    // Gives 0 for a name the grammar does not have. The 0 is kept in `ids`, while the reverse
    // table is left alone, so slot 0 never names a field.
    TSFieldId id = ts_language_field_id_for_name(language, name.data(),
                                                 static_cast<std::uint32_t>(name.size()));
    g.ids[f] = id;
    if (id != 0 && id <= fields) {
      g.fields[id] = static_cast<Field>(f);
    }
  }
  // Has to come after the loop above, because it is given the finished `ids`.
  g.field_steps = field_steps(language, g.ids.data());
  return g;
}

// The spelling of each token kind by kind; empty for the kinds of named nodes.
constexpr auto kSpellings = [] {
  // Runs at compile time. The views start out empty, and `has_child` reads an empty one as a kind
  // without a text shortcut.
  std::array<std::string_view, static_cast<std::size_t>(Kind::kCount)> spellings{};
  for (const Named& e : kTokenKinds) {
    spellings[static_cast<std::size_t>(e.kind)] = e.name;
  }
  return spellings;
}();

// Past this length a search of a node's text for a spelling can cost more than the children.
constexpr std::size_t kSpellingSearchLimit = 256;

// Whether `word` (not empty) occurs in `text`. The words are a few letters long and most places
// of their first letter in a text are not theirs: the rest is compared in place rather than by a
// call for each such place.
bool contains(std::string_view text, std::string_view word) {
  // Must come first: for a word longer than the text the subtraction below would wrap around and
  // `last` would point far outside.
  if (word.size() > text.size()) {
    return false;
  }
  const char* p = text.data();
  const char* const last = text.data() + (text.size() - word.size());
#if defined(__SSE2__)
  // Sixteen places at a time: a place is looked at only where the word's first two bytes stand
  // (a first letter alone is common; the pair rarely is).
  if (word.size() >= 2) {
    const __m128i first = _mm_set1_epi8(word[0]);
    const __m128i second = _mm_set1_epi8(word[1]);
    // Both loads of a block end inside the text; the places after the last block go one by one.
    for (; p + 17 <= text.data() + text.size() && p <= last; p += 16) {
      const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      // Loaded one byte further on, so byte k of `next` follows byte k of `at`. The two loads
      // together cover 17 bytes, which is the 17 in the loop condition.
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
      // Bit k is set where both letters stand at place k. For `type` in a block starting with `a
      // type`, bit 2 is set and the count of trailing zeros below gives place 2.
      unsigned pairs = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_and_si128(_mm_cmpeq_epi8(at, first), _mm_cmpeq_epi8(next, second))));
      while (pairs != 0) {
        const char* place = p + __builtin_ctz(pairs);
        // Bits are taken from low to high, so the remaining places of the block lie past `last` as
        // well. With 17 bytes of text and a word of 6, `last` is 11; comparing from place 15 would
        // read beyond the text.
        if (place > last) {
          break;
        }
        std::size_t i = 2;
        while (i < word.size() && place[i] == word[i]) {
          ++i;
        }
        if (i == word.size()) {
          return true;
        }
        pairs &= pairs - 1;
      }
    }
  }
#endif
  while (p <= last) {
    p = static_cast<const char*>(std::memchr(p, word[0], static_cast<std::size_t>(last - p) + 1));
    if (p == nullptr) {
      return false;
    }
    std::size_t i = 1;
    while (i < word.size() && p[i] == word[i]) {
      ++i;
    }
    if (i == word.size()) {
      return true;
    }
    ++p;
  }
  return false;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Reads `count` hex digits at `i`; -1 when they are not all there.
long read_hex(std::string_view s, std::size_t i, std::size_t count) {
  // Bounds are checked before a digit is read, and one bad digit fails the whole number, so the
  // caller can leave `i` where it is. `41` gives 4 * 16 + 1 = 65.
  if (i + count > s.size()) {
    return -1;
  }
  long v = 0;
  for (std::size_t k = 0; k < count; ++k) {
    int d = hex_digit(s[i + k]);
    if (d < 0) {
      return -1;
    }
    v = v * 16 + d;
  }
  return v;
}

// Appends a UTF-16 code unit sequence element: pairs of surrogates become one scalar, lone
// surrogates become U+FFFD (the text is kept as UTF-8).
void append_unit(std::string& out, char32_t& pending_high, char32_t unit) {
  // `pending_high` carries a high surrogate from one call to the next, 0 meaning none. For D83D
  // then DE00 the second call writes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The caller has to
  // write out a high surrogate that is still pending at the end.
  if (pending_high != 0) {
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      base::append_utf8(out, 0x10000 + ((pending_high - 0xD800) << 10) + (unit - 0xDC00));
      pending_high = 0;
      return;
    }
    // The waiting half found no partner. It is replaced first to keep the order, and `unit` then
    // goes on below, where it may itself be a high surrogate that waits.
    base::append_utf8(out, base::kReplacementCharacter);
    pending_high = 0;
  }
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    pending_high = unit;
    return;
  }
  base::append_utf8(out, unit);
}

}  // namespace

// A function-local static is built on the first call, once even with several threads, and kept
// until the program ends. The pointers that `Syntax` takes from it thus stay valid while the
// program runs.
const Grammar& typescript_grammar() {
  static const Grammar g = build(tree_sitter_typescript());
  return g;
}
const Grammar& tsx_grammar() {
  static const Grammar g = build(tree_sitter_tsx());
  return g;
}
const Grammar& javascript_grammar() {
  static const Grammar g = build(tree_sitter_javascript());
  return g;
}
const TSLanguage* grammar_language(const Grammar& g) {
  return g.language;
}

// Takes pointers into the grammar's tables, so the grammar must outlive this object and must not
// be a temporary.
Syntax::Syntax(const Grammar& grammar, std::string_view text)
    : grammar_(&grammar),
      node_kinds_(grammar.node_kinds.data()),
      node_kind_count_(static_cast<std::uint32_t>(grammar.node_kinds.size())),
      productions_(grammar.field_steps.productions.data()),
      steps_(grammar.field_steps.steps.data()),
      field_ids_(grammar.ids.data()),
      text_(text) {}

bool Syntax::is_type_node(TSNode n) const {
  if (is_null(n)) {
    return false;
  }
  // The error symbol lies past the end of the table and fails the bound check, so an error node is
  // not a type node.
  const TSSymbol s = node_symbol(n);
  return s < grammar_->type_nodes.size() && grammar_->type_nodes[s] != 0;
}

// `Field::kCount` means no field known here: an id of 0, one past the table, or a grammar field
// that is not in `kFieldNames`.
Field Syntax::field_of(TSFieldId id) const {
  return id < grammar_->fields.size() ? grammar_->fields[id] : Field::kCount;
}

namespace {

bool same_kind(Kind c, Kind wanted) { return c == wanted; }

}  // namespace

TSNode Syntax::child_of_kind(TSNode n, Kind k) const {
  return first_named_child(n, same_kind, k);
}

bool Syntax::has_child(TSNode n, Kind k) const {
  if (is_null(n)) {
    return false;
  }
  // A token child is written inside its parent's text, and in a tree without errors or missing
  // nodes it is written as its spelling: a short node whose text lacks the spelling has no such
  // child, and finding that out costs less than stepping through the children.
  const std::string_view spelling = kSpellings[static_cast<std::size_t>(k)];
  if (!spelling.empty()) {
    const std::string_view t = text(n);
    // A missing spelling proves the absence of the child; a spelling that is there proves nothing,
    // as `type` also occurs in `import { a } from './types'`, and the children decide. The error
    // test is needed because a missing node has no text: its spelling could be absent although the
    // node is there.
    if (t.size() <= kSpellingSearchLimit && !contains(t, spelling) && !ts_node_has_error(n)) {
      return false;
    }
  }
  return !is_null(first_any_child(n, same_kind, k));
}

std::optional<std::string> cook_literal(std::string_view s, bool template_rules) {
  std::string out;
  out.reserve(s.size());
  char32_t high = 0;
  auto flush = [&] {
    if (high != 0) {
      base::append_utf8(out, base::kReplacementCharacter);
      high = 0;
    }
  };
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c != '\\') {
      flush();
      // A CR and LF between `a` and `b` give `a`, LF, `b`: two bytes are passed for one written.
      // In a quoted string the bytes are copied as they are.
      if (template_rules && c == '\r') {
        // Template literals normalise CR and CRLF to LF.
        out.push_back('\n');
        i += (i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
        continue;
      }
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 >= s.size()) {
      flush();
      out.push_back('\\');
      ++i;
      continue;
    }
    char e = s[i + 1];
    i += 2;
    switch (e) {
      case 'n':
        flush();
        out.push_back('\n');
        break;
      case 't':
        flush();
        out.push_back('\t');
        break;
      case 'r':
        flush();
        out.push_back('\r');
        break;
      case 'b':
        flush();
        out.push_back('\b');
        break;
      case 'f':
        flush();
        out.push_back('\f');
        break;
      case 'v':
        flush();
        out.push_back('\v');
        break;
      case '\r':
        flush();
        if (i < s.size() && s[i] == '\n') {
          ++i;
        }
        break;
      case '\n':
        flush();
        break;
      case 'x': {
        // `\x41` gives 65, the letter A. Values from 0x80 are code points rather than bytes, so
        // `\xE9` is written as two bytes of UTF-8.
        long v = read_hex(s, i, 2);
        if (v < 0) {
          if (template_rules) {
            return std::nullopt;
          }
          flush();
          out.push_back('x');
          break;
        }
        i += 2;
        flush();
        base::append_utf8(out, static_cast<char32_t>(v));
        break;
      }
      case 'u': {
        long v = -1;
        if (i < s.size() && s[i] == '{') {
          std::size_t close = s.find('}', i);
          if (close != std::string_view::npos && close > i + 1 && close - i - 1 <= 8) {
            v = read_hex(s, i + 1, close - i - 1);
            if (v > 0x10FFFF) {
              v = -1;
            }
            if (v >= 0) {
              i = close + 1;
            }
          }
        } else {
          v = read_hex(s, i, 4);
          if (v >= 0) {
            i += 4;
          }
        }
        if (v < 0) {
          if (template_rules) {
            return std::nullopt;
          }
          flush();
          out.push_back('u');
          break;
        }
        // Not preceded by `flush`, as the waiting high surrogate may find its low half in this
        // very value.
        append_unit(out, high, static_cast<char32_t>(v));
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          // A template accepts `\0` with no digit after it and refuses the other octal forms,
          // `\01` and `\1` among them.
          if (template_rules && !(e == '0' && (i >= s.size() || s[i] < '0' || s[i] > '9'))) {
            return std::nullopt;
          }
          // Legacy octal: up to three digits, at most \377.
          int v = e - '0';
          // A first digit up to 3 may take two more: `\377` is 3 * 64 + 7 * 8 + 7 = 255. From 4 on
          // it takes one more, so `\400` is `\40`, a space, followed by the digit 0.
          std::size_t max_digits = e <= '3' ? 2 : 1;
          for (std::size_t k = 0; k < max_digits && i < s.size() && s[i] >= '0' && s[i] <= '7';
               ++k) {
            v = v * 8 + (s[i] - '0');
            ++i;
          }
          flush();
          base::append_utf8(out, static_cast<char32_t>(v));
          break;
        }
        // `\8` and `\9` are not octal: a template refuses them and a quoted string gets the digit
        // itself.
        if (template_rules && (e == '8' || e == '9')) {
          return std::nullopt;
        }
        flush();
        if (static_cast<unsigned char>(e) >= 0x80) {
          // An escaped non-ASCII character stands for itself; keep its whole encoding.
          out.push_back(e);
          while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) {
            out.push_back(s[i]);
            ++i;
          }
          // U+2028 and U+2029 after a backslash are line continuations.
          std::string_view tail(out);
          // Both characters take three bytes in UTF-8, the last three written, so removing them
          // leaves no trace of the continuation.
          if (tail.size() >= 3 && (tail.substr(tail.size() - 3) == "\u2028" ||
                                   tail.substr(tail.size() - 3) == "\u2029")) {
            out.resize(out.size() - 3);
          }
        } else {
          out.push_back(e);
        }
        break;
    }
  }
  flush();
  return out;
}

std::string Syntax::string_value(TSNode string) const {
  std::string_view t = text(string);
  // Strips both quotes if they match, and the opening one alone if the string is unclosed. The
  // size check keeps a single quote character from counting as both ends; it falls to the second
  // branch and gives an empty text.
  if (t.size() >= 2 && (t.front() == '"' || t.front() == '\'') && t.back() == t.front()) {
    t = t.substr(1, t.size() - 2);
  } else if (!t.empty() && (t.front() == '"' || t.front() == '\'')) {
    t = t.substr(1);
  }
  if (t.find('\\') == std::string_view::npos) {
    return std::string(t);  // nothing to cook
  }
  auto v = cook_literal(t, false);
  return v ? *v : std::string(t);
}

std::optional<std::string> Syntax::plain_template_value(TSNode tmpl) const {
  if (has_child(tmpl, Kind::kTemplateSubstitution)) {
    return std::nullopt;
  }
  std::string_view t = text(tmpl);
  // Unlike `string_value`, this wants both backticks and refuses an unclosed template.
  if (t.size() < 2 || t.front() != '`' || t.back() != '`') {
    return std::nullopt;
  }
  return cook_literal(t.substr(1, t.size() - 2), true);
}

std::optional<std::string> Syntax::literal_text(TSNode n) const {
  // `std::nullopt` means that no fixed text is known, while an empty literal gives an empty
  // string, so callers have to keep the two apart.
  switch (kind(n)) {
    case Kind::kString:
      return string_value(n);
    case Kind::kTemplateString:
      return plain_template_value(n);
    default:
      return std::nullopt;
  }
}

}  // namespace aw::ts
