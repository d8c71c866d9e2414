#!/usr/bin/env bash
# The query edges and the rules that mention a file, computed a second time by node with
# JavaScript's RegExp on the cruised graphs of published package trees (real_trees.sh), and
# compared with what `query` and `impact` answer from the same graph.
. "$(dirname "$0")/e2e_common.sh"
here=$(cd "$(dirname "$0")" && pwd)
source "$here/real_trees.sh"
real_tree_check_installed || exit 1
command -v node >/dev/null || { echo "FAIL: node is missing" >&2; exit 1; }

# "from => to" pairs (an empty side is no pattern): plain prefixes, captures carried into the target, alternations, a group
# that is not a capture, anchors at the end and a target with a character class.
pairs=$work/pairs
cat >"$pairs" <<'PAIRS'
^src/ => ^src/
^src/internal/([^/]+)/ => ^src/internal/$1/
^(src|dist)/ => ^node_modules/
^dist/(cjs|esm)/ => ^dist/$1/internal/
^([^/]+)/([^/]+)/ => ^$1/$2/
(?:^|/)index\.(js|ts)$ => \.$1$
 => ^node_modules/
^lib/ => [.]js$
^(?:src|lib)/([a-z]+) => ^lib/$1
^([a-z]) => ^$1[a-z]*/(x|y)?
^src/ => 
PAIRS

export AW_EDGE_TALLY=$work/tally
for tree in rxjs date-fns zod express; do
  : >"$AW_EDGE_TALLY"
  dir=$work/$tree
  real_tree "$tree" "$dir"
  (cd "$dir" && "$bin" cruise --config "$real_tree_configs/$tree.yaml" "${roots[@]}" -T json \
    -f graph.json </dev/null >/dev/null 2>&1)
  [ -s "$dir/graph.json" ] || { fail "$tree does not cruise"; continue; }

  # --- query: every pair, ours against JavaScript's.
  while IFS= read -r pair; do
    from=${pair%% => *}; to=${pair#* => }; [ "$pair" = "${pair# => }" ] || from=""
    (cd "$dir" && "$bin" query --json --graph graph.json --from "$from" --to "$to") \
      >"$out" 2>"$err" || { fail "$tree: query $from $to: $(cat "$err")"; continue; }
    node - "$dir/graph.json" "$from" "$to" "$out" <<'JS' || fail "$tree: query --from '$from' --to '$to' differs"
const fs = require("fs");
const [graph, from, to, ours] = process.argv.slice(2);
const doc = JSON.parse(fs.readFileSync(graph, "utf8"));
const escape = (s) => s.replace(/[.*+?^${}()|[\]\\\/-]/g, "\\$&");
const fromRe = from === "" ? null : new RegExp(from);
const edges = [];
for (const m of doc.modules) {
  const match = fromRe ? fromRe.exec(m.source) : [m.source];
  if (!match) continue;
  const target = to.replace(/\$(\d)/g, (all, n) =>
    Number(n) < match.length && match[Number(n)] !== undefined ? escape(match[Number(n)]) : all);
  const toRe = to === "" ? null : new RegExp(target);
  for (const d of m.dependencies) {
    if (!toRe || toRe.test(d.resolved)) edges.push([m.source, d.resolved]);
  }
}
const got = JSON.parse(fs.readFileSync(ours, "utf8")).edges.map((e) => [e.from, e.to]);
const a = JSON.stringify(edges), b = JSON.stringify(got);
if (a !== b) {
  console.error(`JavaScript: ${edges.length} edges, archwarden: ${got.length}`);
  for (let i = 0; i < Math.max(edges.length, got.length); i++) {
    if (JSON.stringify(edges[i]) !== JSON.stringify(got[i])) {
      console.error(`first difference at ${i}: ${JSON.stringify(edges[i])} / ${JSON.stringify(got[i])}`);
      break;
    }
  }
  process.exit(1);
}
fs.appendFileSync(process.env.AW_EDGE_TALLY, `${edges.length}\n`);
JS
  done <"$pairs"

  # --- impact: the rules that mention sample files (spread over the graph, and one that is
  # not in it), from the rule records `rules --json` prints.
  (cd "$dir" && "$bin" rules --json --graph graph.json --config "$real_tree_configs/$tree.yaml") \
    >"$work/rules.json" 2>"$err" || { fail "$tree: rules: $(cat "$err")"; continue; }
  samples=$(node -e '
    const d = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    const n = d.modules.length, picks = new Set();
    for (let i = 0; i < 6; i++) picks.add(d.modules[Math.floor((i * n) / 6)].source);
    picks.add("src/not-yet-written.ts");
    console.log([...picks].join("\n"));' "$dir/graph.json")
  while read -r file; do
    (cd "$dir" && "$bin" impact --json --graph graph.json --config "$real_tree_configs/$tree.yaml" \
      "$file") >"$out" 2>"$err" || { fail "$tree: impact $file: $(cat "$err")"; continue; }
    node - "$work/rules.json" "$file" "$out" <<'JS' || fail "$tree: impact $file differs"
const fs = require("fs");
const [rulesFile, file, ours] = process.argv.slice(2);
const records = JSON.parse(fs.readFileSync(rulesFile, "utf8")).rules;
const joined = (p) => (p === undefined ? "" : Array.isArray(p) ? p.join("|") : p);
const mentions = (side, absentCounts) => {
  const path = joined(side.path), not = joined(side.pathNot);
  if (path !== "") { if (!new RegExp(path).test(file)) return false; }
  else if (!absentCounts) return false;
  return !(not !== "" && new RegExp(not).test(file));
};
const want = [];
records.forEach((r, i) => {
  const from = mentions(r.module ?? r.from, true), to = mentions(r.to, false);
  if (!from && !to) return;
  // The records name allowed entries allowed[n]; impact names them as written.
  want.push(`${r.family === "allowed" ? "*" : r.name}: ${from && to ? "from and to" : from ? "from" : "to"}`);
});
const report = JSON.parse(fs.readFileSync(ours, "utf8"));
const got = report.rules.map((m, i) => `${want[i]?.startsWith("*") ? "*" : m.name}: ${m.side}`);
const a = JSON.stringify(want), b = JSON.stringify(got);
fs.appendFileSync(process.env.AW_EDGE_TALLY, `${want.length}\n`);
if (report.file !== file || a !== b) {
  console.error(`JavaScript: ${a}\narchwarden: ${b}`);
  process.exit(1);
}
JS
  done <<<"$samples"
  # A tree cruised whole answers the same from its warm graph as from its saved result.
  if [ "${roots[*]}" = . ]; then
    file=$(head -1 <<<"$samples")
    (cd "$dir" && "$bin" impact --json --depth 2 --config "$real_tree_configs/$tree.yaml" "$file") \
      >"$work/warm.json" 2>"$err" || fail "$tree: impact from the warm graph: $(cat "$err")"
    (cd "$dir" && "$bin" impact --json --depth 2 --graph graph.json \
      --config "$real_tree_configs/$tree.yaml" "$file") >"$work/saved.json" 2>"$err"
    cmp -s "$work/warm.json" "$work/saved.json" || fail "$tree: impact differs between the warm graph and the saved result"
    # A reader of no code layer keeps the light index alone.
    wait_for_keeping "$dir"
    compgen -G "$dir/.graph/cache/*/graph.json" >/dev/null ||
      compgen -G "$dir/.graph/cache/*/light-index.json" >/dev/null || fail "$tree: no warm graph was kept"
    # can-import answers yes or no from the same warm graph for an edge the graph has.
    edge=$(node -e '
      const d = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
      const m = d.modules.find((x) => x.dependencies.length > 0);
      console.log(m.source + " " + m.dependencies[0].resolved);' "$dir/graph.json")
    # shellcheck disable=SC2086
    (cd "$dir" && "$bin" can-import --config "$real_tree_configs/$tree.yaml" $edge) >"$out" 2>"$err"
    code=$?
    { [ "$code" -le 1 ] && grep -qE '^(yes|no)$' "$out"; } ||
      fail "$tree: can-import $edge from the warm graph: exit $code, $(cat "$out" "$err")"
  fi
  echo "$tree: edges per pair, then mentions per file: $(paste -sd" " "$AW_EDGE_TALLY")"
  # Neither comparison may pass by being empty.
  [ "$(sort -n "$AW_EDGE_TALLY" | tail -1)" -gt 0 ] 2>/dev/null || fail "$tree: nothing was compared"
  [ "$(grep -cv '^0$' "$AW_EDGE_TALLY")" -ge 4 ] || fail "$tree: too few non-empty comparisons"
  rm -rf "$dir"
done
[ "$fails" = 0 ] || { echo "$fails failure(s)" >&2; exit 1; }
echo "query and impact agree with JavaScript's RegExp on every tree"
