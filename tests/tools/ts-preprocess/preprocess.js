// Reads file paths (one a line) on standard input and prints, for each, one JSON line with the
// module names that the TypeScript compiler's preProcessFile reports as imported.
"use strict";
const fs = require("fs");
const path = require("path");
const ts = require(path.join(__dirname, "node_modules", "typescript"));

const files = fs.readFileSync(0, "utf8").split("\n").filter((l) => l.length > 0);
const out = [];
for (const file of files) {
  const text = fs.readFileSync(file, "utf8");
  const info = ts.preProcessFile(text, true, true);
  out.push(JSON.stringify({ file, imports: info.importedFiles.map((f) => f.fileName) }));
}
process.stdout.write(out.join("\n") + "\n");
