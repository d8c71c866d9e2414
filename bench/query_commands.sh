#!/usr/bin/env bash
# Times the query commands as whole processes with hyperfine on a generated TypeScript monorepo
# (bench/gen_monorepo.py) with typical rules and two ratchets, the warm graph and
# .graph/cruise.json primed, and beside each command its floor measured in the same run:
#
#   can-import   reading and parsing the warm graph's light form (query_floors light), and the
#                anchor for reading: simdjson On-Demand walking the same file, touching the same
#                keys (simdjson_anchor, built when libsimdjson-dev is installed)
#   impact       the warm graph read whole and evaluated once (query_floors evaluate ... 1)
#   place        the warm graph read whole and evaluated once per candidate folder, plus once
#                (the floor of the first measure of each kind of folder, with --imports or
#                --imported-by)
#   count, query the saved result read whole (query_floors full)
#   rules, explain, summary   the saved result read whole and evaluated once
#
# Peak memory of each command comes from /usr/bin/time -v. Not part of the test run; the
# machine may be shared, so figures are noisy: compare a command with its floor of the same run.
#
# Needs hyperfine and time (apt-get install -y hyperfine time libsimdjson-dev), python3, and the
# bench build (scripts/build bench query_floors simdjson_anchor archwarden).
# Usage: bench/query_commands.sh
# Environment: FILES (default 50000), RUNS (default 5), PLACE_RUNS (default 1), AW_BENCH_DIR
# (default $TMPDIR/aw-query-bench), AW_BIN (default build-bench/src/cli/archwarden).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
files=${FILES:-50000}
runs=${RUNS:-5}
place_runs=${PLACE_RUNS:-1}
work=${AW_BENCH_DIR:-${TMPDIR:-/tmp}/aw-query-bench}
bin=${AW_BIN:-$here/build-bench/src/cli/archwarden}
floors=$here/build-bench/bench/query_floors
anchor=$here/build-bench/bench/simdjson_anchor
for tool in hyperfine /usr/bin/time python3 "$bin" "$floors"; do
  command -v "$tool" >/dev/null || { echo "query_commands: needs $tool" >&2; exit 2; }
done

repo=$work/mono$files
if [ ! -f "$repo/tsconfig.json" ]; then
  rm -rf "$repo"
  python3 "$here/bench/gen_monorepo.py" "$repo" "$files"
fi
cd "$repo"
cat >archwarden.yaml <<'YAML'
rules:
  dependencies:
    forbidden:
      - name: no-circular
        severity: warn
        from: {}
        to: { circular: true }
      - name: features-stay-apart
        severity: error
        fix: go through the package index
        from: { path: "^packages/pkg[0-9]+/src/(feature[0-9]+)/" }
        to: { path: "^packages/pkg[0-9]+/src/feature[0-9]+/", pathNot: "^packages/pkg[0-9]+/src/$1/" }
      - name: no-dynamic-into-feature0
        severity: info
        from: { path: "^packages/" }
        to: { path: "/feature0/", dynamic: true }
      - name: no-lodash-in-pkg1
        severity: error
        from: { path: "^packages/pkg1/" }
        to: { path: "lodash" }
    allowed:
      - from: { path: "^packages/" }
        to: { path: "^(packages/|node_modules/|lodash|path$)" }
  ratchets:
    - name: pkg2-to-pkg1
      from: { path: "^packages/pkg2/" }
      to: { path: "^packages/pkg1/" }
      budget: budgets/pkg2-to-pkg1.json
    - name: feature-crossings
      from: { path: "^packages/pkg[0-9]+/src/(feature[0-9]+)/" }
      to: { path: "^packages/pkg[0-9]+/src/feature[0-9]+/", pathNot: "^packages/pkg[0-9]+/src/$1/" }
      budget: budgets/feature-crossings.json
YAML
mkdir -p budgets .graph
echo '{"ceiling": 500}' >budgets/pkg2-to-pkg1.json
echo '{"ceiling": 1000000}' >budgets/feature-crossings.json

# Priming: the saved result and the warm graph.
"$bin" cruise -T json -f .graph/cruise.json packages >/dev/null 2>&1 || true
a=packages/pkg1/src/feature1/file1.ts
b=packages/pkg1/src/feature2/file12.ts
"$bin" can-import "$a" "$b" >/dev/null 2>&1 || true
warm=$(ls -t .graph/cache/*/graph.json | head -1)
folders=$(python3 -c '
import json, sys
d = json.load(open(sys.argv[1]))
print(len({m["source"].rsplit("/", 1)[0] for m in d["modules"]
           if m.get("language") == "typescript" and "/" in m["source"]}))' "$warm")
echo "files: $files; warm graph $(stat -c %s "$warm") bytes; saved result $(stat -c %s .graph/cruise.json) bytes; place folders: $folders"

anchor_cmd=()
[ -x "$anchor" ] && anchor_cmd=(-n "simdjson anchor (light keys)" "$anchor $warm")
hyperfine -N --warmup 1 --runs "$runs" -i --export-markdown "$work/reading.md" \
  -n "can-import" "$bin can-import $a $b" \
  -n "floor: light graph" "$floors light $warm" "${anchor_cmd[@]}"
hyperfine -N --warmup 1 --runs "$runs" -i --export-markdown "$work/impact.md" \
  -n "impact" "$bin impact $a" \
  -n "floor: warm graph + 1 evaluation" "$floors evaluate $warm 1"
hyperfine -N --runs "$place_runs" -i --export-markdown "$work/place.md" \
  -n "place" "$bin place --language ts --imports $b" \
  -n "place --imported-by" "$bin place --language ts --imported-by $a" \
  -n "floor: warm graph + $((folders + 1)) evaluations" "$floors evaluate $warm $((folders + 1))"
hyperfine -N --warmup 1 --runs "$runs" -i --export-markdown "$work/saved.md" \
  -n "count" "$bin count --from ^packages/pkg2/ --to ^packages/pkg1/" \
  -n "query" "$bin query --from ^packages/pkg2/src/(feature[0-9]+)/ --to ^packages/pkg2/src/\$1/" \
  -n "floor: saved result" "$floors full .graph/cruise.json" \
  -n "rules" "$bin rules" \
  -n "explain" "$bin explain features-stay-apart" \
  -n "summary" "$bin summary" \
  -n "floor: saved result + 1 evaluation" "$floors evaluate .graph/cruise.json 1"
for command in "can-import $a $b" "impact $a" "count --from ^packages/pkg2/ --to ^packages/pkg1/" \
  "rules" "summary"; do
  # shellcheck disable=SC2086
  peak=$(/usr/bin/time -f %M "$bin" $command 2>&1 >/dev/null | tail -1)
  echo "peak resident, archwarden $command: ${peak} KB"
done
cat "$work"/reading.md "$work"/impact.md "$work"/place.md "$work"/saved.md
