// Reads a JSON array of TypeScript sources on standard input and prints, for each, the module
// names that the compiled JavaScript requires: the source is compiled alone with
// transpileModule (module commonjs), and the output's imports are those that preProcessFile
// reports.
"use strict";
const fs = require("fs");
const path = require("path");
const ts = require(path.join(__dirname, "node_modules", "typescript"));

const sources = JSON.parse(fs.readFileSync(0, "utf8"));
const out = sources.map((text) => {
  const js = ts.transpileModule(text, {
    compilerOptions: { module: ts.ModuleKind.CommonJS, target: ts.ScriptTarget.ES2020 },
    fileName: "a.ts",
  }).outputText;
  return ts.preProcessFile(js, true, true).importedFiles.map((f) => f.fileName);
});
process.stdout.write(JSON.stringify(out) + "\n");
