// The peer of the resolution benchmark: reads {"settings": ..., "cases": [[folder, specifier]]}
// on standard input, resolves every case with enhanced-resolve (synchronous calls, its cached
// file system), `rounds` times over one resolver, and prints the milliseconds of each round.
"use strict";
const fs = require("fs");
const path = require("path");
const { ResolverFactory, CachedInputFileSystem } = require(
  path.join(__dirname, "node_modules", "enhanced-resolve"));

const request = JSON.parse(fs.readFileSync(0, "utf8"));
const s = request.settings;
const options = {
  fileSystem: new CachedInputFileSystem(fs, 60000),
  useSyncFileSystemCalls: true,
  extensions: s.extensions,
  mainFields: s.mainFields,
  mainFiles: s.mainFiles,
  modules: s.modules,
  symlinks: s.symlinks,
};
if (s.tsconfig) options.tsconfig = { configFile: s.tsconfig, references: "auto" };
const resolver = ResolverFactory.createResolver(options);
const rounds = [];
let resolved = 0;
for (let r = 0; r < (request.rounds || 2); r++) {
  const start = process.hrtime.bigint();
  resolved = 0;
  for (const [from, spec] of request.cases) {
    try {
      if (resolver.resolveSync({}, from, spec)) resolved++;
    } catch (e) {}
  }
  rounds.push(Number(process.hrtime.bigint() - start) / 1e6);
}
process.stdout.write(JSON.stringify({ rounds, resolved }) + "\n");
