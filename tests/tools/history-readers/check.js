// Test-only reader of the history and documentation commands' documents. Each mode reads one
// document with markdown-it (CommonMark with GFM tables) and checks its shape against what the
// caller says it must hold; it prints one line per fault and exits 1 when there is any.
//
//   node check.js agents FILE RULES.json BASE      the AGENTS.md section
//   node check.js skill FILE RULES.json BASE       the skill's Markdown body (front matter cut)
//   node check.js contributing FILE RULES.json BASE
//   node check.js reference FILE
//   node check.js changelog FILE EDGES.json        EDGES: [[from, to], ...] of the edges table
//   node check.js record FILE TITLE N
//   node check.js semver VERSIONS...               prints the semver order, one a line
//
// RULES.json is `archwarden decisions --json`; BASE is the folder links start from.
'use strict';
const fs = require('fs');
const path = require('path');
const MarkdownIt = require('markdown-it');
const semver = require('semver');

const md = new MarkdownIt({ html: true });
const faults = [];
const fault = (text) => faults.push(text);

function tokensOf(file) {
  return md.parse(fs.readFileSync(file, 'utf8'), {});
}

// The rules of the catalogue, once each, in catalogue order, from the decisions listing.
function catalogueRules(file) {
  const rows = JSON.parse(fs.readFileSync(file, 'utf8')).decisions;
  const names = [];
  let last = null;
  for (const row of rows) {
    const key = row.rule + '\u0000' + row.family;
    if (row.token === null || key !== last) {
      names.push({ name: row.rule, family: row.family });
    }
    last = key;
  }
  return names;
}

// The list items of the document, each as its inline children.
function listItems(tokens) {
  const items = [];
  for (let i = 0; i < tokens.length; i++) {
    if (tokens[i].type === 'list_item_open') {
      const inline = tokens.slice(i).find((t) => t.type === 'inline');
      items.push(inline);
    }
  }
  return items;
}

function tableRows(tokens) {
  const tables = [];
  let rows = null;
  let row = null;
  for (const t of tokens) {
    if (t.type === 'table_open') rows = [];
    else if (t.type === 'tr_open') row = [];
    else if (t.type === 'inline' && row) row.push(t);
    else if (t.type === 'tr_close') { rows.push(row); row = null; }
    else if (t.type === 'table_close') { tables.push(rows); rows = null; }
  }
  return tables;
}

function plainText(inline) {
  return inline.children.map((c) => (c.type === 'softbreak' ? '\n' : c.content)).join('');
}

function checkLinks(inline, base, where) {
  if (plainText(inline).includes('](')) fault(`${where}: a link is read as text`);
  for (const c of inline.children) {
    if (c.type === 'link_open') {
      const href = c.attrGet('href');
      const target = path.resolve(base, decodeURIComponent(href));
      if (!fs.existsSync(target)) fault(`${where}: the link ${href} names no file (${target})`);
    }
  }
}

function checkMarkers(tokens, format) {
  const html = tokens.filter((t) => t.type === 'html_block').map((t) => t.content.trim());
  const want = [`<!-- archwarden:${format}:begin -->`, `<!-- archwarden:${format}:end -->`];
  if (JSON.stringify(html) !== JSON.stringify(want)) fault(`markers read as ${JSON.stringify(html)}`);
  if (tokens[0].type !== 'html_block') fault('the begin marker is not the first block');
  if (tokens[tokens.length - 1].type !== 'html_block') fault('the end marker is not the last block');
}

function checkRuleItems(items, rules, base) {
  if (items.length !== rules.length) {
    fault(`${items.length} list items for ${rules.length} rules`);
  }
  const seen = items.map((inline) => {
    const strong = inline.children.findIndex((c) => c.type === 'strong_open');
    return strong < 0 ? null : inline.children[strong + 1].content;
  });
  const want = rules.map((r) => r.name).sort();
  if (JSON.stringify(seen.slice().sort()) !== JSON.stringify(want)) {
    fault(`rule items ${JSON.stringify(seen)} are not the rules ${JSON.stringify(want)}`);
  }
  items.forEach((inline, i) => {
    if (plainText(inline).includes('\n')) fault(`item ${i} spans lines`);
    checkLinks(inline, base, `item ${i}`);
  });
}

const [mode, file, ...rest] = process.argv.slice(2);
if (mode === 'agents' || mode === 'skill') {
  const tokens = tokensOf(file);
  const rules = catalogueRules(rest[0]);
  if (mode === 'agents') checkMarkers(tokens, 'agents-md');
  // The rule lines are the list items after the "The rules" heading (all of them in AGENTS.md).
  let start = 0;
  if (mode === 'skill') {
    start = tokens.findIndex((t, i) => t.type === 'inline' && t.content === 'The rules' &&
                                        tokens[i - 1].tag === 'h2');
    const end = tokens.findIndex((t, i) => i > start && t.type === 'inline' &&
                                            t.content === 'MCP tools');
    const tools = tableRows(tokens.slice(end));
    if (tools.length !== 1 || tools[0].length !== 9) fault('the MCP table is not 8 rows and a head');
    checkRuleItems(listItems(tokens.slice(start, end)), rules, rest[1]);
  } else {
    checkRuleItems(listItems(tokens), rules, rest[1]);
  }
} else if (mode === 'contributing') {
  const tokens = tokensOf(file);
  checkMarkers(tokens, 'contributing');
  const rules = catalogueRules(rest[0]);
  const tables = tableRows(tokens);
  if (tables.length !== 1) fault(`${tables.length} tables`);
  const rows = tables[0].slice(1);
  if (rows.length !== rules.length) fault(`${rows.length} rows for ${rules.length} rules`);
  rows.forEach((row, i) => {
    if (row.length !== 4) fault(`row ${i} has ${row.length} cells`);
    const code = row[0].children.find((c) => c.type === 'code_inline');
    if (!code || code.content !== rules[i].name) {
      fault(`row ${i} names ${code && code.content}, not ${rules[i].name}`);
    }
    checkLinks(row[3], rest[1], `row ${i}`);
  });
} else if (mode === 'reference') {
  const tables = tableRows(tokensOf(file));
  if (tables.length !== 1) fault(`${tables.length} tables`);
  const rows = tables[0];
  if (rows.length !== 78) fault(`${rows.length - 1} rows, not 77`);
  rows.forEach((row, i) => { if (row.length !== 9) fault(`row ${i} has ${row.length} cells`); });
} else if (mode === 'changelog') {
  const tables = tableRows(tokensOf(file));
  const counts = tables[0];
  if (counts.length !== 6 || counts.some((r) => r.length !== 4)) fault('the counts table is not 5 rows of 4');
  const edges = JSON.parse(fs.readFileSync(rest[0], 'utf8'));
  const table = tables[1];
  const rows = table ? table.slice(1) : [];
  if (rows.length !== edges.length) fault(`${rows.length} edge rows for ${edges.length} edges`);
  rows.forEach((row, i) => {
    if (row.length !== 3) fault(`edge row ${i} has ${row.length} cells`);
    const code = (cell) => (cell.children.find((c) => c.type === 'code_inline') || {}).content;
    // A line break in a path is written as a blank.
    const want = edges[i].map((p) => p.replace(/\n/g, ' '));
    if (code(row[0]) !== want[0] || code(row[1]) !== want[1]) {
      fault(`edge row ${i} reads ${code(row[0])} -> ${code(row[1])}, not ${want[0]} -> ${want[1]}`);
    }
  });
} else if (mode === 'record') {
  const tokens = tokensOf(file);
  const headings = tokens.filter((t, i) => i > 0 && tokens[i - 1].type === 'heading_open');
  const want = [`ADR-${rest[1]}: ${rest[0]}`, 'Context', 'Decision', 'Consequences',
    'Alternatives considered'];
  if (JSON.stringify(headings.map((h) => h.content)) !== JSON.stringify(want)) {
    fault(`headings ${JSON.stringify(headings.map((h) => h.content))}`);
  }
  const items = listItems(tokens);
  if (items.length !== 5) fault(`${items.length} list items, not 5`);
} else if (mode === 'semver') {
  const versions = [file, ...rest];
  console.log(versions.slice().sort(semver.compare).join('\n'));
} else {
  fault(`unknown mode ${mode}`);
}
for (const f of faults) console.log(`${mode}: ${f}`);
process.exit(faults.length ? 1 : 0);
