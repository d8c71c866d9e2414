#!/usr/bin/env bash
# The wildcards of a uv workspace's `members` list, as init expands them, against picomatch
# (dot: true) on the same folder names. Differences kept on purpose, and so left out of the
# comparison: names beginning with "." and "node_modules" are never members, and "*" is the only
# special character (picomatch's ?, [...], {...} and extglobs are not used in the patterns).
. "$(dirname "$0")/e2e_common.sh"
here=$(cd "$(dirname "$0")" && pwd)
oracle=$here/tools/glob-oracle/node_modules/picomatch
[ -f "$oracle/package.json" ] || { echo "FAIL: $oracle is missing; run scripts/setup-test-tools" >&2; exit 1; }
export SOURCE_DATE_EPOCH=1767225600 NO_COLOR=1
export GIT_CONFIG_GLOBAL=$work/gitconfig GIT_CONFIG_NOSYSTEM=1

names=(a ab abc ba bab b.c c.b aaa aaab x-y-z pkg-api-svc pkg-svc svc .hidden node_modules
  'a b' aXbYc)
patterns=('*' 'a*' '*b' 'a*c' 'a*b*c' '*a*' 'ab' '*.*' 'b.*' '*-*-*' 'pkg-*-svc' 'pkg-*'
  '*a*a*a*b' '**' 'a**b' '*svc' 'x*z' '.*' 'node_*' 'a *' '*c*c')
r=$work/repo
mkdir -p "$r/packages"; git -C "$r" init -q .
for n in "${names[@]}"; do
  mkdir -p "$r/packages/$n"
  printf '[project]\nname = "p"\n' >"$r/packages/$n/pyproject.toml"
  printf 'X = 1\n' >"$r/packages/$n/m.py"
done
printf 'X = 1\n' >"$r/main.py"

for p in "${patterns[@]}"; do
  printf '[tool.uv.workspace]\nmembers = ["packages/%s"]\n' "$p" >"$r/pyproject.toml"
  (cd "$r" && "$bin" init --dry-run </dev/null >"$out" 2>"$err"); code=$?
  [ "$code" = 0 ] || { fail "$p: init exits $code: $(head -c 300 "$err")"; continue; }
  ours=$(sed -n 's/^# Found: Python (\(.*\)).*/\1/p' "$out" | sed 's/, /\n/g' | sed 's|^packages/||' | sort)
  theirs=$(node -e '
    const pm = require(process.argv[1]);
    const names = process.argv.slice(3).filter((n) => !n.startsWith(".") && n !== "node_modules");
    const isMatch = pm(process.argv[2], { dot: true });
    console.log(names.filter((n) => isMatch(n)).sort().join("\n"));' "$oracle" "$p" "${names[@]}" | LC_ALL=C sort)
  ours=$(printf '%s\n' "$ours" | LC_ALL=C sort)
  [ -n "${AW_SHOW:-}" ] && echo "$p: $(echo $ours)"
  [ "$ours" = "$theirs" ] || fail "members '$p': archwarden [$(echo $ours)], picomatch [$(echo $theirs)]"
done

[ "$fails" = 0 ] || { echo "$fails failure(s)" >&2; exit 1; }
echo "workspace wildcards against picomatch: all passed"
