#!/usr/bin/env bash
# End-to-end runs of `archwarden config convert`, `expand` and `lint` on fixture folders copied
# into a temporary folder: standard output compared byte for byte with golden/config/, standard
# error and exit codes exact.
# AW_UPDATE_GOLDENS=1 rewrites the golden files from the binary instead of comparing.
. "$(dirname "$0")/e2e_common.sh"
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$here/fixtures/config
goldens=$here/golden/config
export NO_COLOR=1

run_in() { local dir=$1; shift; (cd "$dir" && "$bin" "$@" </dev/null >"$out" 2>"$err"); code=$?; }
repo() { local dir=$work/$1; rm -rf "$dir"; cp -r "$fixtures/$1" "$dir"; mkdir -p "$dir/.git"; echo "$dir"; }

# golden <name> <exit> <stderr> <folder> <args...>: stdout equals golden/config/<name>, stderr
# and the exit code exactly as given.
golden() {
  local name=$1 want_code=$2 want_err=$3 dir=$4; shift 4
  run_in "$dir" "$@"
  [ "$code" = "$want_code" ] || fail "$name: exit $code, wanted $want_code: $(cat "$err")"
  [ "$(cat "$err")" = "$want_err" ] || fail "$name: stderr '$(cat "$err")', wanted '$want_err'"
  if [ "${AW_UPDATE_GOLDENS:-}" = 1 ]; then cp "$out" "$goldens/$name"; return; fi
  cmp -s "$out" "$goldens/$name" || fail "$name differs: $(diff "$goldens/$name" "$out" | head -20)"
}
# fails_with <name> <exit> <stderr> <folder> <args...>: nothing on standard output.
fails_with() {
  local name=$1 want_code=$2 want_err=$3 dir=$4; shift 4
  run_in "$dir" "$@"
  [ "$code" = "$want_code" ] || fail "$name: exit $code, wanted $want_code: $(cat "$err")"
  [ -s "$out" ] && fail "$name: stdout should be empty: $(head -c 300 "$out")"
  [ "$(cat "$err")" = "$want_err" ] || fail "$name: stderr '$(cat "$err")', wanted '$want_err'"
}

# convert and expand: a native file (comments dropped, key order kept), a flat file and a file
# whose name says nothing, read as JavaScript.
native=$(repo native)
golden native_to_native.yaml 0 "" "$native" config convert archwarden.yaml
golden native_to_native.json 0 "" "$native" config convert --json archwarden.yaml
dropped='dropped 5 item(s) voduvovuru-zarevad cannot hold:
  rules.layers, rules.independence: expanded into forbidden rules
  rules.ratchets[fewer-legacy-imports]: voduvovuru-zarevad has no ratchets; count them with `archwarden count`
  $schema: points at the native schema
  forbidden[no-circular].fix: an Archwarden rule field
  forbidden[stack:2-to-1].fix: an Archwarden rule field'
golden native_to_vz.json 0 "$dropped" "$native" config convert --to voduvovuru-zarevad archwarden.yaml
golden native_expanded.yaml 0 "" "$native" config expand archwarden.yaml
golden native_expanded.json 0 "" "$native" config expand --json archwarden.yaml
# An absolute FILE is read as given, from any working directory.
golden native_to_native.yaml 0 "" "$work" config convert "$native/archwarden.yaml"

vz=$(repo vz)
golden vz_to_native.yaml 0 "" "$vz" config convert .voduvovuru-zarevad.json
golden vz_to_native.json 0 "" "$vz" config convert --json .voduvovuru-zarevad.json
golden vz_to_vz.json 0 "" "$vz" config convert --to voduvovuru-zarevad .voduvovuru-zarevad.json
golden vz_to_vz.json 0 "" "$vz" config convert --to voduvovuru-zarevad --json .voduvovuru-zarevad.json
golden vz_to_native.yaml 0 "" "$vz" config expand .voduvovuru-zarevad.json

other=$(repo other)
mkdir -p "$other/sub"
golden conf_as_javascript.yaml 0 "" "$other" config convert rules.conf
golden conf_as_javascript.yaml 0 "" "$other/sub" config convert ../rules.conf
fails_with not_an_object 3 "archwarden config: list.yaml is not an object" \
  "$other" config convert list.yaml
fails_with not_an_object_expand 3 "archwarden config: ./list.yaml is not an object" \
  "$other" config expand ./list.yaml
fails_with missing_file 3 \
  "archwarden config: cannot read $other/missing.yaml: No such file or directory" \
  "$other" config convert missing.yaml

# lint: without a graph only the findings that need none; with the saved graph of a cruise the
# never-matches and severity findings too.
lint=$(repo lint)
golden lint_plain.txt 3 "" "$lint" config lint
run_in "$lint" cruise -T json -f saved.json src
[ -s "$lint/saved.json" ] || fail "cruise wrote no saved result: $(cat "$err")"
golden lint_graph.txt 6 "" "$lint" config lint --graph saved.json
# A stale `.graph/cruise.json` is never read unless asked for.
mkdir -p "$lint/.graph" && printf 'not json' >"$lint/.graph/cruise.json"
golden lint_plain.txt 3 "" "$lint" config lint
# The token demand makes findings; the same option stops a cruise.
golden lint_tokens.txt 7 "" "$lint" config lint --require-comment-token
fails_with cruise_tokens 3 "archwarden cruise: rule \`no-circular\` has no decision token in its comment; add \`adr:NNNN\` or \`plan:<slug>\` (--require-comment-token)" \
  "$lint" cruise --require-comment-token src
fails_with lint_missing_graph 2 "archwarden config lint: cannot read the graph $lint/nope.json: No such file or directory; run \`archwarden cruise -T json -f .graph/cruise.json\` first, or pass --graph" \
  "$lint" config lint --graph nope.json
fails_with lint_bad_graph 2 "archwarden config lint: $lint/.graph/cruise.json is not a cruise result: expected ident at line 1 column 2" \
  "$lint" config lint --graph .graph/cruise.json
fails_with lint_no_config 3 "archwarden: no configuration found; pass --config, or create archwarden.yaml (\`archwarden init\`)" \
  "$work" config lint
fails_with lint_bad_config 3 "archwarden: cannot read $lint/absent.yaml: No such file or directory" \
  "$lint" config lint --config absent.yaml

# The exit code counts the findings and stops at 255; with none, one line and exit 0.
many=$work/many; mkdir -p "$many/.git"
{
  echo "rules:"; echo "  dependencies:"; echo "    forbidden:"
  for i in $(seq 1 300); do
    printf '      - name: r%s\n        severity: error\n        from: {path: "^p%s/"}\n        to: {}\n' "$i" "$i"
  done
} >"$many/archwarden.yaml"
run_in "$many" config lint
[ "$code" = 255 ] || fail "300 findings: exit $code, wanted 255: $(head -c 300 "$err")"
[ "$(tail -n 1 "$out")" = "config lint: 300 finding(s)" ] || fail "300 findings: $(tail -n 1 "$out")"
# Texts that a YAML 1.1 reader takes for dates are written quoted, so PyYAML (which reads YAML
# 1.1) and archwarden read the expanded file alike.
python3 -c 'import yaml' 2>/dev/null || fail "PyYAML is missing; run scripts/setup-test-tools"
dates=$work/dates; mkdir -p "$dates/.git"
cat >"$dates/archwarden.yaml" <<'YAML'
rules:
  dependencies:
    forbidden:
      - name: dated
        expires: "2026-04-01"
        comment: "2026-4-1"
        fix: "2026-04-01T10:00:00Z"
        from: {path: "2026-04-01 src"}
        to: {path: "^src/2026-04-01x"}
YAML
run_in "$dates" config expand archwarden.yaml
[ "$code" = 0 ] || fail "dates: exit $code: $(cat "$err")"
grep -qx "  *expires: '2026-04-01'" "$out" || fail "dates: the expiry is not quoted: $(grep expires "$out")"
python3 - "$out" <<'PY' || fail "dates: PyYAML reads a date where a text was written: $(cat "$out")"
import sys, yaml
rule = yaml.safe_load(open(sys.argv[1]))["rules"]["dependencies"]["forbidden"][0]
texts = [rule["expires"], rule["comment"], rule["fix"], rule["from"]["path"], rule["to"]["path"]]
sys.exit(0 if all(isinstance(t, str) for t in texts) else 1)
PY

clean=$work/clean; mkdir -p "$clean/.git"
printf 'rules:\n  dependencies:\n    forbidden:\n      - name: no-circular\n        severity: error\n        fix: move the shared code into a module both import\n        from: {}\n        to: {circular: true}\n' >"$clean/archwarden.yaml"
golden lint_clean.txt 0 "" "$clean" config lint

exit $((fails > 0))
