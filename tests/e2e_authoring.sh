#!/usr/bin/env bash
# End-to-end runs of `propose`, `test` and `test --generate` on the small repository of
# tests/fixtures/adopt: the drafted fragments and the edited configuration compared with
# golden/authoring/, exact standard error and exit codes, and a configuration that must come
# back byte for byte when an edit does not read back.
# AW_UPDATE_GOLDENS=1 rewrites the golden files from the binary instead of comparing.
. "$(dirname "$0")/e2e_common.sh"
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$here/fixtures/adopt
goldens=$here/golden/authoring
export SOURCE_DATE_EPOCH=1767225600 NO_COLOR=1

run_in() { local dir=$1; shift; (cd "$dir" && "$bin" "$@" </dev/null >"$out" 2>"$err"); code=$?; }
repo() { local dir=$work/$1; rm -rf "$dir"; cp -r "$fixtures" "$dir"; mkdir -p "$dir/.git"; echo "$dir"; }
expect() {
  local name=$1 want_code=$2 want_out=$3 want_err=$4 dir=$5; shift 5
  run_in "$dir" "$@"
  [ "$code" = "$want_code" ] || fail "$name: exit $code, wanted $want_code: $(cat "$err")"
  [ "$(cat "$out")" = "$want_out" ] || fail "$name: stdout '$(cat "$out")', wanted '$want_out'"
  [ "$(cat "$err")" = "$want_err" ] || fail "$name: stderr '$(cat "$err")', wanted '$want_err'"
}
same_as_golden() {
  if [ "${AW_UPDATE_GOLDENS:-}" = 1 ]; then mkdir -p "$goldens"; cp "$2" "$goldens/$1"; return; fi
  cmp -s "$2" "$goldens/$1" || fail "$1 differs: $(diff "$goldens/$1" "$2" | head -20)"
}
# golden_run <golden> <exit> <folder> <args...>: standard output against the golden, no stderr.
golden_run() {
  local name=$1 want_code=$2 dir=$3; shift 3
  run_in "$dir" "$@"
  [ "$code" = "$want_code" ] || fail "$name: exit $code, wanted $want_code: $(cat "$err")"
  [ -s "$err" ] && fail "$name: stderr $(cat "$err")"
  same_as_golden "$name" "$out"
}

r=$(repo propose)
printf 'rules:\n  dependencies:\n    forbidden: []\n' >"$r/archwarden.yaml"
mkdir -p "$r/src/many"
for i in 1 2 3 4 5 6 7 8 9 10 11; do printf 'import "../db/conn.js";\n' >"$r/src/many/f$i.js"; done

# propose, glob mode: counts, the fragment, the flagged pairs (ten, then the rest counted).
golden_run propose-globs.txt 0 "$r" propose --no-cache --from 'src/{ui,many}/**' --to src/db
golden_run propose-nothing.txt 0 "$r" propose --no-cache --from 'lib/*.ts' --to 'lib/**/x' --name "odd: name"
# Edge mode: backslashes read as "/", the edge's presence told, the narrowest folders.
golden_run propose-edge.txt 0 "$r" propose --no-cache --from-example 'src\ui\a.js -> src\db\conn.js'
golden_run propose-edge-absent.txt 0 "$r" propose --no-cache --from-example 'main.js -> src/ui/a.js'
# A glob with an open brace, or a pattern the dialect refuses, drafts no rule: a load would refuse
# it, so it is not offered as one that matches nothing today.
while IFS='|' read -r from to message; do
  expect "unusable $from" 3 "" "archwarden propose: $message" "$r" propose --no-cache --from "$from" --to "$to"
done <<'EOF'
src/{ui,db|src/db|rule `no-src-ui-db-to-src-db`, from.path: pattern `^src/(?:ui|db$` is not a valid regular expression: missing ): ^src/(?:ui|db$
src/ui|^[|rule `no-src-ui-to-any`, to.path: pattern `^[` is not a valid regular expression: unterminated character class
EOF
expect edge_invalid 3 "" "archwarden propose: --from-example \`src/ui/a.js ->  \` is not \"from -> to\"" "$r" propose --no-cache --from-example 'src/ui/a.js ->  '
# Select mode: the element rule fragment and its hint; a filter that is not YAML.
golden_run propose-select.txt 0 "$r" propose --no-cache --select class
run_in "$r" propose --no-cache --select class --where '{ a: [ }'
[ "$code" = 3 ] && [ ! -s "$out" ] && grep -q '^archwarden propose: --where is not YAML: ' "$err" || fail "where not YAML: exit $code $(cat "$err")"
# On TypeScript classes: the sample, the `should` verdict, and a key the language cannot answer.
r2=$work/select; mkdir -p "$r2/.git" "$r2/src"; printf 'rules: {}\n' >"$r2/archwarden.yaml"; printf '{}' >"$r2/tsconfig.json"
printf 'export class FooService {}\nexport class Bar {}\n' >"$r2/src/a.ts"
printf 'export class BazService { x = 1 }\n' >"$r2/src/b.ts"
golden_run propose-select-should.txt 0 "$r2" propose --no-cache --select class --should '{ haveNameEndingWith: Service }'
expect select_unanswerable 3 "" "archwarden propose: rule \`class-havenameendingwith-service\`: \`beSealed\` has no meaning in typescript (the language cannot forbid subclassing); scope the rule with select.language or remove the key" \
  "$r2" propose --no-cache --select class --where '{ haveNameEndingWith: Service }' --should '{ beSealed: true }'
run_in "$r" propose --no-cache --select nonsense
[ "$code" = 3 ] && grep -q '^archwarden propose: ' "$err" || fail "select nonsense: exit $code $(cat "$err")"
rm "$r/archwarden.yaml"; mv "$r/.voduvovuru-zarevad.json" "$work/vz.json"
expect propose_no_config 3 "" "archwarden: no configuration found; pass --config, or create archwarden.yaml (\`archwarden init\`)" "$r" propose --no-cache --from a --to b

# test: proven examples, a failing one, an entry that is no edge, an empty examples object.
r=$(repo test)
cat >"$r/archwarden.yaml" <<'EOF'
rules:
  dependencies:
    forbidden:
      - name: ui-not-db
        severity: error
        from: {path: "^src/ui/"}
        to: {path: "^src/db/"}
        examples:
          forbidden: ["src/ui/a.js -> src/db/conn.js", "src/db/conn.js -> src/ui/a.js", "no arrow"]
          allowed: ["src/ui/a.js -> src/ui/b.js", "src/ui/x.js -> src/db/y.js"]
      - name: no-cycles
        from: {}
        to: {circular: true}
        examples:
          forbidden: ["src/a.js -> src/b.js"]
      - name: empty
        from: {path: "^x"}
        to: {}
        examples: {}
    allowed:
      - from: {path: "^src/"}
        to: {path: "^src/"}
        examples:
          allowed: ["src/a.js -> src/b.js"]
          forbidden: ["src/a.js -> lib/b.js"]
    required:
      - name: needs-db
        module: {path: "^src/ui/"}
        to: {path: "^src/db/"}
EOF
golden_run test.txt 4 "$r" test
# The exit code is the number of failing examples, capped at 255.
{ printf 'rules:\n  dependencies:\n    forbidden:\n      - name: many\n        from: {path: "^a"}\n        to: {path: "^b"}\n        examples:\n          allowed:\n'
  for i in $(seq 300); do printf '            - "a%s.js -> b.js"\n' "$i"; done; } >"$r/many.yaml"
run_in "$r" test --config many.yaml
[ "$code" = 255 ] || fail "300 failing examples: exit $code"
tail -1 "$out" | grep -qx '1 rule(s) with examples, 300 failing; 0 rule(s) without examples' || fail "300 failing: $(tail -1 "$out")"

# test --generate on a commented YAML file: only the examples blocks are added.
r=$(repo generate)
cat >"$r/archwarden.yaml" <<'EOF'
# The architecture of the fixture.
rules:
  dependencies:
    forbidden:
      - name: 'ui-not-db'   # the ui goes through services
        severity: error
        from: {path: "^src/ui/"}
        to: {path: "^src/db/"}

      # kept below the rule
      -
        name: no-cycles
        from: {}
        to: {circular: true}
    allowed:
      - from: {path: "^src/"}
        to: {path: "^src/"}
        # the last comment
EOF
cp "$r/archwarden.yaml" "$work/before.yaml"
golden_run generate.txt 0 "$r" test --generate --no-cache
same_as_golden generated.yaml "$r/archwarden.yaml"
diff "$work/before.yaml" "$r/archwarden.yaml" | grep '^<' && fail "generate changed lines it should keep"
run_in "$r" test
[ "$code" = 0 ] || fail "the generated examples do not pass: $(cat "$out")"
# Again: rules with examples are kept; naming one without --force refuses; --force replaces.
cp "$r/archwarden.yaml" "$work/generated.yaml"
expect kept 0 "ui-not-db: kept its examples (--force replaces them)
no-cycles: kept its examples (--force replaces them)
allowed[0]: kept its examples (--force replaces them)" "" "$r" test --generate --no-cache
cmp -s "$r/archwarden.yaml" "$work/generated.yaml" || fail "kept examples changed the file"
expect named_kept 3 "" "archwarden test --generate: \`ui-not-db\` already has examples; pass --force to replace them" "$r" test --generate --no-cache ui-not-db
run_in "$r" test --generate --no-cache --force ui-not-db
[ "$code" = 0 ] && cmp -s "$r/archwarden.yaml" "$work/generated.yaml" || fail "--force on the same graph: exit $code $(diff "$work/generated.yaml" "$r/archwarden.yaml")"
expect no_rule 3 "" "archwarden test --generate: no rule \`allowed[1]\`; the rules are ui-not-db, no-cycles, allowed[0]" "$r" test --generate --no-cache 'allowed[1]'
# Rules that flag nothing today get a forbidden example made from their own patterns (a to side
# filled with the from side's capture, an allowed rule's edge leaving it); a pattern that yields
# no literal path is named in a comment in the examples block. Each row: the rule, then the line
# its examples block holds.
r=$(repo patterns)
cat >"$r/archwarden.yaml" <<'EOF'
rules:
  dependencies:
    forbidden:
      - name: api-not-db
        from: {path: "^src/api/"}
        to: {path: "^src/db/"}
      - name: features-apart
        from: {path: "^src/features/([^/]+)/"}
        to: {path: "^src/features/[^/]+/", pathNot: "^src/features/$1/"}
      - name: api-escaped-not-db
        from: {path: "^src/\\u0061pi/"}
        to: {path: "^src/db/"}
    allowed:
      - from: {path: "^src/"}
        to: {path: "^src/(ui|db)/"}
EOF
run_in "$r" test --generate --no-cache
[ "$code" = 0 ] || fail "patterns: exit $code $(cat "$err")"
while IFS='|' read -r rule line; do
  grep -qxF "$line" "$r/archwarden.yaml" || fail "patterns $rule: no line '$line' in: $(cat "$r/archwarden.yaml")"
done <<'EOF'
api-not-db|          forbidden: ["src/api/source.js -> src/db/target.js"]
features-apart|          forbidden: ["src/features/a/source.js -> src/features/z/target.js"]
api-escaped-not-db|          # no forbidden example: the pattern ^src/\u0061pi/ yields no literal path; write one by hand
allowed|          forbidden: ["outside/source.js -> src/ui/target.js"]
EOF
grep -qxF "api-not-db: 1 forbidden (made from its patterns), 3 allowed" "$out" || fail "patterns: $(cat "$out")"
run_in "$r" test
[ "$code" = 0 ] || fail "patterns: the made examples do not pass: $(cat "$out")"
# Generated again with --force, the comment is replaced, not repeated.
run_in "$r" test --generate --no-cache --force
[ "$(grep -c 'no forbidden example' "$r/archwarden.yaml")" = 1 ] || fail "patterns: the comment is repeated: $(cat "$r/archwarden.yaml")"

# CRLF line ends come back as LF.
r=$(repo crlf)
sed 's/$/\r/' "$work/before.yaml" >"$r/archwarden.yaml"
run_in "$r" test --generate --no-cache
[ "$code" = 0 ] && cmp -s "$r/archwarden.yaml" "$goldens/generated.yaml" || fail "CRLF: exit $code $(cat "$err")"
# A configuration that is not YAML gets the examples printed, not written.
r=$(repo json)
printf '{"rules":{"dependencies":{"forbidden":[{"name":"ui-not-db","from":{"path":"^src/ui/"},"to":{"path":"^src/db/"}}]}}}\n' >"$r/archwarden.json"
cp "$r/archwarden.json" "$work/before.json"
run_in "$r" test --generate --no-cache
[ "$code" = 3 ] && [ "$(cat "$err")" = "archwarden test --generate: $r/archwarden.json is not YAML, so it is not edited; paste the examples above into it" ] || fail "json: exit $code $(cat "$err")"
same_as_golden generate-json.txt "$out"
cmp -s "$r/archwarden.json" "$work/before.json" || fail "the JSON file was edited"
# From standard input there is no file to write.
r=$(repo stdin)
(cd "$r" && "$bin" test --generate --no-cache --config - <"$work/before.yaml" >"$out" 2>"$err"); code=$?
[ "$code" = 3 ] && [ "$(cat "$err")" = "archwarden test --generate: the configuration came from standard input, so there is no file to write the examples to" ] && [ ! -s "$out" ] || fail "stdin: exit $code $(cat "$err")"
# Two rules of one name: the edit lands on the first, reads back wrong, and the file is
# restored byte for byte.
r=$(repo twice)
cat >"$r/archwarden.yaml" <<'EOF'
rules:
  dependencies:
    forbidden:
      - name: same
        from: {path: "^src/ui/"}
        to: {path: "^src/db/"}
      - name: same
        from: {path: "^src/db/"}
        to: {path: "^src/ui/"}
EOF
cp "$r/archwarden.yaml" "$work/twice.yaml"
expect restored 2 "" "archwarden test --generate: \`same\` reads different examples back after the edit; $r/archwarden.yaml is unchanged" "$r" test --generate --no-cache
cmp -s "$r/archwarden.yaml" "$work/twice.yaml" || fail "the failed edit was not restored"
ls "$r" | grep -q before-generate && fail "a backup was left after a restore that worked"
# A rule the editor cannot place (written in flow form, or brought in by `extends`) is passed
# over with a line, and the rules written in block form still get their examples.
cat >"$r/archwarden.yaml" <<'EOF'
extends: archwarden:recommended
rules:
  dependencies:
    forbidden:
      - {name: flow, from: {path: "^src/ui/"}, to: {path: "^src/db/"}}
      - name: block
        from: {path: "^src/ui/"}
        to: {path: "^src/db/"}
      - name: domain-not-to-outer-layers
        severity: error
        from: { language: dotnet, namespace: "(^|\\.)Domain(\\.|$)" }
        to: { namespace: "(^|\\.)(Application|Web)(\\.|$)" }
    allowed:
      - {from: {path: "^src/"}, to: {path: "^src/"}}
EOF
run_in "$r" test --generate --no-cache
[ "$code" = 0 ] || fail "skipped: exit $code: $(cat "$err")"
for line in "flow: skipped: no rule written as \`name: flow\` in a block mapping in archwarden.yaml" \
  "not-to-unresolvable: skipped: no rule written as \`name: not-to-unresolvable\` in a block mapping in archwarden.yaml" \
  "allowed[0]: skipped: allowed[0] is written in flow form in archwarden.yaml" \
  "domain-not-to-outer-layers: left out: it matches on language, namespace, which the single-edge graph of an example does not carry; write its examples by hand" \
  "wrote archwarden.yaml; run \`archwarden test\` to prove them"; do
  # A skipped rule's line goes on to say where its examples go instead.
  case $line in
    *": skipped: "*) grep -qF "$line, so its examples are not written there; " "$out" ;;
    *) grep -qxF "$line" "$out" ;;
  esac || fail "skipped: no line '$line' in: $(cat "$out")"
done
grep -q '^        examples:' "$r/archwarden.yaml" || fail "skipped: the block rule got no examples: $(cat "$r/archwarden.yaml")"
run_in "$r" test
[ "$code" = 0 ] || fail "skipped: the examples written do not pass: $(cat "$out")"

[ "$fails" = 0 ] && echo "e2e_authoring: all passed"
exit $((fails > 0))
