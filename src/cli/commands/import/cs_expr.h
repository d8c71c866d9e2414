// The C# test importer's expression tree, and the renderer that prints a tree back as compact,
// single-line C#. Trees are freed, copied, compared and printed without recursion.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace aw::cli {

// One dotted part of a type name and the number of type arguments written on it.
struct CsTypeSegment {
  std::string name;
  std::uint64_t arity = 0;
  friend bool operator==(const CsTypeSegment&, const CsTypeSegment&) = default;
};

// A type as written: its name parts, its source text, and whether `global::` qualified it.
struct CsTypeRef {
  std::vector<CsTypeSegment> segments;
  std::string text;
  bool global = false;
  friend bool operator==(const CsTypeRef&, const CsTypeRef&) = default;
};

struct CsArgument;
struct CsStringPiece;

// One expression; `kind` says which fields hold it. Children are owned.
struct CsExpr {
  enum class Kind : std::uint8_t {
    kStr,
    kBool,
    kNumber,
    kNull,
    kName,
    kMemberAccess,
    kInvocation,
    kTypeOf,
    kNew,
    kArray,
    kTuple,
    kBinary,
    kNot,
    kIs,
    kInterpolated,
    kLambda,
    kGeneric,
    kOther,
  };
  Kind kind = Kind::kOther;
  // kStr value, kNumber/kName/kOther text, kMemberAccess name, kBinary operator, kIs pattern,
  // kLambda parameters, kGeneric name.
  std::string text;
  bool boolean = false;
  // kMemberAccess/kInvocation target, kBinary left, kNot operand, kIs expression, kLambda body.
  std::unique_ptr<CsExpr> first;
  std::unique_ptr<CsExpr> second;               // kBinary right
  std::vector<CsArgument> arguments;            // kInvocation, kNew, kTuple elements
  std::vector<CsExpr> elements;                 // kNew initializer, kArray elements
  std::vector<CsStringPiece> pieces;            // kInterpolated
  std::optional<CsTypeRef> type;                // kTypeOf, kNew
  std::vector<CsTypeRef> type_arguments;        // kGeneric

  CsExpr() = default;
  CsExpr(CsExpr&&) noexcept = default;
  CsExpr& operator=(CsExpr&&) noexcept = default;
  CsExpr(const CsExpr&) = delete;
  CsExpr& operator=(const CsExpr&) = delete;
  ~CsExpr();

  static CsExpr leaf(Kind kind, std::string text);
};

struct CsArgument {
  std::optional<std::string> name;
  CsExpr value;
};

// A piece of an interpolated string: literal text, or the expression of one hole.
struct CsStringPiece {
  bool is_text = true;
  std::string text;
  CsExpr expr;
};

// A deep copy.
CsExpr clone_cs_expr(const CsExpr& expr);
// True when both have the same variant and equal fields, children compared alike.
bool cs_exprs_equal(const CsExpr& a, const CsExpr& b);

// The expression as compact, single-line C# source; never fails.
std::string render_cs_expression(const CsExpr& expr);
// "{name}: {value}", or the value alone for a positional argument.
std::string render_cs_argument(const CsArgument& argument);

}  // namespace aw::cli
