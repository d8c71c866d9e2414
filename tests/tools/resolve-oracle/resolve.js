// Reads one JSON request on standard input and prints one JSON answer: for each case the path
// that enhanced-resolve gives (or null), and for each TypeScript case the file that the
// TypeScript compiler's module resolution gives with the tsconfig's "paths" (or null), in the
// tsconfig's own moduleResolution when it names one, else Node10.
//
// Request: {"sets": {name: settings}, "cases": [{"set", "from", "request"}],
//           "tsCases": [{"tsconfig", "containingFile", "request"}]}
// settings: {"extensions", "mainFields", "mainFiles", "exportsFields", "conditionNames",
//            "aliasFields", "modules", "alias": [[key, [target or null, ...]]], "symlinks",
//            "tsconfig": absolute path or null}
"use strict";
const fs = require("fs");
const path = require("path");
const here = path.join(__dirname, "node_modules");
const { ResolverFactory, CachedInputFileSystem } = require(path.join(here, "enhanced-resolve"));
const ts = require(path.join(here, "typescript"));

const request = JSON.parse(fs.readFileSync(0, "utf8"));
const fileSystem = new CachedInputFileSystem(fs, 4000);
const resolvers = {};
for (const [name, s] of Object.entries(request.sets)) {
  const alias = s.alias.map(([key, targets]) => {
    const onlyModule = key.endsWith("$");
    const mapped = targets.map((t) => (t === null ? false : t));
    return { name: onlyModule ? key.slice(0, -1) : key, onlyModule,
             alias: mapped.length === 1 ? mapped[0] : mapped };
  });
  const options = {
    fileSystem,
    useSyncFileSystemCalls: true,
    extensions: s.extensions,
    mainFields: s.mainFields,
    mainFiles: s.mainFiles,
    exportsFields: s.exportsFields,
    conditionNames: s.conditionNames,
    aliasFields: s.aliasFields,
    modules: s.modules,
    alias,
    symlinks: s.symlinks,
  };
  if (s.tsconfig) {
    options.tsconfig = { configFile: s.tsconfig, references: "auto" };
  }
  resolvers[name] = ResolverFactory.createResolver(options);
}

const results = request.cases.map((c) => {
  try {
    const r = resolvers[c.set].resolveSync({}, c.from, c.request);
    return typeof r === "string" ? r : null;
  } catch (e) {
    return null;
  }
});

const parsedConfigs = {};
const tsResults = (request.tsCases || []).map((c) => {
  let parsed = parsedConfigs[c.tsconfig];
  if (!parsed) {
    const read = ts.readConfigFile(c.tsconfig, ts.sys.readFile);
    parsed = ts.parseJsonConfigFileContent(read.config, ts.sys, path.dirname(c.tsconfig));
    // Node10 unless the tsconfig names a resolution of its own (bundler for exports maps).
    if (parsed.options.moduleResolution === undefined) {
      parsed.options.moduleResolution = ts.ModuleResolutionKind.Node10;
    }
    parsed.options.allowJs = true;
    parsedConfigs[c.tsconfig] = parsed;
  }
  const r = ts.resolveModuleName(c.request, c.containingFile, parsed.options, ts.sys);
  return r.resolvedModule ? r.resolvedModule.resolvedFileName : null;
});

process.stdout.write(JSON.stringify({ results, tsResults }) + "\n");
