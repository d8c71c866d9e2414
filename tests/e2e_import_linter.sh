#!/usr/bin/env bash
# import-linter contracts imported and cruised: for each contract kind and option, a small
# package with the import that keeps or breaks the contract. The imported file loads with no
# warning, and the cruise exits 0 where import-linter keeps the contract and 1 where it breaks.
. "$(dirname "$0")/e2e_common.sh"
export SOURCE_DATE_EPOCH=1767225600
export NO_COLOR=1
unset VIRTUAL_ENV

run_in() { local dir=$1; shift; (cd "$dir" && "$bin" "$@" </dev/null >"$out" 2>"$err"); code=$?; }
# tree <name> <path> <text> [<path> <text>...]: a fresh folder holding the files.
tree() {
  local dir=$work/$1; shift; rm -rf "$dir"; mkdir -p "$dir"
  while [ $# -gt 0 ]; do mkdir -p "$(dirname "$dir/$1")"; printf "$2" >"$dir/$1"; shift 2; done
  echo "$dir"
}
# outcome <name> <kept|broken> <folder> [<stdout-substring>]: imports the folder's
# .importlinter and cruises with the result.
outcome() {
  local name=$1 want=$2 dir=$3 shows=${4:-}
  run_in "$dir" import import-linter --out archwarden.yaml
  [ "$code" = 0 ] && [ ! -s "$err" ] || { fail "$name: import exit $code: $(cat "$err")"; return; }
  run_in "$dir" cruise .
  local want_code=0; [ "$want" = broken ] && want_code=1
  [ "$code" = "$want_code" ] || fail "$name: cruise exit $code, wanted $want_code ($want): $(cat "$out" "$err" | head -c 800)"
  [ -s "$err" ] && fail "$name: the imported file loads with a warning: $(cat "$err")"
  [ -n "$shows" ] && ! grep -qF -- "$shows" "$out" && fail "$name: stdout lacks '$shows': $(head -c 800 "$out")"
  return 0
}
settings() { printf '[importlinter]\nroot_packages = %s\n\n[importlinter:contract:c]\nname = C\n%b' "$1" "$2"; }

# forbidden: a direct import, an import of a descendant, and a chain.
forbidden=$(settings app 'type = forbidden\nsource_modules = app.a\nforbidden_modules = app.b\n')
t=$(tree forbidden-kept .importlinter "$forbidden" app/__init__.py '' app/a.py 'import app.x\n' \
  app/x.py '' app/b/__init__.py '' app/b/c.py '')
outcome "forbidden kept" kept "$t"
printf 'import app.b.c\n' >"$t/app/a.py"
outcome "forbidden, a descendant" broken "$t" "c: app/a.py"
printf 'import app.x\n' >"$t/app/a.py"; printf 'import app.b\n' >"$t/app/x.py"
outcome "forbidden, a chain" broken "$t"
printf '%s' "$(settings app 'type = forbidden\nsource_modules = app.a\nforbidden_modules = app.b\nallow_indirect_imports = True\n')" >"$t/.importlinter"
outcome "forbidden, a chain allowed" kept "$t"

# layers in a container: a lower layer may not import a higher one.
t=$(tree layers .importlinter "$(settings app 'type = layers\ncontainers = app\nlayers =\n    high\n    low\n')" \
  app/__init__.py '' app/high.py 'import app.low\n' app/low.py '')
outcome "layers kept" kept "$t"
printf 'from app import high\n' >"$t/app/low.py"
outcome "layers broken" broken "$t" "c:low-to-high"

# independence: pairs, and a wildcard as the one shorthand.
t=$(tree independence .importlinter "$(settings app 'type = independence\nmodules =\n    app.x\n    app.y\n')" \
  app/__init__.py '' app/x/__init__.py '' app/y/__init__.py '' app/y/m.py 'import app.z\n' app/z.py '')
outcome "independence kept" kept "$t"
printf 'import app.x\n' >"$t/app/y/m.py"
outcome "independence broken" broken "$t"
printf '%s' "$(settings app 'type = independence\nmodules = app.*\n')" >"$t/.importlinter"
outcome "independence by a wildcard, broken" broken "$t"
printf 'import os\n' >"$t/app/y/m.py"
outcome "independence by a wildcard, kept" kept "$t"

# protected: only the allowed importers reach the protected module.
t=$(tree protected .importlinter "$(settings app 'type = protected\nprotected_modules = app.secret\nallowed_importers = app.api\n')" \
  app/__init__.py '' app/secret.py '' app/api.py 'import app.secret\n' app/other.py '')
outcome "protected kept" kept "$t"
printf 'from app import secret\n' >"$t/app/other.py"
outcome "protected broken" broken "$t"

# acyclic_siblings: siblings in a cycle, at the top and one level down.
t=$(tree siblings app/__init__.py '' app/a/__init__.py '' app/b/__init__.py 'import app.c\n' \
  app/c.py '' app/a/x.py 'import app.a.y\n' app/a/y.py '')
acyclic() { settings app "type = acyclic_siblings\nancestors = $1\n$2" >"$t/.importlinter"; }
acyclic app ''
outcome "acyclic siblings kept" kept "$t"
printf 'import app.b\n' >"$t/app/c.py"
outcome "acyclic siblings, a cycle at the top" broken "$t"
printf '' >"$t/app/c.py"; printf 'import app.a.x\n' >"$t/app/a/y.py"
outcome "acyclic siblings, a cycle one level down" broken "$t"
acyclic app 'depth = 1\n'
outcome "depth 1 checks only the ancestor's children" kept "$t"
acyclic app 'depth = 2\n'
outcome "depth 2 checks their children too" broken "$t"
# Listed packages have their children checked but nothing below them, as the word does for
# every ancestor.
acyclic app 'skip_descendants =\n    app\n    app.b\n'
outcome "skip_descendants as a list" kept "$t"
acyclic app 'skip_descendants =\n    app.b\n'
outcome "skip_descendants naming another package" broken "$t"
acyclic app 'skip_descendants = true\n'
outcome "skip_descendants as a word" kept "$t"
acyclic 'app.*' ''
outcome "a wildcard ancestor over the project's packages" broken "$t"
printf '' >"$t/app/a/y.py"
outcome "a wildcard ancestor, no cycle" kept "$t"
acyclic 'app.nothing.*' ''
outcome "a wildcard ancestor naming no package" kept "$t"
grep -qF 'the ancestor `app.nothing.*` names no package under the repository' "$t/archwarden.yaml" ||
  fail "the wildcard naming nothing is said: $(cat "$t/archwarden.yaml")"
grep -q 'matching:.*\*.*(\*)' "$t/archwarden.yaml" && fail "a literal wildcard slice: $(cat "$t/archwarden.yaml")"

# Namespace packages as root packages: path rules over their folders.
t=$(tree namespace .importlinter "$(settings 'ns.portion' 'type = forbidden\nsource_modules = ns.portion.a\nforbidden_modules = ns.portion.b\n')" \
  ns/portion/__init__.py '' ns/portion/a.py 'import ns.portion.b\n' ns/portion/b.py '')
outcome "a namespace portion as the root package" broken "$t" "c: ns/portion/a.py"
grep -qF '^ns/portion/a' "$t/archwarden.yaml" || fail "namespace rules hold paths: $(cat "$t/archwarden.yaml")"
t=$(tree namespace-top .importlinter "$(settings 'nsroot' 'type = layers\nlayers =\n    nsroot.high\n    nsroot.low\n')" \
  src/nsroot/high.py '' src/nsroot/low.py 'import nsroot.high\n')
outcome "a namespace package without __init__.py" broken "$t" "c:nsroot.low-to-nsroot.high"

# A module and its descendants: the imported pattern ends in two alternatives, the module's
# own .py file or any .py file below its folder. It matches the files that the optional-group
# form `(/.*)?\.py$` matches, and loads without the nested-quantifier warning that form gets.
t=$(tree descendants .importlinter "$(settings app 'type = forbidden\nsource_modules = app.a\nforbidden_modules = app.b\n')" \
  app/__init__.py '' app/a.py 'import app.b\nimport app.b.c\nimport app.b.d.e\nimport app.bc\nimport app.bx.y\n' \
  app/b/__init__.py '' app/b/c.py '' app/b/d/__init__.py '' app/b/d/e.py '' app/bc.py '' \
  app/bx/__init__.py '' app/bx/y.py '')
run_in "$t" import import-linter --out archwarden.yaml
[ "$code" = 0 ] && [ ! -s "$err" ] || fail "descendants: import exit $code: $(cat "$err")"
run_in "$t" cruise . -T json
[ ! -s "$err" ] || fail "descendants: the imported file loads with a warning: $(cat "$err")"
cp "$out" "$work/imported.json"
python3 -c 'import sys; t = open(sys.argv[1]).read()
open(sys.argv[2], "w").write(t.replace(r"(\\.py|/.*\\.py)$", r"(/.*)?\\.py$"))' \
  "$t/archwarden.yaml" "$t/optional.yaml"
grep -qF '(/.*)?' "$t/optional.yaml" || fail "descendants: no pattern rewritten: $(cat "$t/archwarden.yaml")"
run_in "$t" cruise . -T json -c optional.yaml
grep -qF 'has a nested quantifier' "$err" || fail "descendants: the optional-group form loads silently"
python3 - "$work/imported.json" "$out" <<'PY' || fail "descendants: the two forms match different files"
import json, sys
def pairs(path):
    return sorted((v["from"], v["to"]) for v in json.load(open(path))["summary"]["violations"])
imported, optional = pairs(sys.argv[1]), pairs(sys.argv[2])
assert imported == optional, (imported, optional)
assert [to for _, to in imported] == ["app/b/__init__.py", "app/b/c.py", "app/b/d/e.py"], imported
PY

if [ "$fails" -gt 0 ]; then echo "$fails failure(s)" >&2; exit 1; fi
echo "e2e_import_linter: all passed"
