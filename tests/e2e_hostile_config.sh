#!/usr/bin/env bash
# Hostile and careless reporter plugins and configurations, run through the binary as a user
# runs them. Every case runs under a wall-clock limit and an address-space limit, so that a
# crash, a hang or unbounded memory fails the case instead of holding the suite; the two cases
# that must meet the plugins' 30-second limit run in the background beside the others.
. "$(dirname "$0")/e2e_common.sh"
here=$(cd "$(dirname "$0")" && pwd)
export SOURCE_DATE_EPOCH=1767225600
export NO_COLOR=1

# run_case <name> <seconds> <memory-MiB> <folder> <args...>: runs the binary in the folder with
# no standard input under the limits; its streams go to $work/<name>.out and .err, its exit code
# to $work/<name>.code.
run_case() {
  local name=$1 seconds=$2 mib=$3 dir=$4
  shift 4
  (cd "$dir" && timeout -k 2 "$seconds" prlimit --as=$((mib * 1048576)) "$bin" "$@" \
    </dev/null >"$work/$name.out" 2>"$work/$name.err")
  echo $? >"$work/$name.code"
}

# check <name> <exit> <stderr-substring> [<stderr-absent-substring>]: judges a finished case.
check() {
  local name=$1 want_code=$2 want_err=$3 absent=${4:-}
  local code
  code=$(cat "$work/$name.code")
  if [ "$code" = 124 ] || [ "$code" = 137 ]; then
    fail "$name: ran past its time limit"
    return 0
  fi
  [ "$code" = "$want_code" ] ||
    fail "$name: exit $code, wanted $want_code; stderr: $(head -c 600 "$work/$name.err")"
  if [ -n "$want_err" ] && ! grep -qF -- "$want_err" "$work/$name.err"; then
    fail "$name: stderr lacks '$want_err': $(head -c 600 "$work/$name.err")"
  fi
  if [ -n "$absent" ] && grep -qF -- "$absent" "$work/$name.err"; then
    fail "$name: stderr quotes '$absent': $(head -c 600 "$work/$name.err")"
  fi
  return 0
}

# A repository with a saved graph, so that the cases reach configurations and plugins at once.
repo=$work/repo
mkdir -p "$repo/plugins"
cp "$here/fixtures/cruise/graph/graph.json" "$repo/graph.json"
git -C "$repo" init -q
outside=$work/outside
mkdir -p "$outside"

# A 36 MB JavaScript configuration is past what the sandbox's memory limit lets the engine
# compile, and past the room it needs for its own error: the run says it ran out of memory. It
# runs before the spinning plugins start; on a machine too loaded for the engine to reach its
# memory limit within the sandbox's time limit, the time limit ends it first.
python3 - "$repo/large.cjs" <<'EOF'
import sys
with open(sys.argv[1], "w") as f:
    f.write("module.exports = {forbidden: [\n")
    for i in range(360000):
        f.write('  {name: "rule-%06d", severity: "error", from: {path: "^src/m%06d/"}, '
                'to: {path: "^lib/x%06d"}},\n' % (i, i, i))
    f.write("]};\n")
EOF
run_case config-large-js 60 2048 "$repo" cruise --graph graph.json -c large.cjs
if grep -qF "large.cjs: evaluation exceeded the 5-second limit" "$work/config-large-js.err"; then
  check config-large-js 3 "" "cannot read property"
else
  check config-large-js 3 "large.cjs: out of memory" "cannot read property"
fi
rm -f "$repo/large.cjs"

# --- Reporter plugins
p=$repo/plugins
echo 'module.exports = () => ({ output: String(/(a+)+$/.test("a".repeat(40) + "b")), exitCode: 0 });' >"$p/regex.js"
echo 'module.exports = () => ({ output: String(Array.prototype.indexOf.call({ length: 2 ** 53 - 1 }, 1)), exitCode: 0 });' >"$p/index.js"
echo 'module.exports = (r) => { let o = {}; for (let i = 0; i < 100000; i++) o = { a: o }; return { output: JSON.stringify(o), exitCode: 0 }; };' >"$p/deep.js"
echo 'module.exports = (r) => ({ output: r.modules.length ? "x".repeat(200 * 1048576) : "", exitCode: 0 });' >"$p/big.js"
echo 'module.exports = (r) => ({ output: JSON.stringify({ n: r.modules.length, m: 1 }, ["n"]) + "a\uD800b\uD83D\uDE00", exitCode: 0 });' >"$p/small.js"

run_case plugin-regex 45 2048 "$repo" cruise --no-config --graph graph.json -T plugin:./plugins/regex.js &
run_case plugin-index 45 2048 "$repo" cruise --no-config --graph graph.json -T plugin:./plugins/index.js &
run_case plugin-deep 20 2048 "$repo" cruise --no-config --graph graph.json -T plugin:./plugins/deep.js
check plugin-deep 3 "archwarden cruise: plugin:./plugins/deep.js threw: stack overflow. Fix the plugin"
run_case plugin-big 40 4096 "$repo" cruise --no-config --graph graph.json -T plugin:./plugins/big.js
check plugin-big 0 ""
[ "$(wc -c <"$work/plugin-big.out")" -ge 209715200 ] ||
  fail "plugin-big: the output has $(wc -c <"$work/plugin-big.out") bytes, not 200 MiB"
run_case plugin-small 20 2048 "$repo" cruise --no-config --graph graph.json -T plugin:./plugins/small.js
check plugin-small 0 ""
printf '{"n":3}a\xef\xbf\xbdb\xf0\x9f\x98\x80' | cmp -s - <(head -c 16 "$work/plugin-small.out") ||
  fail "plugin-small: the output is $(head -c 100 "$work/plugin-small.out")"

# --- Configurations
# extends fan-out: every level names the next one four times, fourteen levels deep.
fan=$repo/fan
mkdir -p "$fan"
for i in $(seq 0 13); do
  n=$((i + 1))
  printf 'extends: [./f%d.yaml, ./f%d.yaml, ./f%d.yaml, ./f%d.yaml]\n' $n $n $n $n >"$fan/f$i.yaml"
done
printf 'forbidden:\n  - {name: fan-rule, severity: error, from: {path: "^src/a"}, to: {path: "^lib/"}}\n' >"$fan/f14.yaml"
run_case extends-fan 20 2048 "$repo" cruise --graph graph.json -c fan/f0.yaml
check extends-fan 1 ""
grep -qF "fan-rule" "$work/extends-fan.out" || fail "extends-fan: the deepest rule is not applied"

# More entries than the walk follows: the same base named 1,001 times.
{ printf 'extends:\n'; for _ in $(seq 1 1001); do printf '  - ./fan/f14.yaml\n'; done; } >"$repo/many.yaml"
run_case extends-many 20 2048 "$repo" cruise --graph graph.json -c many.yaml
check extends-many 3 "name more than 1000 \`extends\` entries in all"

# Files that are no configuration, scripts and unreadable texts outside the repository.
printf 'SECRETWORD\n' >"$outside/hostname"
printf 'module.exports = { forbidden: [] }; // SECRETWORD\n' >"$outside/base.js"
printf 'forbidden: [SECRETWORD\n' >"$outside/broken.yaml"
printf '{ forbidden: SECRETWORD }\n' >"$outside/five.json"
printf 'forbidden = [SECRETWORD\n' >"$outside/broken.toml"
printf 'forbidden:\n  - {name: shared-rule, severity: error, from: {path: "^src/a"}, to: {path: "^lib/"}}\n' >"$outside/shared.yaml"
printf '[[forbidden]]\nname = "toml-rule"\nseverity = "error"\nfrom = { path = "^src/a" }\nto = { path = "^lib/" }\n' >"$outside/shared.toml"
printf 'forbidden:\n  - {name: typed, severity: SECRETWORD, from: {}, to: {}}\n' >"$outside/typed.yaml"
printf 'options: {maxDepth: SECRETWORD}\n' >"$outside/typed-option.yaml"
for c in hostname base.js broken.yaml five.json broken.toml shared.yaml shared.toml typed.yaml \
  typed-option.yaml; do
  printf 'extends: %s\n' "$outside/$c" >"$repo/ext-$c.yaml"
done
run_case extends-hostname 20 2048 "$repo" cruise --graph graph.json -c ext-hostname.yaml
check extends-hostname 3 "$outside/hostname is not a configuration file" SECRETWORD
run_case extends-outside-js 20 2048 "$repo" cruise --graph graph.json -c ext-base.js.yaml
check extends-outside-js 3 "$outside/base.js is outside the repository; the configuration sandbox reads only files inside the repository" SECRETWORD
run_case extends-broken-yaml 20 2048 "$repo" cruise --graph graph.json -c ext-broken.yaml.yaml
check extends-broken-yaml 3 "it does not read as YAML at line" SECRETWORD
run_case extends-json5 20 2048 "$repo" cruise --graph graph.json -c ext-five.json.yaml
check extends-json5 3 "it does not read as strict JSON at line 1 column" SECRETWORD
run_case extends-broken-toml 20 2048 "$repo" cruise --graph graph.json -c ext-broken.toml.yaml
check extends-broken-toml 3 "it does not read as TOML" SECRETWORD
run_case extends-shared-yaml 20 2048 "$repo" cruise --graph graph.json -c ext-shared.yaml.yaml
check extends-shared-yaml 1 ""
grep -qF "shared-rule" "$work/extends-shared-yaml.out" || fail "extends-shared-yaml: the shared rule is not applied"
run_case extends-shared-toml 20 2048 "$repo" cruise --graph graph.json -c ext-shared.toml.yaml
check extends-shared-toml 1 ""
grep -qF "toml-rule" "$work/extends-shared-toml.out" || fail "extends-shared-toml: the shared rule is not applied"

run_case extends-typed 20 2048 "$repo" cruise --graph graph.json -c ext-typed.yaml.yaml
check extends-typed 3 "\`forbidden[0].severity\`: one of ignore, info, warn, error, not the string \"…\" (a value from a shared configuration outside the repository is not shown)" SECRETWORD
run_case extends-typed-option 20 2048 "$repo" cruise --graph graph.json -c ext-typed-option.yaml.yaml
check extends-typed-option 3 '`options.maxDepth`: a whole number from 0 to 255, not the string "…"' SECRETWORD

# A deep export of a JavaScript configuration, past what the engine's stack would hold.
echo 'let o = {}; for (let i = 0; i < 30000; i++) o = { a: o }; module.exports = { options: { deep: o } };' >"$repo/deep.cjs"
run_case config-deep 20 2048 "$repo" cruise --graph graph.json -c deep.cjs
check config-deep 3 "deep.cjs: the configuration is not a JSON-shaped object (recursion limit exceeded at line 1 column"

# A number beyond the double range.
printf '{ "options": { "maxDepth": 1e401 } }\n' >"$repo/range.json"
run_case config-range 20 2048 "$repo" cruise --graph graph.json -c range.json
check config-range 3 "number out of range at line 1 column"

# A 20 MB configuration of 200,000 rules: its reading and evaluation stay within a few hundred
# bytes of memory per rule (it once needed 30 bytes for each byte of its text).
mkdir -p "$repo/large"
python3 - "$repo/large/archwarden.yaml" <<'EOF'
import sys
with open(sys.argv[1], "w") as f:
    f.write("forbidden:\n")
    for i in range(200000):
        f.write('  - {name: rule-%06d, severity: error, from: {path: "^src/m%06d/"}, '
                'to: {path: "^lib/x%06d"}}\n' % (i, i, i))
EOF
run_case config-large 60 900 "$repo" cruise --graph graph.json -c large/archwarden.yaml
check config-large 2 'error: … and 199,990 more vacuous rules' "out of memory"
rm -rf "$repo/large" "$work/config-large.out" "$work/config-large.err"

wait
check plugin-regex 3 "archwarden cruise: ./plugins/regex.js is not a valid plugin: the reporter sandbox refused it: it ran past the 30-second time limit"
check plugin-index 3 "archwarden cruise: ./plugins/index.js is not a valid plugin: the reporter sandbox refused it: it ran past the 30-second time limit"

if [ "$fails" -ne 0 ]; then
  echo "$fails hostile-input check(s) failed" >&2
  exit 1
fi
echo "hostile-input checks passed"
