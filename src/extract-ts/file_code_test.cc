// The packed form of a module's code record: it converts back to the same record, keeps the
// same kept value, and tells records apart exactly as the records themselves do.
#include "extract-ts/file_code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "extract-ts/code_layer_walk.h"
#include "extract-ts/file_code_json.h"
#include "extract-ts/parser.h"
#include "model/code_layer_order.h"
#include "model/json_writer.h"

namespace aw::ts {
namespace {

std::string kept_text(const Result<model::JsonValue>& v) {
  EXPECT_TRUE(v.has_value());
  if (!v.has_value()) {
    return {};
  }
  auto text = model::write_json_value(*v, model::JsonStyle::kCompact);
  return text.has_value() ? *text : std::string();
}

TEST(LineIndex, PlacesEveryOffsetInAnyOrder) {
  // Lines longer than a word of bytes, multi-byte characters on both sides of a word's edge
  // and at a line's start, an empty line and a text without a final line feed; each offset is
  // asked for forwards, backwards and by strides that skip lines. The last text has lines of
  // every length up to past two blocks of sixteen bytes, so its line feeds fall at each place
  // of a block, and a character of two bytes every three, so at each place of a word.
  std::vector<std::string> texts = {
      "",
      "abc",
      "\n\nx",
      "const x = 1;\n\xC3\xA9t\xC3\xA9 = \"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\";\n\n"
      "\xF0\x9F\x98\x80 tail of a longer line\n\x80\x80z",
  };
  std::string lines;
  for (std::size_t n = 0; n < 36; ++n) {
    std::string line(n % 4, 'a');
    while (line.size() + 3 <= n) {
      line += "\xC3\xA9" "a";
    }
    lines += line + std::string(n - line.size(), 'a') + "\n";
  }
  texts.push_back(lines);
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const LineIndex index(text);
    // Each offset's place, counted character by character.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> want;
    std::uint32_t line = 1;
    std::uint32_t column = 1;
    std::pair<std::uint32_t, std::uint32_t> last{1, 1};
    for (std::size_t at = 0; at <= text.size() + 2; ++at) {
      const bool continues =
          at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
      want.push_back(continues ? last : std::pair{line, column});
      if (!continues) {
        last = {line, column};
      }
      if (at < text.size()) {
        if (text[at] == '\n') {
          ++line;
          column = 1;
        } else if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) {
          ++column;
        }
      }
    }
    std::vector<std::size_t> order(want.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      order[i] = i;
    }
    std::vector<std::size_t> asked = order;
    asked.insert(asked.end(), order.rbegin(), order.rend());
    for (std::size_t stride : {3, 7}) {
      for (std::size_t i = 0; i < order.size(); i += stride) {
        asked.push_back(order[order.size() - 1 - i]);
        asked.push_back(order[i]);
      }
    }
    for (const std::size_t at : asked) {
      EXPECT_EQ(index.line_column(static_cast<std::uint32_t>(at)), want[at]) << at;
    }
  }
}

TEST(KeyNumbers, GivesEachKeyTheNumberItFirstTookThroughGrowth) {
  // Keys that extend one another, the empty key, and enough keys for several growths: each
  // keeps the number it was first given, whatever came after it.
  KeyNumbers numbers;
  std::vector<std::string> keys = {"", "a", "ab", "abc", std::string("a\0b", 3), "b"};
  for (int i = 0; i < 3000; ++i) {
    keys.push_back("type#T" + std::to_string(i % 700) + "." + std::to_string(i));
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(numbers.find_or_add(keys[i], i), (std::pair<std::size_t, bool>{i, true})) << i;
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(numbers.find_or_add(keys[i], 99999), (std::pair<std::size_t, bool>{i, false}))
        << i;
  }
  EXPECT_TRUE(numbers.find_or_add("abcd", 7).second);
  // A key given a new number keeps it; the keys beside it keep theirs.
  numbers.renumber("ab", 42);
  numbers.renumber("absent", 43);
  EXPECT_EQ(numbers.find_or_add("ab", 0), (std::pair<std::size_t, bool>{42, false}));
  EXPECT_EQ(numbers.find_or_add("abc", 0), (std::pair<std::size_t, bool>{3, false}));
  EXPECT_TRUE(numbers.find_or_add("absent", 44).second);
}

TEST(PackedFileCode, WalkedRecordsComeBackWhole) {
  struct Case {
    const char* path;
    const char* source;
  };
  const std::vector<Case> cases = {
      {"src/shapes/a.ts",
       "import { Base, Shape } from './base';\nimport * as ns from './ns';\n"
       "export abstract class A<T> extends Base implements Shape, ns.Other {\n"
       "  private readonly cache = new Map<string, T>();\n  static count: number;\n"
       "  constructor(private x: number, y?: string) { super(); }\n"
       "  get size(): number { return 1; }\n  set size(v: number) {}\n"
       "  abstract area(scale: number, unit: string): number;\n"
       "  run(): void { this.area(1, 'm'); ns.go(); }\n}\n"
       "export interface Shape extends ns.Other { readonly area: number; scale(f: number): void; "
       "}\n"
       "export enum Kind { Round, Square }\nexport type Pair = [A<number>, Shape];\n"
       "export function make(k: Kind): Shape { return null as any; }\n"
       "namespace inner { export class Deep {} }\nexport { make as build };\n"
       "export * from './more';\n"},
      {"src/decorated.ts",
       "@Component({ selector: 'x', standalone: true })\nexport class View {\n"
       "  @Input() name = '';\n  @HostListener('click', ['$event']) on(e: Event) {}\n}\n"
       "class View {}\n"},
      {"lib/plain.js",
       "const { helper } = require('./helper');\nclass Counter { #n = 0; inc() { return ++this.#n; "
       "} }\n"
       "module.exports = { Counter };\n"},
      // A type declared twice around another; names alike in their first eight bytes and more;
      // a name with two kinds.
      {"src/reopened.ts",
       "export interface Shape { describeLongerName(): void; describeLongAlpha: number; }\n"
       "export class Box {\n  handleEventsLate(): void {}\n  handleEventsEarly(): void {}\n"
       "  get value(): number { return 1; }\n  set value(v: number) {}\n}\n"
       "export interface Shape { describeLong: string; describe(): void; }\n"},
      {"src/empty.ts", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const SourceType type = source_type_for_path(c.path);
    const ParseTree tree = parse_source(c.source, type);
    std::optional<FileCode> code = build_file_code(tree, type, c.path);
    ASSERT_TRUE(code.has_value());
    code->resolved = {{"./base", "src/shapes/base.ts"}};
    const PackedFileCode packed = pack_file_code(*code);
    EXPECT_EQ(unpack_file_code(packed), *code);
    EXPECT_EQ(kept_text(file_code_to_value(packed)), kept_text(file_code_to_value(*code)));
    EXPECT_EQ(pack_file_code(*code), packed);
    // The walk lists the elements by place, so the record lists them in the merged order.
    EXPECT_NE(packed.type_order, PackedOrder::kWalk);
    EXPECT_NE(packed.member_order, PackedOrder::kWalk);
    EXPECT_TRUE(packed.members_in_file);
    std::vector<model::TypeElement> types;
    for (const PendingType& t : code->types) {
      types.push_back(t.element);
    }
    std::stable_sort(types.begin(), types.end(), model::type_order_less);
    ASSERT_EQ(packed.types.size(), types.size());
    for (std::size_t i = 0; i < packed.types.size(); ++i) {
      EXPECT_EQ(unpack_type_element(packed, packed.types[i]), types[i]);
    }
    std::vector<model::MemberElement> members;
    for (const PendingMember& m : code->members) {
      members.push_back(m.element);
    }
    std::stable_sort(members.begin(), members.end(), model::member_order_less);
    ASSERT_EQ(packed.members.size(), members.size());
    // Each member's parameter types follow the member before's.
    std::uint32_t first_parameter_type = 0;
    for (std::size_t i = 0; i < packed.members.size(); ++i) {
      EXPECT_EQ(unpack_member_element(packed, packed.members[i], first_parameter_type),
                members[i]);
      first_parameter_type += packed.members[i].parameter_type_count;
    }
    EXPECT_EQ(first_parameter_type, packed.texts.size());
  }
}

// Members out of the merged order come back in their own order, whether packing reorders them
// (their places rise) or keeps them (a place repeats or is missing).
TEST(PackedFileCode, ReorderedRecordsComeBackWhole) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::optional<std::uint32_t>, std::uint32_t>> places;  // line, column
    PackedOrder order;
  };
  const std::vector<Case> cases = {
      {"places rise", {{1, 5}, {1, 9}, {4, 1}}, PackedOrder::kByPlace},
      {"a place repeats", {{1, 5}, {1, 5}, {4, 1}}, PackedOrder::kWalk},
      {"places fall", {{4, 1}, {1, 9}, {1, 5}}, PackedOrder::kWalk},
      {"a line is missing", {{1, 5}, {std::nullopt, 9}, {4, 1}}, PackedOrder::kWalk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileCode code;
    code.file = "m.ts";
    // Out of order by name; each with a parameter type and a dependency of its own.
    const std::vector<std::string> names = {"c", "a", "b"};
    for (std::size_t i = 0; i < names.size(); ++i) {
      PendingMember m;
      m.element.declaring_type = "m.ts#T";
      m.element.name = names[i];
      m.element.set_kind("method");
      m.element.location.line = c.places[i].first;
      m.element.location.column = c.places[i].second;
      m.element.parameter_types = {names[i] + "Arg"};
      m.dependencies = {
          PendingDependency{NameReference{TargetLocal{names[i]}, names[i], 1}, "uses", {}}};
      code.members.push_back(std::move(m));
    }
    const PackedFileCode packed = pack_file_code(code);
    EXPECT_EQ(packed.member_order, c.order);
    EXPECT_EQ(unpack_file_code(packed), code);
    EXPECT_EQ(packed.members[0].name, c.order == PackedOrder::kWalk ? "c" : "a");
  }
}

// A record with the fields other languages' elements carry, optional texts both empty and
// absent, and texts that share nothing with the file's path.
FileCode unusual_record() {
  FileCode code;
  code.file = "src/u.ts";
  PendingType t;
  model::TypeElement& e = t.element;
  e.full_name = "src/u.ts#U";
  e.name = "Other";
  e.set_kind("class");
  e.location = model::Location{model::Language::kJavaScript, std::nullopt, 3, std::nullopt};
  e.attribution = model::Attribution{};
  e.assembly = "";
  e.is_sealed = false;
  e.referenced = true;
  e.interfaces = {"I", "J"};
  e.files = {"src/u.ts", "src/v.ts"};
  e.dependencies = {model::ElementDependency{"src/v.ts#V", "uses", "m", 4, std::nullopt}};
  t.base = NameReference{TargetLocal{"B"}, "B", 2};
  t.interfaces = {NameReference{TargetUnbound{}, "I", 2}};
  t.dependencies = {PendingDependency{NameReference{TargetLocal{"V"}, "V", 5}, "uses", "m"}};
  code.types.push_back(t);
  code.types.push_back(PendingType{});
  PendingMember m;
  m.element.declaring_type = "elsewhere#X";
  m.element.name = "go";
  m.element.set_kind("method");
  m.element.location = model::Location{model::Language::kTypeScript, "src/other.ts", 7, 9};
  m.element.set_visibility("");
  m.element.parameter_types = {"", "number", "number"};
  m.element.set_getter(model::Accessor{"public"});
  m.element.set_init_setter(model::Accessor{""});
  m.dependencies = {PendingDependency{NameReference{TargetUnbound{}, "Q", 8}, "calls", {}}};
  code.members.push_back(m);
  code.members.push_back(PendingMember{});
  return code;
}

TEST(PackedFileCode, EveryDifferenceStays) {
  const FileCode base = unusual_record();
  const PackedFileCode packed = pack_file_code(base);
  ASSERT_EQ(unpack_file_code(packed), base);
  // A member named after a type of another module.
  EXPECT_FALSE(packed.members_in_file);
  struct Case {
    const char* what;
    void (*change)(FileCode&);
  };
  const std::vector<Case> cases = {
      {"absent text set empty", [](FileCode& c) { c.types[1].element.set_visibility(""); }},
      {"empty text unset", [](FileCode& c) { c.members[0].element.set_visibility(std::nullopt); }},
      {"flag false to absent", [](FileCode& c) { c.types[0].element.is_sealed.reset(); }},
      {"flag true to false", [](FileCode& c) { c.types[0].element.referenced = false; }},
      {"column set", [](FileCode& c) { c.types[0].element.location.column = 1; }},
      {"line zero", [](FileCode& c) { c.types[0].element.location.line = 0; }},
      {"location file", [](FileCode& c) { c.members[0].element.location.file = "src/u.ts"; }},
      {"language",
       [](FileCode& c) { c.members[1].element.location.language = model::Language::kJavaScript; }},
      {"parameter dropped", [](FileCode& c) { c.members[0].element.parameter_types.pop_back(); }},
      {"accessor", [](FileCode& c) { c.members[0].element.set_setter(model::Accessor{}); }},
      {"rare field", [](FileCode& c) { c.types[0].element.files.clear(); }},
      {"base moved",
       [](FileCode& c) {
         c.types[1].base = std::move(c.types[0].base);
         c.types[0].base.reset();
       }},
      {"dependency moved",
       [](FileCode& c) {
         c.members[1].dependencies = std::move(c.members[0].dependencies);
         c.members[0].dependencies.clear();
       }},
      {"name as the end of the full name", [](FileCode& c) { c.types[0].element.name = "U"; }},
      {"types swapped", [](FileCode& c) { std::swap(c.types[0], c.types[1]); }},
      {"members swapped", [](FileCode& c) { std::swap(c.members[0], c.members[1]); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileCode changed = base;
    c.change(changed);
    ASSERT_FALSE(changed == base);
    const PackedFileCode again = pack_file_code(changed);
    EXPECT_EQ(unpack_file_code(again), changed);
    EXPECT_FALSE(again == packed);
  }
}

}  // namespace
}  // namespace aw::ts
