// Compares the module-to-module edges of `archwarden cruise -T json` with those madge reports
// for the same tree, and explains every difference with a line of the reasons file; an edge that
// no line explains, and a line that explains no edge, fail the check.
//
// Usage: node madge_agreement.js <reasons file> <tree>=<archwarden json>,<madge json> ...
//
// Reasons file grammar (one reason a line; `#` starts a comment line):
//   line      = side " " tree " " condition { " " condition } " -- " reason
//   side      = "archwarden" | "madge"      (the edge is only in that tool's result)
//   tree      = a tree name | "*"
//   condition = "type=" dependency-type     (archwarden's dependency carries the type)
//             | "unresolved"                 (archwarden could not resolve the specifier)
//             | "from=" regex | "to=" regex  (the edge's end points; `to` is the resolved name)
// Conditions of kind `type` and `unresolved` only match archwarden's own edges.
'use strict';
const fs = require('fs');

function readReasons(file) {
  const reasons = [];
  fs.readFileSync(file, 'utf8').split('\n').forEach((line, i) => {
    if (line.trim() === '' || line.startsWith('#')) {
      return;
    }
    const cut = line.indexOf(' -- ');
    if (cut < 0) {
      throw new Error(`${file}:${i + 1}: a reason needs " -- " and its text`);
    }
    const [side, tree, ...conds] = line.slice(0, cut).trim().split(/\s+/);
    if (side !== 'archwarden' && side !== 'madge') {
      throw new Error(`${file}:${i + 1}: side must be archwarden or madge, not ${side}`);
    }
    const tests = conds.map((c) => {
      if (c === 'unresolved') {
        return (e) => e.dep !== undefined && e.dep.couldNotResolve;
      }
      const eq = c.indexOf('=');
      const key = c.slice(0, eq);
      const value = c.slice(eq + 1);
      if (key === 'type') {
        return (e) => e.dep !== undefined && e.dep.dependencyTypes.includes(value);
      }
      if (key === 'from' || key === 'to') {
        const re = new RegExp(value);
        return (e) => re.test(e[key]);
      }
      throw new Error(`${file}:${i + 1}: unknown condition ${c}`);
    });
    reasons.push({ where: `${file}:${i + 1}`, side, tree, tests, text: line.slice(cut + 4), used: 0 });
  });
  return reasons;
}

// Every edge of a cruise result: from a module to each of its dependencies' resolved names.
function archwardenEdges(file) {
  const result = JSON.parse(fs.readFileSync(file, 'utf8'));
  const edges = new Map();
  for (const m of result.modules) {
    for (const dep of m.dependencies) {
      edges.set(`${m.source}\t${dep.resolved}`, { from: m.source, to: dep.resolved, dep });
    }
  }
  return edges;
}

function madgeEdges(file) {
  const tree = JSON.parse(fs.readFileSync(file, 'utf8'));
  const edges = new Map();
  for (const [from, tos] of Object.entries(tree)) {
    for (const to of tos) {
      edges.set(`${from}\t${to}`, { from, to });
    }
  }
  return edges;
}

function main() {
  const [reasonsFile, ...pairs] = process.argv.slice(2);
  const reasons = readReasons(reasonsFile);
  let unexplained = 0;
  for (const pair of pairs) {
    const [tree, files] = pair.split('=');
    const [awFile, madgeFile] = files.split(',');
    const aw = archwardenEdges(awFile);
    const madge = madgeEdges(madgeFile);
    let same = 0;
    const counts = new Map();
    const judge = (side, edge) => {
      const reason = reasons.find(
        (r) => r.side === side && (r.tree === '*' || r.tree === tree) && r.tests.every((t) => t(edge)),
      );
      if (reason === undefined) {
        unexplained += 1;
        console.log(`unexplained, only in ${side} (${tree}): ${edge.from} -> ${edge.to}` +
                    (edge.dep ? ` [${edge.dep.dependencyTypes.join(', ')}] '${edge.dep.module}'` : ''));
        return;
      }
      reason.used += 1;
      counts.set(reason, (counts.get(reason) || 0) + 1);
    };
    for (const [key, edge] of aw) {
      if (madge.has(key)) {
        same += 1;
      } else {
        judge('archwarden', edge);
      }
    }
    for (const [key, edge] of madge) {
      if (!aw.has(key)) {
        judge('madge', edge);
      }
    }
    console.log(`${tree}: ${same} edges in both, ${aw.size - same} only in archwarden, ` +
                `${madge.size - same} only in madge`);
    for (const [reason, n] of counts) {
      console.log(`  ${n} × ${reason.side} only: ${reason.text}`);
    }
  }
  const stale = reasons.filter((r) => r.used === 0);
  for (const r of stale) {
    console.log(`${r.where}: explains no difference; remove it`);
  }
  if (unexplained > 0 || stale.length > 0) {
    console.log(`FAIL: ${unexplained} differences without a reason, ${stale.length} unused reasons`);
    process.exit(1);
  }
}

main();
