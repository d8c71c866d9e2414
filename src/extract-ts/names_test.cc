// Name resolution across module exports.
#include "extract-ts/names.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <map>
#include <string>
#include <vector>

namespace aw::ts {
namespace {

// The modules and known full names of the fixture, which the index views.
struct Fixture {
  // The index points into these entries, so the fixture has to outlive it and stay unchanged.
  std::map<std::string, ModuleExports> modules;
  std::vector<std::string> known_full_names;
};

Fixture fixture() {
  Fixture x;
  // src/use.ts imports from ./a, ./b, ./cycle and ./star.
  x.modules["src/use.ts"].resolved = {{"./a", "src/a.ts"},      {"./b", "src/b.ts"},
                                      {"./cycle", "src/c1.ts"}, {"./star", "src/star.ts"},
                                      {"./two", "src/two.ts"},  {"./shadow", "src/shadow.ts"}};
  // `Gone` is exported here but is missing from the known full names, so a reference to it gets
  // through the exports and still ends with none.
  x.modules["src/a.ts"].exports = {ExportLocal{"Foo", "Foo"}, ExportLocal{"default", "Main"},
                                   ExportLocal{"Gone", "Gone"}};
  // `Foo` takes two steps to its declaration, b to c to a, while `ns` stands for the whole of a.ts
  // and needs a member after it.
  x.modules["src/b.ts"].exports = {ExportFrom{"Foo", "./c", ImportedNamed{"Foo"}},
                                   ExportFrom{"ns", "./a", ImportedNamespace{}}};
  x.modules["src/b.ts"].resolved = {{"./c", "src/c.ts"}, {"./a", "src/a.ts"}};
  x.modules["src/c.ts"].exports = {ExportFrom{"Foo", "./a", ImportedNamed{"Foo"}}};
  x.modules["src/c.ts"].resolved = {{"./a", "src/a.ts"}};
  // c1 and c2 export nothing but each other, so a search for any name in them goes round until the
  // visited set stops it.
  x.modules["src/c1.ts"].exports = {ExportAll{"./c2"}};
  x.modules["src/c1.ts"].resolved = {{"./c2", "src/c2.ts"}};
  x.modules["src/c2.ts"].exports = {ExportAll{"./c1"}};
  x.modules["src/c2.ts"].resolved = {{"./c1", "src/c1.ts"}};
  x.modules["src/star.ts"].exports = {ExportAll{"./a"}};
  x.modules["src/star.ts"].resolved = {{"./a", "src/a.ts"}};
  // "./missing" has no resolved path and must be passed over. The two that follow both export `K`,
  // so the result shows which was taken first.
  x.modules["src/two.ts"].exports = {ExportAll{"./missing"}, ExportAll{"./x"}, ExportAll{"./y"}};
  x.modules["src/two.ts"].resolved = {{"./x", "src/x.ts"}, {"./y", "src/y.ts"}};
  x.modules["src/x.ts"].exports = {ExportLocal{"K", "K"}};
  x.modules["src/y.ts"].exports = {ExportLocal{"K", "K"}};
  // The local `Nope` is not a known full name, while a.ts behind the `export *` has a known `Foo`:
  // finding that one would mean the local entry had not decided.
  x.modules["src/shadow.ts"].exports = {ExportLocal{"Foo", "Nope"}, ExportAll{"./a"}};
  x.modules["src/shadow.ts"].resolved = {{"./a", "src/a.ts"}};
  // `Foo` and `Main.Foo` are both known, so a module import with member `Foo` shows whether the
  // export or the default's member is tried first.
  x.known_full_names = {"src/a.ts#Foo", "src/a.ts#Foo.Bar", "src/a.ts#Main",   "src/a.ts#Main.Foo",
                        "src/x.ts#K",   "src/y.ts#K",       "src/use.ts#Local"};
  return x;
}

const NameResolutionIndex& index_of() {
  // Both are function statics, made in this order and destroyed in reverse, so the views in the
  // index stay good for as long as it exists.
  static const Fixture x = fixture();
  static const NameResolutionIndex index = [] {
    std::vector<std::string_view> paths;
    std::vector<ModuleView> modules;
    // Path and module are added in the same step, which gives them the same number. The binding is
    // a reference: addresses taken from a copy would dangle after the step.
    for (const auto& [path, m] : x.modules) {
      paths.push_back(path);
      modules.push_back({&m.exports, &m.resolved});
    }
    return NameResolutionIndex(std::move(paths), std::move(modules),
                               {x.known_full_names.begin(), x.known_full_names.end()});
  }();
  return index;
}

TEST(NameResolution, FollowsImportsAndExports) {
  const NameResolutionIndex& x = index_of();
  // Wraps an import target; `rest` holds the members written after the imported name, none unless
  // given.
  auto imported = [](std::string spec, ImportedName n, std::vector<std::string> rest = {}) {
    return NameTarget{TargetImported{std::move(spec), std::move(n), std::move(rest)}};
  };
  struct Case {
    std::string what;
    NameTarget target;
    std::string want;  // "-" for none
  };
  for (const Case& c : std::vector<Case>{
           {"named", imported("./a", ImportedNamed{"Foo"}), "src/a.ts#Foo"},
           {"re-export chain", imported("./b", ImportedNamed{"Foo"}), "src/a.ts#Foo"},
           {"namespace member chain", imported("./a", ImportedNamespace{}, {"Foo", "Bar"}),
            "src/a.ts#Foo.Bar"},
           {"namespace alone", imported("./a", ImportedNamespace{}), "-"},
           {"re-exported namespace", imported("./b", ImportedNamed{"ns"}, {"Foo"}), "src/a.ts#Foo"},
           {"module member first", imported("./a", ImportedModule{}, {"Foo"}), "src/a.ts#Foo"},
           {"module falls back to default", imported("./a", ImportedModule{}, {"Bar"}), "-"},
           {"module default", imported("./a", ImportedModule{}), "src/a.ts#Main"},
           {"export * cycle", imported("./cycle", ImportedNamed{"Foo"}), "-"},
           {"export * carries no default", imported("./star", ImportedModule{}), "-"},
           {"export * named", imported("./star", ImportedNamed{"Foo"}), "src/a.ts#Foo"},
           {"first export * wins", imported("./two", ImportedNamed{"K"}), "src/x.ts#K"},
           {"local entry decides", imported("./shadow", ImportedNamed{"Foo"}), "-"},
           {"unknown declaration", imported("./a", ImportedNamed{"Gone"}), "-"},
           {"unresolved specifier", imported("./nowhere", ImportedNamed{"Foo"}), "-"},
           {"local", NameTarget{TargetLocal{"Local"}}, "src/use.ts#Local"},
           {"unbound", NameTarget{TargetUnbound{}}, "-"},
       }) {
    // An absent result reads as "-", which no full name can equal since those contain "#".
    EXPECT_EQ(resolve_name_reference(x, "src/use.ts", c.target).value_or("-"), c.want) << c.what;
  }
  // The referring module is not in the fixture, so there is no specifier map to look "./a" up in
  // and the result is none.
  EXPECT_FALSE(
      resolve_name_reference(x, "src/other.ts", NameTarget{imported("./a", ImportedNamed{"Foo"})}));
}

TEST(NameResolution, PendingDependencies) {
  const NameResolutionIndex& x = index_of();
  // Member and line are not used in resolving the target; they should come out as they went in,
  // with "call" added for the kind "body".
  PendingItem body{TargetImported{"./a", ImportedNamed{"Foo"}, {}}, "body", "save", 7};
  auto d = resolve_pending_dependency(x, "src/use.ts", body);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->target, "src/a.ts#Foo");
  EXPECT_EQ(d->member.value_or("-"), "save");
  EXPECT_EQ(d->line.value_or(0), 7u);
  EXPECT_EQ(d->form.value_or("-"), "call");
  // The counterpart: another kind, with no member or line, must get neither a form nor a member
  // made up for it.
  PendingItem field{TargetLocal{"Local"}, "field", std::nullopt, std::nullopt};
  auto f = resolve_pending_dependency(x, "src/use.ts", field);
  ASSERT_TRUE(f.has_value());
  EXPECT_FALSE(f->form.has_value());
  EXPECT_FALSE(f->member.has_value());
  // A target that does not resolve gives no dependency at all, not one with an empty target.
  EXPECT_FALSE(
      resolve_pending_dependency(x, "src/use.ts", PendingItem{TargetUnbound{}, "body", {}, 1}));
}

// A name resolved to a full name that the index reads from a shared text is that very text; from
// keys given as views, an equal text of its own.
TEST(NameResolution, ResolvedNamesShareTheFullNamesText) {
  const ModuleExports exports{{ExportLocal{"Foo", "Foo"}}, {}};
  const ModuleExports use{{}, {{"./a", "src/a.ts"}}};
  const std::vector<model::SharedString> names = {
      model::SharedString(model::SharedText::unlisted("src/a.ts#Foo")),
      model::SharedString(model::SharedText::unlisted("src/use.ts#Bar"))};
  // The context here is the vector itself, so both functions index through it, and the second
  // gives the address of the element in place. `names` must therefore stay put while the table is
  // in use.
  const TextKeys keys{names.size(),
                      [](const void* context, std::size_t i) {
                        return (*static_cast<const std::vector<model::SharedString>*>(context))[i]
                            .view();
                      },
                      &names,
                      [](const void* context, std::size_t i) {
                        return &(*static_cast<const std::vector<model::SharedString>*>(context))[i];
                      }};
  const std::vector<std::string_view> paths = {"src/a.ts", "src/use.ts"};
  const std::vector<ModuleView> modules = {{&exports.exports, &exports.resolved},
                                           {&use.exports, &use.resolved}};
  // The table takes its list by value, so a copy is handed over and `paths` can serve the second
  // index as well.
  const NameResolutionIndex shared(modules, TextTable(std::vector<std::string_view>(paths)),
                                   TextTable(keys));
  // Same names, but given as plain views: this table has no function for shared texts, so a result
  // has to be made anew.
  const NameResolutionIndex viewed(paths, modules, {"src/a.ts#Foo", "src/use.ts#Bar"});
  struct Case {
    NameTarget target;
    // The place in `names` of the full name expected.
    std::size_t key;
  };
  const Case cases[] = {
      {NameTarget{TargetImported{"./a", ImportedNamed{"Foo"}, {}}}, 0},
      {NameTarget{TargetLocal{"Bar"}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const model::SharedText got = resolve_name_reference(shared, "src/use.ts", c.target);
    // Equality alone would not tell the two indexes apart; the identity of the text does, here and
    // in the opposite check below.
    EXPECT_TRUE(got.is_same_text(names[c.key].shared_text()));
    const model::SharedText made = resolve_name_reference(viewed, "src/use.ts", c.target);
    EXPECT_EQ(made, names[c.key].shared_text());
    EXPECT_FALSE(made.is_same_text(names[c.key].shared_text()));
  }
  // `Foo` is declared in a.ts, not in use.ts. A local target is not followed through imports, so
  // "src/use.ts#Foo" is sought and not found.
  EXPECT_FALSE(resolve_name_reference(shared, "src/use.ts", NameTarget{TargetLocal{"Foo"}}));
}

// Built on the pool: every key is found under its number (the highest of equal keys) and
// nothing else is found, on one thread and on many, whether the table holds views of the keys
// or reads them where they stand.
TEST(TextTable, FindsEachKeyAndNothingElse) {
  // The empty text is a key like the others, at 0 and 5, so `find("")` has to give 5; "a" stands
  // at 1, 3 and 6 and gives 6.
  std::vector<std::string> texts = {"", "a", "b", "a", "ab", "", "a"};
  for (int i = 0; i < 20000; ++i) {
    // 7000 distinct texts, repeated two or three times and 7000 places apart, so threads can meet
    // on equal keys. "k0" comes last at i = 14000, which is number 14007 after the seven texts
    // above.
    texts.push_back("k" + std::to_string(i % 7000));
  }
  std::map<std::string, std::size_t> highest;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Later places overwrite earlier ones, which leaves the highest number for each text.
    highest[texts[i]] = i;
  }
  for (std::size_t threads : {1, 8}) {
    SCOPED_TRACE(threads);
    // The limit holds until the end of this pass of the loop, so the tables below are built under
    // it. It is an upper bound and does not promise eight threads.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    const TextKeys standing{texts.size(),
                            [](const void* context, std::size_t i) {
                              return std::string_view(
                                  (*static_cast<const std::vector<std::string>*>(context))[i]);
                            },
                            &texts};
    // Tables cannot be copied, so when this vector grows it moves those already in it, and they
    // are searched after that too.
    std::vector<TextTable> tables;
    tables.emplace_back(std::vector<std::string_view>(texts.begin(), texts.end()));
    tables.emplace_back(standing);
    // A moved table still reads its own keys.
    TextTable moved(std::vector<std::string_view>(texts.begin(), texts.end()));
    tables.push_back(std::move(moved));
    for (const TextTable& table : tables) {
      for (const auto& [text, i] : highest) {
        EXPECT_EQ(table.find(text), i) << text;
      }
      // Near misses: "k7000" is one past the last number made, and "k" is a mere prefix of many
      // keys.
      for (const std::string absent : {"c", "aa", "ba", "k7000", "k"}) {
        EXPECT_EQ(table.find(absent), TextTable::kNone) << absent;
      }
    }
  }
  // A default-made table has no slots at all, so even the empty text must be answered without a
  // probe.
  EXPECT_EQ(TextTable().find(""), TextTable::kNone);
  // An empty list still goes through `build` and gets two free slots, yet the lookup ends at the
  // count.
  EXPECT_EQ(TextTable(std::vector<std::string_view>{}).find("a"), TextTable::kNone);
}

}  // namespace
}  // namespace aw::ts
