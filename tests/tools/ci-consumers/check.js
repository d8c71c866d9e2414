// Reads junit, trx and sarif files the way their consumers do and prints "ok" or the faults:
//   node check.js junit FILE   test-results-parser's junit reader agrees with the file's counts
//   node check.js trx FILE     the TRX structure holds and the mstest reader resolves every test
//   node check.js sarif FILE LOG   no error-level result in the multitool's log of FILE, and
//                                  rules[ruleIndex].id == ruleId for every result of FILE
//   node check.js markdown FILE RULES VIOLATIONS   marked's GFM reading of the report has one
//                                  row per violated rule (RULES, a JSON list of names) and one
//                                  per violation (VIOLATIONS, a count)
'use strict';
const fs = require('fs');
const { parse } = require('test-results-parser');

const [kind, file, log] = process.argv.slice(2);
const text = fs.readFileSync(file, 'utf8');
const faults = [];
const fault = (m) => faults.push(m);
const attr = (tag, name) => {
  const m = new RegExp(`<${tag}\\b[^>]*\\s${name}="([^"]*)"`).exec(text);
  return m ? m[1] : undefined;
};
const unescape = (s) =>
  s.replace(/&#(\d+);/g, (_, n) => String.fromCharCode(Number(n)))
    .replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"')
    .replace(/&apos;/g, "'").replace(/&amp;/g, '&');

if (kind === 'junit') {
  const r = parse({ type: 'junit', files: [file] });
  const tests = Number(attr('testsuite', 'tests'));
  if (r.total !== tests) fault(`total ${r.total}, file says ${tests}`);
  if (r.failed !== Number(attr('testsuite', 'failures'))) fault(`failed ${r.failed}`);
  if (r.errors !== Number(attr('testsuite', 'errors'))) fault(`errors ${r.errors}`);
  const names = [...text.matchAll(/<testcase name="([^"]*)"[^>]*?(\/?)>/g)];
  const cases = r.suites.flatMap((s) => s.cases);
  names.forEach((m, i) => {
    const c = cases[i];
    if (!c) return fault(`case ${i} missing`);
    if (c.name !== unescape(m[1])) fault(`case ${i} named ${c.name}, file ${m[1]}`);
    const rest = text.slice(m.index, text.indexOf(m[2] ? '/>' : '</testcase>', m.index));
    const failing = rest.includes('<failure') || rest.includes('<error');
    if ((c.status === 'FAIL') !== failing) fault(`case ${c.name} status ${c.status}`);
  });
} else if (kind === 'trx') {
  const ns = 'http://microsoft.com/schemas/VisualStudio/TeamTest/2010';
  if (attr('TestRun', 'xmlns') !== ns) fault('namespace');
  const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
  const ids = [...text.matchAll(/\b(?:id|testId|executionId|testListId)="([^"]*)"/g)].map((m) => m[1]);
  for (const id of ids) {
    if (!uuid.test(id) && !['8c84fa94-04c1-424b-9868-57a2d4851a1d',
      '19431567-8539-422a-85d7-44ee4e166bda'].includes(id)) fault(`id ${id}`);
  }
  const defined = [...text.matchAll(/<UnitTest name="[^"]*" storage="archwarden" id="([^"]*)">\s*<Execution id="([^"]*)"/g)];
  const results = [...text.matchAll(/<UnitTestResult executionId="([^"]*)" testId="([^"]*)"[^>]*outcome="([^"]*)"/g)];
  const entries = [...text.matchAll(/<TestEntry testId="([^"]*)" executionId="([^"]*)"/g)];
  const defs = new Map(defined.map((m) => [m[1], m[2]]));
  if (defs.size !== defined.length) fault('a test id is defined twice');
  const entered = new Set();
  for (const [, test, exec] of entries) {
    if (defs.get(test) !== exec) fault(`entry ${test} not paired with its execution`);
    if (entered.has(test)) fault(`test ${test} entered twice`);
    entered.add(test);
  }
  if (entered.size !== defs.size) fault('a defined test has no entry');
  const outcomes = { Passed: 0, Failed: 0, Error: 0 };
  for (const [, exec, test, outcome] of results) {
    if (defs.get(test) !== exec) fault(`result ${test} not paired with its execution`);
    outcomes[outcome] += 1;
  }
  const counters = (n) => Number(attr('Counters', n));
  if (counters('total') !== results.length || counters('passed') !== outcomes.Passed ||
      counters('failed') !== outcomes.Failed || counters('error') !== outcomes.Error) {
    fault('counters differ from the outcomes');
  }
  const r = parse({ type: 'mstest', files: [file] });
  if (r.total !== results.length) fault(`mstest total ${r.total}`);
  const families = [...text.matchAll(/className="archwarden\.([^"]*)" name="([^"]*)"/g)]
    .map((m) => `archwarden.${unescape(m[1])}.${unescape(m[2])}`).sort();
  const read = r.suites.flatMap((s) => s.cases.map((c) => c.name)).sort();
  if (JSON.stringify(families) !== JSON.stringify(read)) fault('mstest names differ');
} else if (kind === 'sarif') {
  const doc = JSON.parse(text);
  const run = doc.runs[0];
  for (const [i, r] of (run.results || []).entries()) {
    const rule = run.tool.driver.rules[r.ruleIndex];
    if (!rule || rule.id !== r.ruleId) fault(`results[${i}]: ruleIndex does not name ruleId`);
  }
  const out = JSON.parse(fs.readFileSync(log, 'utf8'));
  for (const r of out.runs.flatMap((x) => x.results || [])) {
    if (r.level === 'error') fault(`${r.ruleId}: ${JSON.stringify(r.message)}`);
  }
  if (out.runs.flatMap((x) => x.invocations || []).some((v) => v.executionSuccessful === false)) {
    fault('the validator did not run to its end');
  }
} else if (kind === 'markdown') {
  const { marked } = require('marked');
  const rules = JSON.parse(log);
  const violations = Number(process.argv[5]);
  const tables = marked.lexer(text, { gfm: true }).filter((t) => t.type === 'table');
  const header = (t) => t.header.map((c) => c.text).join('|');
  const summary = tables.find((t) => header(t).startsWith('rule|'));
  const details = tables.find((t) => header(t).startsWith('violated rule|'));
  if (!summary) fault('no rules table');
  if (!details) fault('no violations table');
  if (summary) {
    if (summary.rows.length !== rules.length) {
      fault(`${summary.rows.length} rule rows, want ${rules.length}: ` +
        JSON.stringify(summary.rows.map((r) => r.map((c) => c.text))));
    }
    const named = summary.rows.map((r, i) => {
      if (r.length !== 4) fault(`rule row ${i} has ${r.length} cells`);
      if (r.some((c) => c.text === 'undefined')) fault(`rule row ${i} shows "undefined"`);
      return rules.find((name) => r[0].text.includes(name));
    });
    for (const name of rules) {
      if (named.filter((n) => n === name).length !== 1) fault(`rule ${name} is not in one row`);
    }
  }
  if (details) {
    if (details.rows.length !== violations) {
      fault(`${details.rows.length} violation rows, want ${violations}`);
    }
    details.rows.forEach((r, i) => {
      if (r.length !== 3) fault(`violation row ${i} has ${r.length} cells`);
    });
  }
} else {
  fault(`unknown kind ${kind}`);
}

if (faults.length) {
  console.log(`${file}: ${faults.join('; ')}`);
  process.exit(1);
}
console.log('ok');
