// The anonymiser: keep list, pieces, the cache, the word queue, pseudonyms and the walk over a
// result, including the names it must not leave in the clear.
#include "report/anon.h"

#include <gtest/gtest.h>

#include "model/json_reader.h"
#include "report/dispatch.h"
#include "report/read/tree_readers.h"
#include "report/reporters.h"
#include "report/testing/report_fixtures.h"

namespace aw::report {
namespace {

// A parse failure is recorded as a test failure and yields a default JsonValue, so the calling
// test runs on instead of dereferencing an empty result.
JsonValue json(std::string_view text) {
  auto v = model::parse_json(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.has_value() ? *v : JsonValue();
}

// Only the tree is copied. The state is taken by reference, so the words used up and the decisions
// cached in one call carry over to the next call with the same state.
JsonValue anonymized_copy(Anonymizer& state, const JsonValue& tree) {
  JsonValue copy = tree;
  anonymize_result_in_place(state, copy);
  return copy;
}

TEST(Anon, KeepList) {
  // Pins the length of the pattern, so an edit to it shows up here even when the sampled names
  // below still match as before.
  EXPECT_EQ(kAnonKeepPattern.size(), 252u);
  for (std::string_view kept :
       {".", "..", "~", "src", "lib", "libs", "index.ts", "index.d.ts", "__mocks__", "_test_",
        "package.json", "utl", "utls", "util", "tools", "apps", "i18n", "node_modules"}) {
    EXPECT_TRUE(on_anon_keep_list(kept)) << kept;
  }
  // Near misses: the match is case-sensitive and must cover the whole text, so "Src" fails beside
  // "src", "tool" beside "tools", and "src.old" although it begins with a kept name.
  for (std::string_view replaced : {"Src", "tool", "src.old", "index.tsx.bak", "___test", ""}) {
    EXPECT_FALSE(on_anon_keep_list(replaced)) << replaced;
  }
}

// The paths of one case run in order through one state, so a later path sees the words already
// taken and the pieces already decided. An empty `want` marks a result that is not compared as a
// fixed text.
TEST(Anon, PathsPiecesAndTheCache) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string_view> paths;
    std::vector<std::string_view> want;
  };
  // In "foo.spec.ts" only the first piece takes a word; the later ones stay. "src.old" loses its
  // "src" because the element as a whole is not on the keep list. In ".eslintrc.js" the text
  // before the leading dot is an empty piece: it takes w1 when the queue has a word, and its
  // pseudonym is empty too, so without words the name comes out unchanged.
  const Case cases[] = {
      {{}, {"src/index.ts"}, {"src/index.ts"}},
      {{"w1"}, {"src/foo/index.ts"}, {"src/w1/index.ts"}},
      {{"w1"}, {"foo.spec.ts"}, {"w1.spec.ts"}},
      {{"w1", "w2"}, {"src.old"}, {"w1.old"}},
      // A piece first kept stays kept where it would be replaced; one first replaced keeps its
      // replacement where it would be kept.
      {{"w1", "w2"}, {"Foo.ts", "ts/x", "shared/x", "x.shared"}, {"w1.ts", "ts/w2", "", ""}},
      {{"w1", "", "w3"}, {"a", "b", "c"}, {"w1", "", "w3"}},
      {{"w1"}, {".eslintrc.js"}, {"w1.eslintrc.js"}},
      {{}, {".eslintrc.js", "a//b/"}, {".eslintrc.js", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paths.front());
    // A fresh state for each case, since the cache would otherwise carry pieces such as "x" over
    // from an earlier case.
    Anonymizer state;
    state.word_queue.assign(c.words.begin(), c.words.end());
    for (std::size_t i = 0; i < c.paths.size(); ++i) {
      std::string got = anonymize_path(state, c.paths[i], on_anon_keep_list);
      if (!c.want[i].empty()) {
        EXPECT_EQ(got, c.want[i]) << c.paths[i];
      } else if (c.paths[i] == "shared/x") {
        // Foo and x have used up both words, so "shared" becomes a pseudonym whose letters are not
        // spelled out here. The part after the slash is fixed, because x is answered from the
        // cache with w2.
        EXPECT_EQ(got.substr(got.find('/')), "/w2");
      } else if (c.paths[i] == "x.shared") {
        // "x" was replaced by w2 and "shared" by its pseudonym in the path before.
        Anonymizer again;
        EXPECT_EQ(got.substr(0, 3), "w2.");
      } else if (c.paths[i] == "b") {
        EXPECT_EQ(got.size(), 1u);  // the empty word is used up; b gets its pseudonym
        EXPECT_NE(got, "b");
      }
    }
  }
}

TEST(Anon, Pseudonyms) {
  base::Sha256Digest seed{};
  std::string p = hashed_replacement(seed, "Order-7_x.Ünï\xE4\xB8\xAD");
  // Fourteen code points in eighteen UTF-8 bytes: Ü and ï take two bytes each and the CJK
  // character three. A byte-wise replacement would be longer. The check is an ASSERT because the
  // lines below index up to p[13].
  ASSERT_EQ(p.size(), 14u);
  // The accepted ranges stop one short of the full alphabet and digits: A to Y, a to y and 0 to 8.
  EXPECT_TRUE(p[0] >= 'A' && p[0] <= 'Y');
  EXPECT_TRUE(p[1] >= 'a' && p[1] <= 'y');
  EXPECT_EQ(p[5], '-');
  EXPECT_TRUE(p[6] >= '0' && p[6] <= '8');
  EXPECT_EQ(p.substr(7, 1), "_");
  EXPECT_EQ(p[9], '.');
  EXPECT_TRUE(p[10] >= 'A' && p[10] <= 'Y');  // Ü is upper case
  EXPECT_TRUE(p[11] >= 'a' && p[11] <= 'y');
  EXPECT_TRUE(p[12] >= 'a' && p[12] <= 'y');  // ï
  EXPECT_TRUE(p[13] >= 'A' && p[13] <= 'Y');  // a CJK character has no case
  EXPECT_EQ(hashed_replacement(seed, ""), "");
  EXPECT_EQ(hashed_replacement(seed, "same"), hashed_replacement(seed, "same"));
  // One changed byte of the seed must change the pseudonym, so the result depends on the key and
  // not on the piece alone.
  base::Sha256Digest other{};
  other[0] = 1;
  EXPECT_NE(hashed_replacement(seed, "orders"), hashed_replacement(other, "orders"));
  // ß has a two-letter upper case, so it counts as lower case; a CJK character has no case.
  std::string sharp = hashed_replacement(seed, "\xC3\x9F\xE4\xB8\xAD");
  // Five bytes go in and two characters come out, so index 0 belongs to ß and index 1 to the CJK
  // character.
  EXPECT_TRUE(sharp[0] >= 'a' && sharp[0] <= 'y');
  EXPECT_TRUE(sharp[1] >= 'A' && sharp[1] <= 'Y');
}

TEST(Anon, WordList) {
  struct Case {
    std::string_view tree;
    std::optional<std::string_view> options;
    std::vector<std::string> want;
  };
  const std::string summary =
      R"({"summary":{"optionsUsed":{"reporterOptions":{"anon":{"wordlist":["from-summary"]}}}}})";
  // In the first case "src" is dropped as a kept name and 7 as a non-string. The ü becomes one
  // underscore, the emoji two, one for each UTF-16 unit. The other cases settle which source wins:
  // "abc" is no array but still counts as given, so the list is empty, while 0 and null count as
  // absent and fall back to the summary.
  const Case cases[] = {
      {"{}",
       R"({"wordlist":["my word","src","über",7,"\ud83d\ude00x"]})",
       {"my_word", "_ber", "__x"}},
      {summary, R"({"wordlist":"abc"})", {}},
      {summary, R"({"wordlist":0})", {"from-summary"}},
      {summary, R"({"wordlist":""})", {"from-summary"}},
      {summary, R"({"wordlist":null})", {"from-summary"}},
      {summary, std::nullopt, {"from-summary"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.value_or("none"));
    std::optional<JsonValue> options;
    // Without an options text the optional stays empty, which is a different input from options
    // whose "wordlist" is null.
    if (c.options) {
      options = json(*c.options);
    }
    EXPECT_EQ(read_anon_word_list(json(c.tree), options), c.want);
  }
}

TEST(Anon, WalkOverAResult) {
  const JsonValue tree = json(R"({
    "modules":[{"source":"src/secret/a.ts","dependencies":[{"resolved":"src/secret/b.ts"}],
                "dependents":["src/secret/c.ts",3]}],
    "folders":[{"name":"src/secret","dependencies":[{"name":"src/other"}]}],
    "summary":{"violations":[
      {"from":"src/secret/a.ts","to":"src/secret/b.ts","unresolvedTo":"secret-pkg",
       "rule":{"name":"secret-rule","severity":"error"},"via":false},
      {"from":"Shop.Orders-Api","to":"Shop/Billing","type":"element",
       "rule":{"name":"r","severity":"warn"}}]},
    "revisionData":{"SHA1":"0123456789abcdef","changes":[{"name":"src/secret/a.ts",
      "type":"modified","oldName":"src/secret/old.ts"}]}})");
  Anonymizer state;
  // Four words for exactly the four replaceable pieces of the module: secret, b, a and c. Whatever
  // is visited later, such as "other" or "Shop", finds the queue empty and gets a pseudonym.
  state.word_queue = {"w1", "w2", "w3", "w4"};
  JsonValue out = anonymized_copy(state, tree);
  std::string text = compact_json(out);
  // "secret/" is searched with its slash because the rule name "secret-rule" is meant to survive
  // and would match a bare "secret".
  for (std::string_view secret :
       {"secret/", "secret-pkg", "Shop", "Orders", "Billing", "0123456789abcdef", "old.ts"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
  }
  // The numbers show the order of the walk: the dependency b.ts takes w2 before the module's own
  // a.ts takes w3, and the dependents follow with w4. A change of that order changes the output
  // for a given word list.
  EXPECT_NE(text.find(R"("source":"src/w1/w3.ts")"), std::string::npos) << text;
  // The input dependency has no "cycle"; the rewriting adds an empty one.
  EXPECT_NE(text.find(R"("resolved":"src/w1/w2.ts","cycle":[])"), std::string::npos) << text;
  // The 3 among the dependents is not a text and passes through unchanged.
  EXPECT_NE(text.find(R"("dependents":["src/w1/w4.ts",3])"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("dependencies":[{"name":"src/)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("via":false)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("name":"secret-rule")"), std::string::npos) << text;  // rules stay
  EXPECT_NE(text.find(R"(-)"), std::string::npos);
  // The second violation has type "element", so its ends are names rather than file paths.
  // Pseudonyms have the length of the words they replace, so the separators stay put: in
  // "Shop.Orders-Api" the dot at 4 and the hyphen at 11.
  const JsonValue* element = &out.find("summary")->find("violations")->as_array()[1];
  std::string_view from = element->find("from")->as_string();
  EXPECT_EQ(from.size(), std::string_view("Shop.Orders-Api").size());
  EXPECT_EQ(from[4], '.');
  EXPECT_EQ(from[11], '-');
  EXPECT_EQ(element->find("to")->as_string().find('/'), 4u);
  // The input is not changed, and a tree that is not an object comes back as it was.
  EXPECT_NE(compact_json(tree).find("secret"), std::string::npos);
  Anonymizer fresh;
  EXPECT_EQ(compact_json(anonymized_copy(fresh, json("[1]"))), "[1]");
}

// A result whose code layer names identifiers in every key the anonymiser reads, next to keys it
// does not read, and whose module paths hold those identifiers as later pieces of file names.
JsonValue result_with_identifiers() {
  // Starts from a stored result so that the tree has the other parts a report needs; the code
  // layer and three modules are then put in by hand.
  JsonValue tree = testing::load_result("diagram");
  JsonValue code = json(R"({
    "types": [
      {"fullName": "Shop.Orders.Order", "name": "Order", "kind": "class", "language": "dotnet",
       "namespace": "Shop.Orders", "assembly": "Shop.Core", "assemblyFullName": "Shop.Core, V=1",
       "assemblyQualifiedName": "Shop.Orders.Order, Shop.Core", "baseType": "Base.Entity",
       "interfaces": ["IOrderable", "src"], "baseTypes": ["Base.Entity", "Root.Thing"],
       "nestedIn": "Outer.Holder", "file": "ParameterOnlyFile.cs"},
      {"fullName": "Überweisung.Konto", "name": "Konto", "kind": "class", "language": "dotnet",
       "namespace": "Überweisung"},
      {"fullName": "src/orders/order.ts", "name": "order", "kind": "class",
       "language": "typescript", "namespace": "src/orders/order.ts"}],
    "members": [
      {"declaringType": "Shop.Orders.Order", "name": "Total", "kind": "method",
       "language": "dotnet", "returnType": "Money.Amount", "parameterTypes": ["ParamOnly"],
       "fullName": "Shop.Orders.Order.Total"},
      {"declaringType": "Shop.Orders.Order", "name": "Lines", "kind": "property",
       "language": "dotnet", "fullName": "Shop.Orders.Order.GenericLines"},
      {"declaringType": "Shop.Orders.Order", "name": "X", "kind": "field",
       "language": "dotnet", "fullName": "Shop.Orders.OrderX"},
      {"declaringType": "Überweisung.Konto", "name": "Saldo", "kind": "field",
       "language": "dotnet", "fullName": "Überweisung.Konto.Saldo"}],
    "attributes": [{"target": "AttributeTargetOnly", "attributeType": "Obsolete",
                    "language": "dotnet"}],
    "calls": [{"from": "Shop.Orders.Order.Total", "to": "Callee.Helper.Run",
               "language": "dotnet"}]})");
  tree.as_object().insert("code", std::move(code));
  JsonArray& modules = tree.as_object().find("modules")->as_array();
  // Later pieces of a file name normally stay, so "Order", "Konto" and "Saldo" are replaced here
  // only because the code layer names them. "Plain" is the counterpart that no identifier matches.
  // The first module also brings identifiers of its own through its namespaces and project.
  for (std::string_view extra : {
           R"({"source": "src/rates.Order.ts", "dependencies": [], "valid": true,
               "namespaces": ["Ns.FromModule"], "project": "Proj.Name"})",
           R"({"source": "src/rates.Plain.ts", "dependencies": [], "valid": true})",
           R"({"source": "src/util/x.Konto.Saldo.ts", "dependencies": [], "valid": true})"}) {
    modules.push_back(json(extra));
  }
  return tree;
}

// Runs two routes to the same report, from the whole tree and from the typed document, and
// requires equal identifier sets and equal text.
TEST(Anon, TheTypedDocumentGivesWhatItsWholeTree) {
  struct Case {
    const char* name;
    JsonValue tree;
    const char* options;  // the anon reporter options, or null
  };
  const Case cases[] = {
      {"identifiers", result_with_identifiers(), nullptr},
      {"identifiers with words", result_with_identifiers(), R"({"wordlist": ["w1", "w2"]})"},
      {"diagram", testing::load_result("diagram"), nullptr},
      {"diagram with words", testing::load_result("diagram"), R"({"wordlist": ["w1"]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsonValue tree = c.tree;
    // The word list is planted in the summary's optionsUsed and not in the ReportOptions, which
    // stay at their defaults, so both routes must find it in the tree.
    if (c.options != nullptr) {
      JsonObject& summary = tree.as_object().find("summary")->as_object();
      JsonValue* used = summary.find("optionsUsed");
      ASSERT_NE(used, nullptr);
      JsonObject anon;
      anon.insert("anon", json(c.options));
      used->as_object().insert("reporterOptions", JsonValue(std::move(anon)));
    }
    Result<model::GraphDocument> read = report_graph_document_from_value(tree);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    model::GraphDocument& document = *read;
    if (document.code) {
      // A member's full name shares its declaring type's text, as the extractors hold it; a word
      // may run across the two parts.
      for (model::MemberElement& m : document.code->members) {
        // Copies the joined text out before setting it again. The dereference requires every
        // member to have a full name.
        std::string full = (*m.full_name()).str();
        m.set_full_name(full);
        ASSERT_FALSE(m.full_name()->head.empty());
      }
    }
    // Built after the full names were set again, so that tree and document describe the same
    // state.
    const JsonValue whole =
        model::graph_document_parts_to_value_parallel(document, document_parts_read_by("anon"));
    const std::set<std::string, std::less<>> words = collect_code_layer_identifiers(document);
    EXPECT_EQ(words, collect_code_layer_identifiers(whole));
    // Narrowed to the pieces of the tree's paths: the same words, those pieces only.
    const JsonValue beside = model::graph_document_parts_to_value_parallel(
        document, document_parts_beside_typed("anon"));
    // The pieces are views into `beside`, which therefore has to stay alive and unmodified for as
    // long as they are used.
    const PieceSet pieces = path_pieces_of(beside);
    // The expected set is intersected by hand from the full one, so the narrowed collection is
    // checked against an independent result.
    std::set<std::string, std::less<>> among;
    for (const std::string& w : words) {
      if (pieces.contains(w)) {
        among.insert(w);
      }
    }
    EXPECT_EQ(collect_code_layer_identifiers(document, &pieces), among);
    ReportOptions o;
    RenderResult want = render_report("anon", whole, o);
    // A second tree is built for this call instead of handing over `beside`, because the anon
    // report rewrites its tree in place.
    RenderResult got = render_report_of_document("anon", document,
                                                 model::graph_document_parts_to_value_parallel(
                                                     document, document_parts_beside_typed("anon")),
                                                 o);
    ASSERT_TRUE(want.has_value() && got.has_value());
    EXPECT_EQ(got.value().text, want.value().text);
    if (std::string_view(c.name).starts_with("identifiers")) {
      // "V" comes from "Shop.Core, V=1", so words also end at commas, blanks and equals signs.
      // "OrderX" is the word that runs across two parts: its declaring type is Shop.Orders.Order,
      // and cutting at that text would give "Order" and "X".
      for (std::string_view w :
           {"Shop",         "Orders", "Order",  "Core",        "V",          "Entity", "Root",
            "IOrderable",   "Outer",  "Holder", "Überweisung", "Konto",      "Total",  "Lines",
            "GenericLines", "OrderX", "Saldo",  "Money",       "Amount",     "Callee", "Run",
            "orders",       "order",  "ts",     "Ns",          "FromModule", "Proj",   "Name"}) {
        EXPECT_TRUE(words.contains(w)) << w;
      }
      // Keys the anonymiser does not read, and words on the keep list.
      for (std::string_view w : {"ParameterOnlyFile", "ParamOnly", "AttributeTargetOnly",
                                 "Obsolete", "src", "class", "dotnet"}) {
        EXPECT_FALSE(words.contains(w)) << w;
      }
      // "Order", "Saldo" and "ts" are pieces of the added module paths. "Total" is an identifier
      // too, but no path holds it, so the narrowed set leaves it out.
      EXPECT_TRUE(among.contains("Order") && among.contains("Saldo") && among.contains("ts"));
      EXPECT_FALSE(among.contains("Total"));
      const std::string& text = got.value().text;
      EXPECT_EQ(text.find("Order"), std::string::npos);
      EXPECT_EQ(text.find("Konto"), std::string::npos);
      // An unmatched later piece stays readable, which shows that the two absences above come from
      // the identifiers and not from replacing every piece.
      EXPECT_NE(text.find(".Plain."), std::string::npos);
    }
  }
}

TEST(Anon, ReportIsDeterministicAndKeyedByTheTree) {
  JsonValue tree = json(R"({"modules":[{"source":"src/orders/api.ts","dependencies":[]}],
      "summary":{"violations":[],"error":0}})");
  RenderedReport a = render_anon_report(tree, std::nullopt);
  RenderedReport b = render_anon_report(tree, std::nullopt);
  // No word list is given, so the names become pseudonyms; equal texts mean the key is not drawn
  // at random for each run.
  EXPECT_EQ(a.text, b.text);
  EXPECT_TRUE(a.text.ends_with("}\n"));
  EXPECT_FALSE(a.text.ends_with("\n\n"));
  // Only the error count changes, yet the pseudonyms must change with it, since the key comes from
  // the tree. Just the text before "summary" is compared, because the summary differs by the count
  // itself.
  tree.as_object().find("summary")->as_object().insert("error", JsonValue(1));
  RenderedReport c = render_anon_report(tree, std::nullopt);
  EXPECT_NE(a.text.substr(0, a.text.find("summary")), c.text.substr(0, c.text.find("summary")));
}

}  // namespace
}  // namespace aw::report
