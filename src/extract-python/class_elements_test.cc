/*
 * Parses small Python sources and checks the code layer collected from them: names, kinds, flags,
 * dependencies, positions and order. Each test sends its source through layer_of, which parses it,
 * indexes its lines and collects under a made-up module context. Elements are then found by
 * qualified name with type_named and member_named. These return pointers into the layer, so a test
 * has to keep the layer in a local for as long as it uses them.
 */
#include "extract-python/class_elements.h"

#include <gtest/gtest.h>

#include <string>

namespace aw::py {
namespace {

// A source that does not parse is recorded as a failure and gives an empty layer. EXPECT is used
// because ASSERT cannot appear in a function that returns a value.
model::CodeLayer layer_of(std::string_view source, std::string module = "pkg.mod") {
  const auto parsed = parse_python_module(source);
  const auto* parsed_module = std::get_if<PythonModule>(&parsed);
  EXPECT_NE(parsed_module, nullptr);
  if (parsed_module == nullptr) {
    return {};
  }
  const LineIndex lines(source);
  ModuleContext context;
  context.module = module;
  // The package is cut at the last dot and the top level at the first: "a.b.c" gives "a.b" and
  // "a", while the default "pkg.mod" gives "pkg" for both. Without a dot both are the whole name.
  context.package = module.substr(0, module.rfind('.'));
  context.file = "pkg/mod.py";
  context.top_level = module.substr(0, module.find('.'));
  return collect_class_elements(*parsed_module, lines, context);
}

// Returns the first match in layer order, or null; the pointer is good only while the layer lives
// and its types are not changed.
const model::TypeElement* type_named(const model::CodeLayer& layer, std::string_view full) {
  for (const auto& t : layer.types) {
    if (t.full_name == full) {
      return &t;
    }
  }
  return nullptr;
}

const model::MemberElement* member_named(const model::CodeLayer& layer, std::string_view full) {
  for (const auto& m : layer.members) {
    // full_name() gives an optional, and an empty one is unequal to every string, so a member
    // without a full name is passed over.
    if (m.full_name() == full) {
      return &m;
    }
  }
  return nullptr;
}

TEST(PythonClassElements, AbstractBaseWithDecoratedMethod) {
  const auto layer = layer_of(
      "from abc import ABC, abstractmethod\n"
      "class Shape(ABC):\n"
      "    @abstractmethod\n"
      "    def area(self): ...\n");
  const auto* shape = type_named(layer, "pkg.mod.Shape");
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->is_abstract, true);
  EXPECT_EQ(shape->base_type, "abc.ABC");
  ASSERT_EQ(shape->dependencies.size(), 1U);
  EXPECT_EQ(shape->dependencies[0].target, "abc.ABC");
  EXPECT_EQ(shape->dependencies[0].kind, "inherits");
  EXPECT_EQ(shape->dependencies[0].line, 2U);
  EXPECT_EQ(shape->namespace_name, "pkg.mod");
  EXPECT_EQ(shape->assembly, "pkg");
  EXPECT_EQ(shape->location.line, 2U);
  // Column 7 is the S of Shape, after the six characters of "class ": the location is that of the
  // name, counted from one, not of the statement.
  EXPECT_EQ(shape->location.column, 7U);
  const auto* area = member_named(layer, "pkg.mod.Shape.area");
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->kind(), "method");
  EXPECT_EQ(area->is_abstract, true);
  ASSERT_EQ(area->dependencies.size(), 1U);
  EXPECT_EQ(area->dependencies[0].target, "abc.abstractmethod");
  EXPECT_EQ(area->dependencies[0].kind, "attribute");
  ASSERT_EQ(layer.attributes.size(), 1U);
  EXPECT_EQ(layer.attributes[0].attribute_type, "abc.abstractmethod");
  EXPECT_EQ(layer.attributes[0].target, "pkg.mod.Shape.area");
  // The @ stands in column 5 after four spaces, so column 6 is the start of the decorator
  // expression behind it.
  EXPECT_EQ(layer.attributes[0].location.column, 6U);
}

TEST(PythonClassElements, BasesAndMetaclasses) {
  const auto layer = layer_of(
      "class A(metaclass=ABCMeta): pass\n"
      "class E(Exception): pass\n"
      "from . import base\n"
      "class M(base.Model): pass\n"
      "class S(*bases): pass\n");
  // The source never imports ABCMeta, so the name as written in the metaclass keyword is enough to
  // make the class abstract.
  EXPECT_EQ(type_named(layer, "pkg.mod.A")->is_abstract, true);
  const auto* e = type_named(layer, "pkg.mod.E");
  EXPECT_EQ(e->base_type, "Exception");
  // Exception is bound by nothing in the module: it stays unqualified as the base type and adds no
  // dependency.
  EXPECT_TRUE(e->dependencies.empty());
  const auto* m = type_named(layer, "pkg.mod.M");
  // In package pkg, `from . import base` binds base to pkg.base, which turns base.Model into
  // pkg.base.Model.
  EXPECT_EQ(m->base_type, "pkg.base.Model");
  ASSERT_EQ(m->dependencies.size(), 1U);
  EXPECT_EQ(m->dependencies[0].kind, "inherits");
  // A starred base names no particular class, so no base type is recorded for it.
  EXPECT_TRUE(type_named(layer, "pkg.mod.S")->base_types.empty());
}

TEST(PythonClassElements, DataclassesAndDecoratorArguments) {
  const auto layer = layer_of(
      "from dataclasses import dataclass\n"
      "import app\n"
      "@dataclass(frozen=True)\n"
      "class P: pass\n"
      "@dataclass\n"
      "class Q: pass\n"
      "@app.route('/', methods=['GET'])\n"
      "def index(): pass\n");
  // P and Q differ in the frozen=True argument alone, and that is what sets the flag.
  EXPECT_EQ(type_named(layer, "pkg.mod.P")->immutable, true);
  EXPECT_EQ(type_named(layer, "pkg.mod.Q")->immutable, false);
  ASSERT_EQ(layer.attributes.size(), 3U);
  EXPECT_EQ(layer.attributes[0].attribute_type, "dataclasses.dataclass");
  ASSERT_EQ(layer.attributes[0].named_arguments.size(), 1U);
  EXPECT_EQ(layer.attributes[0].named_arguments[0].value, "True");
  const auto& route = layer.attributes[2];
  EXPECT_EQ(route.attribute_type, "app.route");
  // A positional string is recorded without its quotes, while named values keep their source text,
  // as in True and ['GET'].
  EXPECT_EQ(route.arguments, std::vector<std::string>{"/"});
  ASSERT_EQ(route.named_arguments.size(), 1U);
  EXPECT_EQ(route.named_arguments[0].name, "methods");
  EXPECT_EQ(route.named_arguments[0].value, "['GET']");
  const auto* index = type_named(layer, "pkg.mod.index");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->kind(), "function");
  ASSERT_EQ(index->dependencies.size(), 1U);
  EXPECT_EQ(index->dependencies[0].target, "app.route");
  EXPECT_FALSE(index->is_abstract.has_value());
}

TEST(PythonClassElements, PropertiesAndMemberFlags) {
  const auto layer = layer_of(
      "class C:\n"
      "    def __init__(self): pass\n"
      "    @property\n"
      "    def size(self): pass\n"
      "    @size.setter\n"
      "    def size(self, v): pass\n"
      "    @size.deleter\n"
      "    def size(self): pass\n"
      "    @property\n"
      "    def _ro(self): pass\n"
      "    @classmethod\n"
      "    def make(cls): pass\n"
      "    def __hidden(self): pass\n"
      "    def m(self): pass\n"
      "    def m(self, x): pass\n");
  // Nine defs give six members: the three size accessors become one property and the two
  // definitions of m become one method.
  ASSERT_EQ(layer.members.size(), 6U);
  const auto* init = member_named(layer, "pkg.mod.C.__init__");
  EXPECT_EQ(init->kind(), "constructor");
  EXPECT_EQ(init->visibility(), "public");
  const auto* size = member_named(layer, "pkg.mod.C.size");
  EXPECT_EQ(size->kind(), "property");
  EXPECT_EQ(size->is_readonly, false);
  ASSERT_TRUE(size->getter() && size->setter());
  const auto* ro = member_named(layer, "pkg.mod.C._ro");
  EXPECT_EQ(ro->is_readonly, true);
  EXPECT_EQ(ro->visibility(), "private");
  EXPECT_FALSE(ro->setter().has_value());
  EXPECT_EQ(member_named(layer, "pkg.mod.C.make")->is_static, true);
  // Two leading underscores without trailing ones make the name private, whereas __init__ above is
  // a dunder name and stays public.
  EXPECT_EQ(member_named(layer, "pkg.mod.C.__hidden")->visibility(), "private");
  EXPECT_EQ(member_named(layer, "pkg.mod.C.m")->location.line, 14U);
}

TEST(PythonClassElements, NestingOrderAndRedefinitions) {
  const auto layer = layer_of(
      "def f(): pass\n"
      "def f(): pass\n"
      "class Outer:\n"
      "    def a(self): pass\n"
      "    class Inner:\n"
      "        def b(self): pass\n"
      "def g():\n"
      "    class Hidden: pass\n"
      "if x:\n"
      "    class InIf: pass\n"
      "try:\n"
      "    def in_try(): pass\n"
      "except E:\n"
      "    pass\n");
  std::vector<std::string> types;
  for (const auto& t : layer.types) {
    types.emplace_back(t.full_name);
  }
  // A class is added after the classes nested in it, hence Inner before Outer. The repeated f
  // appears once, Hidden is left out because it sits in a function body, and definitions under if
  // and try count as module level.
  EXPECT_EQ(types, (std::vector<std::string>{"pkg.mod.f", "pkg.mod.Outer.Inner", "pkg.mod.Outer",
                                             "pkg.mod.g", "pkg.mod.InIf", "pkg.mod.in_try"}));
  std::vector<std::string> members;
  for (const auto& m : layer.members) {
    members.push_back(m.full_name().value_or(""));
  }
  // Outer.a is written before Inner, yet Inner's members come first, in step with the order of the
  // types.
  EXPECT_EQ(members, (std::vector<std::string>{"pkg.mod.Outer.Inner.b", "pkg.mod.Outer.a"}));
  const auto* inner = type_named(layer, "pkg.mod.Outer.Inner");
  EXPECT_EQ(inner->is_nested, true);
  EXPECT_EQ(inner->nested_in(), "pkg.mod.Outer");
  // The namespace stays the module even for a nested class; the enclosing class shows in nested_in
  // and the full name.
  EXPECT_EQ(inner->namespace_name, "pkg.mod");
  EXPECT_EQ(type_named(layer, "pkg.mod.Outer")->is_nested, false);
}

}  // namespace
}  // namespace aw::py
