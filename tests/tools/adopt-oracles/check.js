// Reads adopt's generated files the way their consumers do. Usage:
//   node check.js workflow FILE...   each file valid for the GitHub Actions workflow schema
//   node check.js table FILE         one line per Markdown table row: its cells joined by TAB
'use strict';
const fs = require('fs');
const [mode, ...files] = process.argv.slice(2);
if (mode === 'workflow') {
  const { validateWorkflow } = require('@action-validator/core');
  let bad = 0;
  for (const file of files) {
    const state = validateWorkflow(fs.readFileSync(file, 'utf8'));
    if (state.errors.length > 0) {
      bad++;
      console.log(`${file}: ${JSON.stringify(state.errors)}`);
    }
  }
  process.exit(bad ? 1 : 0);
} else if (mode === 'table') {
  const md = require('markdown-it')();
  const tokens = md.parse(fs.readFileSync(files[0], 'utf8'), {});
  let row = null;
  let cell = null;
  for (const t of tokens) {
    if (t.type === 'tr_open') row = [];
    else if (t.type === 'th_open' || t.type === 'td_open') cell = '';
    else if (t.type === 'inline' && cell !== null) {
      cell += t.children.map((c) => c.content).join('');
    } else if (t.type === 'th_close' || t.type === 'td_close') { row.push(cell); cell = null; }
    else if (t.type === 'tr_close') console.log(row.join('\t'));
  }
} else {
  console.error('usage: check.js workflow FILE... | table FILE');
  process.exit(2);
}
