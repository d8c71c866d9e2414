// A stand-in for voduvovuru-zarevad in the tests of the sidecar route: called as
//   node stand-in.js --config <file> --output-type json -- <file>...
// it prints a cruise result whose modules are the named CoffeeScript files and every
// CoffeeScript file they require (lines of the form `require './name.coffee'`), each with one
// dependency per require, and a module for one JavaScript file that the route must ignore.
'use strict';
const fs = require('fs');
const path = require('path');

const args = process.argv.slice(2);
const config = JSON.parse(fs.readFileSync(args[args.indexOf('--config') + 1], 'utf8'));
if (typeof config !== 'object' || config === null) {
  process.stderr.write('bad configuration\n');
  process.exit(2);
}
const files = args.slice(args.indexOf('--') + 1).map((f) => f.replace(/^\.\//, ''));
const seen = new Map();
const todo = [...files];
while (todo.length > 0) {
  const source = todo.pop();
  if (seen.has(source)) continue;
  const text = fs.readFileSync(source, 'utf8');
  const dependencies = [];
  for (const m of text.matchAll(/require\s+'([^']+)'/g)) {
    const resolved = path.posix.normalize(path.posix.join(path.posix.dirname(source), m[1]));
    dependencies.push({
      module: m[1], resolved, coreModule: false, dependencyTypes: ['local', 'require'],
      followable: true, dynamic: false, exoticallyRequired: false, couldNotResolve: false,
      circular: false, moduleSystem: 'cjs', valid: true,
    });
    todo.push(resolved);
  }
  seen.set(source, { source, dependencies, valid: true });
}
const modules = [...seen.values(), { source: 'ignored.js', dependencies: [], valid: true }];
process.stdout.write(JSON.stringify({ modules, summary: { violations: [] } }) + '\n');
