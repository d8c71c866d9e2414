// Runs the shared pattern cases through JavaScript's own RegExp: for each case, whether the
// pattern matches the subject and the capture list (the whole match, then each group that took
// part). Prints one JSON array, in case order.
"use strict";
const fs = require("fs");
const cases = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const out = cases.map(({ pattern, subject }) => {
  let re;
  try {
    re = new RegExp(pattern);
  } catch (e) {
    return { error: String(e.message) };
  }
  const m = re.exec(subject);
  if (m === null) return { match: false, captures: [] };
  return { match: true, captures: m.filter((x) => x !== undefined) };
});
process.stdout.write(JSON.stringify(out));
