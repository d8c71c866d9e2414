#!/usr/bin/env bash
# End-to-end cruises of small Python trees written here: package precedence, source encodings,
# the package roots that build back ends declare, the warning for packages under no root, the
# no-modules message, --info's language listing and licences read from classifiers.
. "$(dirname "$0")/e2e_common.sh"
export SOURCE_DATE_EPOCH=1767225600
export NO_COLOR=1
unset VIRTUAL_ENV

# The trees carry no configuration on purpose; the line saying so is dropped, so that any other
# warning still shows.
run_in() {
  local dir=$1; shift
  (cd "$dir" && "$bin" "$@" </dev/null >"$out" 2>"$err"); code=$?
  sed -i '/^warning: no configuration file found in .*; cruising with no rules$/d' "$err"
}
# check <name> <exit> <stdout-substring> <stderr-substring>: an empty substring asks for an
# empty stream.
check() {
  local name=$1 want_code=$2 want_out=$3 want_err=$4
  [ "$code" = "$want_code" ] || fail "$name: exit $code, wanted $want_code; stderr: $(cat "$err")"
  if [ -z "$want_out" ]; then [ -s "$out" ] && fail "$name: stdout should be empty: $(head -c 300 "$out")"
  else grep -qF -- "$want_out" "$out" || fail "$name: stdout lacks '$want_out': $(head -c 600 "$out")"; fi
  if [ -z "$want_err" ]; then [ -s "$err" ] && fail "$name: stderr should be empty: $(cat "$err")"
  else grep -qF -- "$want_err" "$err" || fail "$name: stderr lacks '$want_err': $(cat "$err")"; fi
  return 0
}
# tree <name> <path> <text> [<path> <text>...]: a fresh folder holding the files.
tree() {
  local dir=$work/$1; shift; rm -rf "$dir"; mkdir -p "$dir"
  while [ $# -gt 0 ]; do mkdir -p "$(dirname "$dir/$1")"; printf "$2" >"$dir/$1"; shift 2; done
  echo "$dir"
}
# resolved <name> <from> <to>: the last JSON result has the edge from a source to a resolution.
resolved() {
  python3 - "$out" "$2" "$3" <<'PY' || fail "$1: no edge $2 -> $3"
import json, sys
doc = json.load(open(sys.argv[1]))
m = [m for m in doc["modules"] if m["source"] == sys.argv[2]]
sys.exit(0 if m and any(d["resolved"] == sys.argv[3] for d in m[0]["dependencies"]) else 1)
PY
}

# A regular package wins over a module file of the same name in one folder, as in CPython.
p=$(tree precedence pyproject.toml '[project]\nname = "x"\n' main.py 'import pkg\n' \
  pkg.py '' pkg/__init__.py '')
run_in "$p" cruise . -T json
check "package precedence" 0 '"source": "main.py"' ""
resolved "package precedence" main.py pkg/__init__.py

# A declared source encoding decodes the file; a codec the bytes do not fit keeps the warning.
e=$(tree encodings pyproject.toml '[project]\nname = "x"\n' pkg/__init__.py '' pkg/b.py '' \
  pkg/latin.py '# -*- coding: latin-1 -*-\nfrom pkg import b\ns = "\351t\351"\n' \
  pkg/win.py '#!/usr/bin/env python\n# vim: set fileencoding=cp1252 :\nimport pkg.b\ns = "\200"\n')
run_in "$e" cruise . -T json
check "declared encodings" 0 '"source": "pkg/latin.py"' ""
resolved "latin-1 source" pkg/latin.py pkg/b.py
resolved "cp1252 source" pkg/win.py pkg/b.py
printf '# coding: ascii\nimport pkg.b\ns = "\351"\n' >"$e/pkg/ascii.py"
run_in "$e" cruise . -T json
check "undecodable source" 0 '"source": "pkg/ascii.py"' \
  "pkg/ascii.py: could not be read (the bytes do not decode as the declared encoding \`ascii\`); the module has no dependencies in this run"

# The package roots that Poetry, Hatch, PDM and setuptools declare are import roots.
for backend in \
  'poetry|[tool.poetry]\npackages = [{include = "mypkg", from = "lib"}]\n' \
  'hatch|[tool.hatch.build.targets.wheel]\npackages = ["lib/mypkg"]\n' \
  'hatch-sources|[tool.hatch.build.targets.wheel]\nsources = ["lib"]\n' \
  'pdm|[tool.pdm.build]\npackage-dir = "lib"\n' \
  'setuptools|[tool.setuptools.package-dir]\nmypkg = "lib/mypkg"\n'; do
  name=${backend%%|*}
  r=$(tree "roots-$name" pyproject.toml "[project]\nname = \"mypkg\"\n${backend#*|}" \
    lib/mypkg/__init__.py '' lib/mypkg/a.py 'import mypkg.b\nfrom mypkg import c\n' \
    lib/mypkg/b.py '' lib/mypkg/c.py '')
  run_in "$r" cruise . -T json
  check "$name roots" 0 '"source": "lib/mypkg/a.py"' ""
  resolved "$name roots" lib/mypkg/a.py lib/mypkg/b.py
  resolved "$name roots" lib/mypkg/a.py lib/mypkg/c.py
done
# Undeclared, the package lies in the tree under no root: one warning names the folder.
u=$(tree unrooted pyproject.toml '[project]\nname = "mypkg"\n' lib/mypkg/__init__.py '' \
  lib/mypkg/a.py 'import mypkg.b\nimport os\n' lib/mypkg/b.py 'import mypkg\n')
run_in "$u" cruise . -T json
check "packages under no root" 0 '"source": "lib/mypkg/a.py"' \
  'add "lib" to languages.python.roots'
[ "$(grep -c 'languages.python.roots' "$err")" = 1 ] || fail "the roots warning comes once: $(cat "$err")"
# A tenth of the absolute imports or fewer is no layout fault: no warning.
printf 'import mypkg.b\nimport os\nimport re\nimport io\nimport sys\nimport json\nimport abc\nimport ast\nimport csv\nimport enum\n' >"$u/lib/mypkg/a.py"
printf '' >"$u/lib/mypkg/b.py"
run_in "$u" cruise . -T json
check "one import in ten under no root" 0 '"source": "lib/mypkg/a.py"' ""
printf 'languages:\n  python:\n    roots: [lib]\n' >"$u/archwarden.yaml"
run_in "$u" cruise . -T json
check "the root added" 0 '"source": "lib/mypkg/a.py"' ""
resolved "the root added" lib/mypkg/a.py lib/mypkg/b.py
# A package right under a root is under a root: imports of modules it lacks are unresolved
# without advice to add the root it already has, in a src layout and at the project's top.
for pkg in src/app app; do
  g=$(tree "missing-module-${pkg%%/*}" pyproject.toml '[project]\nname = "app"\n' \
    "$pkg/__init__.py" '' "$pkg/a.py" 'import app.gone\n')
  run_in "$g" cruise . -T json
  check "missing module in $pkg" 0 '"couldNotResolve": true' ""
  resolved "missing module in $pkg" "$pkg/a.py" app.gone
done

# Importing a module runs its package's __init__.py and every enclosing one's: those are no
# orphans, on the rule's road and on the plain cruise's; a package nothing imports still is.
# orphans <name> <want>: the sorted sources the last JSON result marks as orphans.
orphans() {
  local got
  got=$(python3 -c 'import json, sys
print(" ".join(sorted(m["source"] for m in json.load(open(sys.argv[1]))["modules"] if m.get("orphan"))))' "$out")
  [ "$got" = "$2" ] || fail "$1: orphans '$got', wanted '$2'"
}
for row in \
  'a module of a package|import pkg.mod|other/__init__.py other/mod.py pkg/sub/__init__.py pkg/sub/deep.py' \
  'a module of a subpackage|import pkg.sub.deep|other/__init__.py other/mod.py pkg/mod.py' \
  'no module of either package|import os|other/__init__.py other/mod.py pkg/__init__.py pkg/mod.py pkg/sub/__init__.py pkg/sub/deep.py'; do
  IFS='|' read -r name main want <<<"$row"
  o=$(tree orphans pyproject.toml '[project]\nname = "x"\n' main.py "$main\n" pkg/__init__.py '' \
    pkg/mod.py '' pkg/sub/__init__.py '' pkg/sub/deep.py '' other/__init__.py '' other/mod.py '')
  run_in "$o" cruise . -T json
  check "$name, no rules" 0 '"source": "main.py"' ""
  orphans "$name, no rules" "$want"
  printf 'forbidden:\n  - name: no-orphans\n    severity: warn\n    from: { orphan: true }\n    to: {}\n' \
    >"$o/archwarden.yaml"
  run_in "$o" cruise . -T json
  check "$name, no-orphans" 0 '"source": "main.py"' ""
  orphans "$name, no-orphans" "$want"
done

# A Python tree without a project file: the message says what would switch Python on.
n=$(tree noproject app/main.py 'import os\n')
run_in "$n" cruise .
check "no project file" 2 "" "looked for TypeScript and JavaScript; Python is read when the folder holds pyproject.toml, setup.cfg or setup.py, or the configuration has a languages.python block"
printf 'languages:\n  python: {}\n' >"$n/archwarden.yaml"
run_in "$n" cruise . -T json
check "languages.python switches it on" 0 '"source": "app/main.py"' ""

# --info lists each language with its extensions and roots, or what would switch it on.
i=$(tree info pyproject.toml '[project]\nname = "x"\n' src/x/__init__.py '')
run_in "$i" cruise --info
check "--info with Python" 0 "  Python: .py; import roots src" ""
grep -qF "  C# and .NET: not in use; it is read when the folder holds a .sln or .slnx file" "$out" ||
  fail "--info names .NET: $(cat "$out")"
[ "$(grep -c '^  \.' "$out")" = 13 ] || fail "--info still lists thirteen extensions"
printf 'languages:\n  python:\n    roots: [src, tests]\n    stubs: true\n' >"$i/archwarden.yaml"
touch "$i/App.sln"
run_in "$i" cruise --info
check "--info with configured roots" 0 "  Python: .py .pyi; import roots src, tests" ""
grep -qF "  C# and .NET: built assemblies .dll with their portable .pdb (compiled mode) of App.sln" "$out" ||
  fail "--info names the solution: $(cat "$out")"
run_in "$n" cruise --info --no-config
check "--info without Python" 0 "  Python: not in use; it is read when the folder holds pyproject.toml" ""

# A distribution that names its licence only by classifiers.
site=.venv/lib/python3.11/site-packages
l=$(tree licence pyproject.toml '[project]\nname = "x"\n' main.py 'import foo\nimport bar\n' \
  $site/foo-1.0.dist-info/METADATA 'Metadata-Version: 2.1\nName: foo\nClassifier: Programming Language :: Python\nClassifier: License :: OSI Approved :: MIT License\n\nbody\n' \
  $site/foo-1.0.dist-info/top_level.txt 'foo\n' $site/foo/__init__.py '' \
  $site/bar-1.0.dist-info/METADATA 'Name: bar\nLicense: BSD-3-Clause\nClassifier: License :: OSI Approved :: MIT License\n' \
  $site/bar-1.0.dist-info/top_level.txt 'bar\n' $site/bar/__init__.py '')
run_in "$l" cruise . -T json
check "classifier licence" 0 '"license": "MIT License"' ""
grep -qF '"license": "BSD-3-Clause"' "$out" || fail "the License header wins over classifiers"

if [ "$fails" -gt 0 ]; then echo "$fails failure(s)" >&2; exit 1; fi
echo "e2e_python: all passed"
