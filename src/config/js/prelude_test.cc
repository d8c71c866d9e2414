// The prelude's path, url and CommonJS module system, seen from a configuration.
#include <gtest/gtest.h>

#include "config/js/sandbox.h"
#include "config/js/testing/temp_repo.h"
#include "model/json_writer.h"

namespace aw::config::js {
namespace {

using testing::TempRepo;

// Evaluates `module.exports = { v: <expression> }` and gives the JSON of v, or the error.
std::string value_of(const TempRepo& repo, std::string_view expression) {
  // The probe sits at the repository root, so relative requires in an expression start there:
  // `./probe` is expected to resolve to `<root>/probe.cjs`. The expression is pasted in as source
  // text, so it must be a single JavaScript expression.
  std::string file =
      repo.write("probe.cjs", "module.exports = { v: " + std::string(expression) + " };");
  SandboxOutcome out = evaluate_sandboxed_file(file, repo.root(), kConfigurationLimits);
  // A failed evaluation comes back as text that is not valid JSON. It therefore cannot equal a
  // wanted value in the tables, and the failed comparison prints the sandbox's own message.
  if (!out.ok()) {
    return "error: " + out.error.message;
  }
  // The result is JSON text, not the bare value, so a string keeps its quotes: an expression
  // giving b yields `"b"` with them. Compact style leaves out spaces, and the wanted strings have
  // to be written the same way.
  auto text = model::write_json_value(*out.module->value.find("v"), model::JsonStyle::kCompact);
  return text.has_value() ? *text : "<bad>";
}

// JSON.stringify keeps its behaviour, replacer lists included, and a value nested past the
// engine's stack fails with a catchable error instead of ending the process.
TEST(SandboxPrelude, Stringify) {
  TempRepo repo;
  struct Case {
    std::string_view expression;
    std::string want;
  };
  // Values that are already JSON.stringify output get encoded a second time by value_of, hence the
  // escaped quotes. In the first case the replacer list sets the key order (a before b), the
  // repeated 'a' counts once, c is dropped inside the nested object, and 7 stands for the key "7",
  // which that object lacks.
  const Case cases[] = {
      {"JSON.stringify({ b: 1, a: [{ a: 2, c: 3 }] }, ['a', 'b', 'a', 7])",
       R"("{\"a\":[{\"a\":2}],\"b\":1}")"},
      {"JSON.stringify([new Number(3), new String('s'), { 7: 1, x: 2 }], [7, new String('x')])",
       R"("[3,\"s\",{\"7\":1,\"x\":2}]")"},
      {"JSON.stringify({ a: { toJSON(k) { return { k, z: 1 }; } } }, ['a', 'k'])",
       R"("{\"a\":{\"k\":\"a\"}}")"},
      {"JSON.stringify({ a: 1, b: [2] }, (k, v) => (k === 'a' ? undefined : v), 1)",
       R"("{\n \"b\": [\n  2\n ]\n}")"},
      {"JSON.stringify('x')", R"("\"x\"")"},
      {"[JSON.stringify.name, JSON.stringify.length, Object.keys(JSON).length]",
       R"(["stringify",3,0])"},
      {"(() => { let o = {}; for (let i = 0; i < 100000; i++) o = { a: o }; "
       "try { return JSON.stringify(o).length; } catch (e) { return e.message; } })()",
       R"("stack overflow")"},
  };
  for (const Case& c : cases) {
    // The whole table shares one EXPECT_EQ, so the trace is what tells which expression failed.
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(value_of(repo, c.expression), c.want);
  }
}

TEST(SandboxPrelude, PathFunctions) {
  TempRepo repo;
  // Relative paths are expected to resolve against the repository root, so that wanted value is
  // built at run time: 'x' then '../y' gives `<root>/x/../y`, which is `<root>/y`.
  const std::string root = repo.root();
  struct Case {
    std::string_view expression;
    std::string want;
  };
  // The edge cases matter most here. join keeps a trailing slash while resolve drops it, and a
  // later absolute argument to resolve discards those before it, so '/a', 'b', '/c', 'd/' gives
  // /c/d. A name that is nothing but the suffix keeps it in basename, and a leading dot does not
  // start an extension. isAbsolute accepts a drive letter even though the separator is "/".
  const Case cases[] = {
      {"require('path').join('a', '..', '..')", R"("..")"},
      {"require('path').join('/a/', '', 'b/')", R"("/a/b/")"},
      {"require('path').join()", R"(".")"},
      {"require('path').normalize('/a/../..')", R"("/")"},
      {"require('path').normalize('./x/')", R"("x/")"},
      {"require('path').normalize('')", R"(".")"},
      {"require('path').resolve('x', '../y')", "\"" + root + "/y\""},
      {"require('path').resolve('/a', 'b', '/c', 'd/')", R"("/c/d")"},
      {"require('path').dirname('/a/b/')", R"("/a")"},
      {"require('path').dirname('/a')", R"("/")"},
      {"require('path').dirname('a')", R"(".")"},
      {"require('path').basename('/a/b.js', '.js')", R"("b")"},
      {"require('path').basename('.js', '.js')", R"(".js")"},
      {"require('path').extname('a/.rc')", R"("")"},
      {"require('path').extname('a/b.c.d')", R"(".d")"},
      {"require('path').relative('/a/b/c', '/a/d')", R"("../../d")"},
      {"require('path').relative('/a', '/a')", R"("")"},
      {"require('path').parse('/x/y.tar.gz')",
       R"({"root":"/","dir":"/x","base":"y.tar.gz","ext":".gz","name":"y.tar"})"},
      {"require('path').format({ dir: '/d', name: 'n', ext: '.e' })", R"("/d/n.e")"},
      {"require('path').posix === require('node:path')", "true"},
      {"[require('path').sep, require('path').delimiter, require('path').isAbsolute('C:/x')]",
       R"(["/",":",true])"},
      {"__filename === require('path').join(__dirname, 'probe.cjs')", "true"},
      {"require.resolve('./probe')", "\"" + root + "/probe.cjs\""},
      {"typeof process + typeof setTimeout + typeof require.cache",
       R"("undefinedundefinedobject")"},
      {"console.log('x') === undefined && console.error('y') === undefined", "true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(value_of(repo, c.expression), c.want);
  }
}

TEST(SandboxPrelude, UrlFunctions) {
  TempRepo repo;
  const std::string root = repo.root();
  struct Case {
    std::string_view expression;
    std::string want;
  };
  // Relative references resolve only against a file: base. An https: URL can still be parsed for
  // its protocol and host, but using one as the base throws. pathToFileURL first makes the path
  // absolute from the repository root and then percent-encodes it, so 'a b' ends in /a%20b.
  const Case cases[] = {
      {"new URL('./b/../c.js', 'file:///r/a/x.js').href", R"("file:///r/a/c.js")"},
      {"new URL('c', 'file:///r/a/').pathname", R"("/r/a/c")"},
      {"new URL('/abs', { href: 'file:///r/a' }).href", R"("file:///abs")"},
      {"[new URL('https://h.example/p').protocol, new URL('https://h.example/p').host]",
       R"(["https:","h.example"])"},
      {"(() => { try { new URL('x', 'https://h/'); } catch (e) { return e.message; } })()",
       R"("Only file: URLs are available in the configuration sandbox")"},
      {"(() => { try { new URL('rel'); } catch (e) { return e.constructor.name + ': ' + e.message; "
       "} })()",
       R"("TypeError: Invalid URL: rel")"},
      {"require('url').fileURLToPath('file:///a%20b/c')", R"("/a b/c")"},
      {"require('url').fileURLToPath('file:///C:/x')", R"("C:/x")"},
      {"(() => { try { require('url').fileURLToPath('http://x'); } catch (e) { return e.message; } "
       "})()",
       R"("The URL must be of scheme file")"},
      {"require('url').pathToFileURL('a b').href", "\"file://" + root + "/a%20b\""},
      {"JSON.stringify(new URL('file:///q'))", R"("\"file:///q\"")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(value_of(repo, c.expression), c.want);
  }
}

TEST(SandboxPrelude, CommonJsCyclesCachesAndFailures) {
  TempRepo repo;
  // a.cjs and b.cjs require each other. a sets `early` and then loads b, which gets a's unfinished
  // exports and records their keys. `late` is set after b returns, so b sees just ["early"].
  repo.write("a.cjs",
             "exports.early = 1;\nconst b = require('./b.cjs');\nexports.late = 2;\n"
             "module.exports.seenByB = b.sawA;");
  repo.write("b.cjs", "const a = require('./a.cjs');\nexports.sawA = Object.keys(a);");
  // swap.cjs replaces module.exports after partner.cjs has taken the first exports object. The
  // partner keeps { old: true }, while a require made once swap has finished gets { fresh: true }.
  repo.write("swap.cjs",
             "exports.old = true;\nrequire('./partner.cjs');\nmodule.exports = { fresh: true };");
  repo.write("partner.cjs", "module.exports = { kept: require('./swap.cjs') };");
  repo.write("data.json", R"({"n": 1})");
  repo.write("bad.json", "{ nope");
  // The fault is the semicolon, the 19th character of the first line. That is the 1:19 expected in
  // the message below, with both numbers counted from one.
  repo.write("broken.cjs", "module.exports = {;");
  // `before` is set ahead of the throw, so a second require that returns it shows the module was
  // neither dropped nor run again.
  repo.write("throws.cjs", "exports.before = 1; throw new Error('half');");
  EXPECT_EQ(value_of(repo, "require('./a.cjs').seenByB"), R"(["early"])");
  EXPECT_EQ(value_of(repo, "[require('./swap.cjs'), require('./partner.cjs')]"),
            R"([{"fresh":true},{"kept":{"old":true}}])");
  // './data' names no file and is found by adding .json. The identity test passes only if both
  // spellings reach one cache entry, since parsing twice would give two distinct objects.
  EXPECT_EQ(value_of(repo, "require('./data.json') === require('./data')"), "true");
  // The parse failure is expected to arrive as a SyntaxError whose message begins with the
  // resolved path, with the underlying SyntaxError kept as its cause.
  EXPECT_EQ(value_of(repo,
                     "(() => { try { require('./bad.json'); } catch (e) { return [e.name, "
                     "e.message.startsWith(require.resolve('./bad.json') + ': '), "
                     "e.cause instanceof SyntaxError]; } })()"),
            R"(["SyntaxError",true,true])");
  // A module that did not compile leaves the cache and is compiled again on the next require;
  // its message names the place of the fault.
  EXPECT_EQ(value_of(repo,
                     "[1, 2].map(() => { try { require('./broken.cjs'); } catch (e) { "
                     "return e.message.startsWith(require.resolve('./broken.cjs') + ':1:19: '); "
                     "} })"),
            "[true,true]");
  // A module that threw stays cached with what it filled in.
  EXPECT_EQ(value_of(repo,
                     "(() => { try { require('./throws.cjs'); } catch (e) {} "
                     "return require('./throws.cjs'); })()"),
            R"({"before":1})");
  // The comparison runs while the object literal is being built, before the assignment to
  // module.exports takes effect, so `this` is compared with the exports object the module started
  // with.
  EXPECT_EQ(value_of(repo, "this === module.exports"), "true");
}

}  // namespace
}  // namespace aw::config::js
