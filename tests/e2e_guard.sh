#!/usr/bin/env bash
# The guard as an agent's session uses it: `guard --watch` on a FIFO in a repository that was
# never cruised, edited, added to, renamed in and deleted from while it runs. After each pass
# the graph it hands to servers evaluates to what a cold cruise finds, its recorded answer is
# what the Stop hook's own cruise prints, and the Stop hook answered from the guard prints the
# same; a configuration input that disappears makes the hook report the failure, not "clean".
# Closing the FIFO stops the guard and removes its files. Also `guard` run once, its refusals,
# and `hooks install`.
# AW_UPDATE_GOLDENS=1 rewrites the golden files from the binary instead of comparing.
. "$(dirname "$0")/e2e_common.sh"
here=$(cd "$(dirname "$0")" && pwd)
golden_dir=$here/golden/guard
repo=$work/repo
cold=$work/cold

mkdir -p "$repo/src/a" "$repo/src/b"
cat >"$repo/archwarden.yaml" <<'EOF'
forbidden:
  - name: no-a-to-b
    severity: error
    from: { path: "^src/a" }
    to: { path: "^src/b" }
options:
  tsConfig:
    fileName: tsconfig.json
EOF
printf '{"compilerOptions": {}}\n' >"$repo/tsconfig.json"
printf "import { b } from '../b/b';\nexport const a = b;\n" >"$repo/src/a/a.ts"
printf 'export const b = 1;\n' >"$repo/src/b/b.ts"
git -C "$repo" init -q && git -C "$repo" add -A && git -C "$repo" -c user.email=t@t -c user.name=t \
  commit -qm start || fail "git init"

# The Stop hook's cruise in a copy of the repository that no guard watches.
cold_hook() {
  rm -rf "$cold"; mkdir -p "$cold"
  (cd "$repo" && tar --exclude=./.graph --exclude=./.git -cf - .) | (cd "$cold" && tar -xf -)
  (cd "$cold" && echo '{}' | "$bin" cruise --output-type agent --from-hook src \
    >"$work/cold.out" 2>"$work/cold.err"; echo $? >"$work/cold.rc")
  sed -i "s|$cold|REPO|g" "$work/cold.err"
}

# The evaluated form of a graph document, without the options it was run with.
evaluated() {
  python3 -c 'import json,sys; d=json.load(sys.stdin); d["summary"].pop("optionsUsed",None); print(json.dumps(d,sort_keys=True))'
}

status_lines() { grep -c -E '^guard: (read everything|checked)' "$work/guard.err"; }

# wait_status <n>: until the guard has written its n-th status line (10 s at most).
wait_status() {
  local i
  for i in $(seq 200); do
    [ "$(status_lines)" -ge "$1" ] && return 0
    sleep 0.05
  done
  fail "no status line $1 from the guard: $(cat "$work/guard.err")"
  return 1
}

# check <label>: the record, the graph and the Stop hook after the last pass.
check() {
  local label=$1 i same=
  cold_hook
  if [ -s "$work/cold.out" ] || [ "$(cat "$work/cold.rc")" = 0 ]; then
    # A pass may have caught a save half done; the next one settles it.
    for i in $(seq 100); do
      python3 -c 'import json,sys; f=json.load(open(sys.argv[1])); sys.stdout.write(f["answer"])' \
        "$repo/.graph/guard/findings.json" >"$work/answer" 2>/dev/null
      cmp -s "$work/answer" "$work/cold.out" && break
      sleep 0.05
    done
    cmp -s "$work/answer" "$work/cold.out" ||
      fail "$label: answer differs from the hook's cruise: $(head -c 300 "$work/answer")"
    python3 -c 'import json,sys; f=json.load(open(sys.argv[1])); sys.exit("error" in f)' \
      "$repo/.graph/guard/findings.json" || fail "$label: the record carries an error"
    (cd "$cold" && "$bin" cruise -T json src | evaluated) >"$work/cold.graph"
    # The writer thread stores graph.json off the loop's thread: give it a moment.
    for i in $(seq 100); do
      (cd "$repo" && "$bin" cruise --graph .graph/guard/graph.json -T json 2>/dev/null |
        evaluated) >"$work/guard.graph" 2>/dev/null
      if cmp -s "$work/guard.graph" "$work/cold.graph"; then same=1; break; fi
      sleep 0.05
    done
    [ -n "$same" ] || fail "$label: graph.json does not evaluate to the cold cruise's graph"
  fi
  (cd "$repo" && echo '{}' | "$bin" cruise --output-type agent --from-hook src \
    >"$work/hook.out" 2>"$work/hook.err"; echo $? >"$work/hook.rc")
  sed -i "s|$repo|REPO|g" "$work/hook.err"
  cmp -s "$work/hook.out" "$work/cold.out" || fail "$label: the hook printed $(head -c 300 "$work/hook.out")"
  cmp -s "$work/hook.err" "$work/cold.err" || fail "$label: the hook's stderr: $(cat "$work/hook.err")"
  cmp -s "$work/hook.rc" "$work/cold.rc" || fail "$label: the hook exited $(cat "$work/hook.rc")"
}

# save <file> <text>: written beside and renamed into place, as editors save.
save() { printf '%b' "$2" >"$work/saving" && mv "$work/saving" "$repo/$1"; }

mkfifo "$work/fifo"
(cd "$repo" && exec "$bin" guard --watch src <"$work/fifo" 2>"$work/guard.err") &
guard_pid=$!
exec 7>"$work/fifo"
wait_status 1
# The watching line follows the first status line.
for i in $(seq 200); do
  grep -q '^guard: watching ' "$work/guard.err" && break
  sleep 0.05
done
grep -q '^guard: watching 2 source(s) and ' "$work/guard.err" || fail "no watching line"
# The watching guard leaves the processor to the editor and the hooks first: each of its threads
# runs at a lower priority (the niceness, the 17th field after the command's name).
for stat in /proc/"$guard_pid"/task/*/stat; do
  nice=$(sed 's/.*) //' "$stat" | cut -d' ' -f17)
  [ "$nice" -ge 10 ] || fail "a thread of the guard runs at niceness $nice: $stat"
done
check "first read"
grep -q '"decision":"block"' "$work/answer" || fail "the first answer does not block"

n=1
# step <label>: after a change, at least one more pass, then the checks once it has settled.
step() { wait_status $((n + 1)) && check "$1"; n=$(status_lines); }

save src/a/a.ts 'export const a = 2;\n'
step "edit"
grep -q '^guard: checked src/a/a.ts again in ' "$work/guard.err" || fail "the edit was not re-checked"
[ -s "$work/answer" ] && fail "the edit removed the import, yet the answer is not clean"

save src/a/a.ts "import { b } from '../b/b';\nexport const a = b + 1;\n"
step "import again"

# A save written in place in two writes with a pause between them: a pass woken by the first
# write may check the half-written file; the record after the second answers for the whole one.
printf "export const a = 3;\n" >"$repo/src/a/a.ts"
sleep 0.1
printf "import { b } from '../b/b';\nexport const a = b + 3;\n" >"$repo/src/a/a.ts"
step "save written in two steps"
grep -q '"decision":"block"' "$work/answer" || fail "the second write's import does not block"

# A folder moved in: the re-check walks again and reads only what came with it.
full_reads=$(grep -c 'reading everything again' "$work/guard.err")
mkdir -p "$work/c"
printf "import { b } from '../b/b';\nexport const c = b;\n" >"$work/c/c.ts"
mv "$work/c" "$repo/src/c"
step "add"
grep -q '^guard: checked src/c/c.ts again in ' "$work/guard.err" ||
  fail "the new folder was not re-checked: $(tail -3 "$work/guard.err")"
save src/c/c.ts "import { b } from '../b/b';\nexport const c = b + 1;\n"
step "edit of the added file"
[ "$(grep -c 'reading everything again' "$work/guard.err")" = "$full_reads" ] ||
  fail "the new folder read everything: $(tail -6 "$work/guard.err")"

mv "$repo/src/b/b.ts" "$repo/src/b/d.ts"
step "rename"
save src/a/a.ts "import { b } from '../b/d';\nexport const a = b;\n"
step "import of the renamed file"

# A source that an import waits for: the re-check walks again and resolves the importer again
# without reading everything, and its answer names the new violation as a cold cruise does.
full_reads=$(grep -c 'reading everything again' "$work/guard.err")
save src/a/a.ts "import { b } from '../b/d';\nimport { e } from '../b/e';\nexport const a = b + e;\n"
step "import of a file not there yet"
save src/b/e.ts 'export const e = 1;\n'
step "the awaited file added"
grep -q '^guard: checked src/b/e.ts again in ' "$work/guard.err" ||
  fail "the added file was not re-checked: $(tail -3 "$work/guard.err")"
grep -q '"decision":"block"' "$work/answer" || fail "the awaited file's import does not block"
rm "$repo/src/b/e.ts"
step "the awaited file removed"
[ "$(grep -c 'reading everything again' "$work/guard.err")" = "$full_reads" ] ||
  fail "a source added or removed read everything: $(tail -6 "$work/guard.err")"
save src/a/a.ts "import { b } from '../b/d';\nexport const a = b;\n"
step "import of the gone file taken away"

# The hook takes the guard's answer rather than cruising: contents changed behind a stamp the
# guard trusts (same size, same time) leave its record as it was, and the hook prints that.
printf "import { b } from '../b/d';\nexport const a = 1;\n" >"$work/hidden"
touch -r "$repo/src/a/a.ts" "$work/hidden"
mv "$work/hidden" "$repo/src/a/a.ts"
sleep 0.3
(cd "$repo" && echo '{}' | "$bin" cruise --output-type agent --from-hook src >"$work/hook.out")
grep -q '"decision":"block"' "$work/hook.out" || fail "the hook did not take the guard's answer"
# The same paths written another way take the guard's answer too.
for p in ./src/ src/ ./src; do
  (cd "$repo" && echo '{}' | "$bin" cruise --output-type agent --from-hook "$p" >"$work/hook.out")
  grep -q '"decision":"block"' "$work/hook.out" || fail "the hook on $p did not take the guard's answer"
done
# A hook for other paths cruises on its own and says once which paths the guard answers for.
(cd "$repo" && echo '{}' | "$bin" cruise --output-type agent --from-hook src/a \
  >"$work/hook.out" 2>"$work/hook.err")
grep -q '"decision":"block"' "$work/hook.out" && fail "the hook on src/a took the guard's answer"
[ "$(grep -c 'the guard running here answers for `src`, and this hook asks for `src/a`' \
  "$work/hook.err")" = 1 ] || fail "the hook on src/a did not name the guard's paths once: $(cat "$work/hook.err")"
cold_hook
[ -s "$work/cold.out" ] && fail "the hidden edit should make the hook's own cruise clean"
save src/a/a.ts "import { b } from '../b/d';\nexport const a = b;\n"
step "edit behind the guard undone"

rm "$repo/src/c/c.ts"
step "delete"
grep -q '^guard: checked src/c/c.ts again in ' "$work/guard.err" ||
  fail "the deletion was not re-checked: $(tail -3 "$work/guard.err")"

mv "$repo/tsconfig.json" "$work/tsconfig.json"
step "tsconfig deleted"
grep -q 'tsconfig.json changed; reading everything again' "$work/guard.err" ||
  fail "the deleted tsconfig did not read everything again"
python3 -c 'import json,sys; f=json.load(open(sys.argv[1])); sys.exit(not f.get("error") or f["answer"] != "")' \
  "$repo/.graph/guard/findings.json" || fail "the record of the failed read carries no error"
grep -q '^archwarden cruise: ' "$work/hook.err" || fail "the hook did not report the failure"
grep -q '^guard: read everything (extract [0-9]* ms, answer [0-9]* ms); no answer: ' \
  "$work/guard.err" || fail "no status line says 'no answer'"

# While the read fails the guard reads everything again each pass; once the file is back the
# record recovers.
mv "$work/tsconfig.json" "$repo/tsconfig.json"
for i in $(seq 200); do
  python3 -c 'import json,sys; f=json.load(open(sys.argv[1])); sys.exit("error" in f)' \
    "$repo/.graph/guard/findings.json" 2>/dev/null && break
  sleep 0.05
done
n=$(status_lines)
check "tsconfig back"

exec 7>&-
wait "$guard_pid"; code=$?
[ "$code" = 0 ] || fail "the guard exited $code"
[ "$(tail -1 "$work/guard.err")" = "guard: standard input closed; stopped" ] ||
  fail "last line: $(tail -1 "$work/guard.err")"
for f in findings.json request graph.json; do
  [ -e "$repo/.graph/guard/$f" ] && fail "$f left behind"
done

# --- An editor server beside a watching guard: after random saves its diagnostics equal those
# of a server started afresh on a cold cruise of the same tree, and the guard's answer that of
# the hook's own cruise. The saves are answered by the server's own engine either way, and the
# cache their cruise would write is stored once the server is quiet (or when it stops).
lsp=$work/lsp
mkdir -p "$lsp/src/a" "$lsp/src/b" "$lsp/src/c"
cat >"$lsp/archwarden.yaml" <<'EOF'
forbidden:
  - name: no-a-to-b
    severity: error
    fix: go through src/c
    from: { path: "^src/a" }
    to: { path: "^src/b" }
  - name: no-circular
    severity: warn
    from: {}
    to: { circular: true }
EOF
for f in a/a1 a/a2 b/b1 b/b2 c/c1; do printf 'export const v = 0;\n' >"$lsp/src/$f.ts"; done
rm -f "$work/fifo"; mkfifo "$work/fifo"
(cd "$lsp" && exec "$bin" guard --watch . <"$work/fifo" 2>"$work/guard.err") &
guard_pid=$!
exec 7>"$work/fifo"
wait_status 1
python3 "$here/lsp_edit_differential.py" "$bin" "$lsp" "$work/lsp-cold" 12 92 guard ||
  fail "the editor server beside the guard"
[ -e "$lsp/.graph/cache" ] || fail "the saves beside the guard stored no cache"
# While an editor's server checks a save (it holds a read lock on the guard's editor.lock), the
# guard's check of the same save waits, and follows once the lock is let go.
before=$(status_lines)
python3 - "$lsp/.graph/guard/editor.lock" "$work/editor-held" "$work/editor-go" <<'PY' &
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDONLY)
fcntl.lockf(fd, fcntl.LOCK_SH)
open(sys.argv[2], "w").close()
while not os.path.exists(sys.argv[3]):
    time.sleep(0.02)
PY
holder=$!
for i in $(seq 500); do [ -e "$work/editor-held" ] && break; sleep 0.02; done
[ -e "$work/editor-held" ] || fail "the editor lock was not taken"
printf 'export const v = 7;\n' >"$lsp/src/c/c1.ts"
sleep 1
[ "$(status_lines)" = "$before" ] ||
  fail "the guard checked a save while an editor's server held its lock: $(tail -2 "$work/guard.err")"
touch "$work/editor-go"
wait "$holder"
wait_status $((before + 1))
# The server takes that lock for each save it checks (its calls traced), and its answers and
# the guard's stay those of cold runs.
lsp_real=$(cd "$lsp" && pwd -P)
cat >"$work/traced" <<EOF
#!/usr/bin/env bash
if [ "\$1" = serve ] && [ "\$(pwd -P)" = "$lsp_real" ]; then
  exec strace -f -qq --seccomp-bpf -e trace=openat,fcntl -o "$work/lsp.trace" "$bin" "\$@"
fi
exec "$bin" "\$@"
EOF
chmod +x "$work/traced"
python3 "$here/lsp_edit_differential.py" "$work/traced" "$lsp" "$work/lsp-cold" 2 17 guard ||
  fail "the traced editor server beside the guard"
python3 - "$work/lsp.trace" <<'PY' || fail "the editor server took no editor lock for its saves"
import re, sys
opened, locks = set(), 0
for line in open(sys.argv[1]):
    m = re.search(r'openat\(.*/\.graph/guard/editor\.lock", O_RDONLY[^)]*\) = (\d+)', line)
    if m:
        opened.add(m.group(1))
    m = re.search(r'fcntl\((\d+), F_OFD_SETLK, \{l_type=F_RDLCK.*\) = 0', line)
    if m and m.group(1) in opened:
        locks += 1
sys.exit(0 if locks >= 2 else 1)
PY
rm -rf "$lsp/.graph/cache"
exec 7>&-
wait "$guard_pid"
python3 "$here/lsp_edit_differential.py" "$bin" "$lsp" "$work/lsp-cold" 3 7 ||
  fail "the editor server without a guard"
[ -e "$lsp/.graph/cache" ] || fail "the saves without a guard stored no cache"
# Changes of every kind (the configuration, a created and a deleted file, a tsconfig.json, a
# package outside the sources), each save equal to a cold server's; and a save that only the
# server's own engine answers as it does.
python3 "$here/lsp_change_steps.py" "$bin" "$work/lsp-steps" || fail "the editor server's changes"

# --- guard run once, and its refusals.
run() { (cd "$repo" && "$bin" "$@") >"$out" 2>"$err"; code=$?; }
printf 'export const a = 1;\n' >"$repo/src/a/a.ts"
run guard src
[ "$code" = 0 ] || fail "guard exited $code"
grep -q -E '^guard: read everything \(extract [0-9]+ ms, answer [0-9]+ ms\); clean: the hook lets the turn end$' \
  "$err" || fail "guard's line: $(cat "$err")"
[ "$(wc -l <"$err")" = 1 ] || fail "guard wrote more than one line"
python3 -c 'import json,sys; f=json.load(open(sys.argv[1])); sys.exit(f["answer"] != "" or f["rechecked"] != [])' \
  "$repo/.graph/guard/findings.json" || fail "the record of a clean guard"
run guard --config - src
[ "$code" = 3 ] || fail "guard --config - exited $code"
grep -q '^archwarden guard: --config - reads standard input' "$err" || fail "$(cat "$err")"
rm "$repo/.graph/guard/findings.json"
printf 'forbidden: [\n' >"$repo/broken.yaml"
run guard --config broken.yaml src
[ "$code" = 3 ] || fail "guard with a broken configuration exited $code"
grep -q '^archwarden guard: ' "$err" || fail "$(cat "$err")"
[ -e "$repo/.graph/guard/findings.json" ] && fail "a broken configuration wrote a record"

# A guard that no longer runs is not waited for: neither the record of a guard run once nor
# that of a watching guard killed keeps the Stop hook from cruising at once.
hook_ms() {
  local start=$(date +%s%N)
  (cd "$repo" && echo '{}' | "$bin" cruise --output-type agent --from-hook src) >"$out" 2>"$err"
  echo $((($(date +%s%N) - start) / 1000000))
}
run guard src
sleep 0.05
ms=$(hook_ms)
[ "$ms" -lt 2500 ] || fail "the Stop hook waited $ms ms on a guard run once"
rm -f "$work/fifo"; mkfifo "$work/fifo"
(cd "$repo" && exec "$bin" guard --watch src <"$work/fifo" 2>"$work/guard.err") &
guard_pid=$!
exec 7>"$work/fifo"
wait_status 1
kill -9 "$guard_pid"; wait "$guard_pid" 2>/dev/null
exec 7>&-
ms=$(hook_ms)
[ "$ms" -lt 2500 ] || fail "the Stop hook waited $ms ms on a killed guard"
[ -e "$repo/.graph/guard/findings.json" ] || fail "the killed guard left no record to skip"
rm -f "$repo/.graph/guard/findings.json"

# A Stop hook already active ends the turn without asking anybody.
(cd "$repo" && echo '{"stop_hook_active": true}' | "$bin" cruise --from-hook src) >"$out" 2>"$err"
[ $? = 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ] || fail "an active Stop hook printed something"

# --- hooks install: fresh, again (nothing twice), and merged into other tools' files.
golden_file() {
  local file=$golden_dir/$1 got=$2
  if [ "${AW_UPDATE_GOLDENS:-}" = 1 ]; then
    mkdir -p "$golden_dir"; cp "$got" "$file"
  elif ! cmp -s "$got" "$file"; then
    fail "$got differs from $file:"; diff "$file" "$got" | head -20 >&2
  fi
}
proj=$work/proj; mkdir -p "$proj"
(cd "$proj" && "$bin" hooks install --claude-code --mcp) >"$out" 2>"$err"
[ $? = 0 ] && [ ! -s "$err" ] || fail "hooks install: $(cat "$err")"
sed "s|$proj|PROJECT|g" "$out" >"$work/report"
golden_file install-report.txt "$work/report"
golden_file settings.json "$proj/.claude/settings.json"
golden_file mcp.json "$proj/.mcp.json"
(cd "$proj" && "$bin" hooks install --claude-code --mcp) >"$out" 2>"$err"
golden_file settings.json "$proj/.claude/settings.json"
golden_file mcp.json "$proj/.mcp.json"

other=$work/other; mkdir -p "$other/.claude" "$other/real"
cat >"$other/real/settings.json" <<'EOF'
{"model": "x", "hooks": {"Stop": [{"hooks": [{"type": "command", "command": "other-tool"}]}]}}
EOF
chmod 600 "$other/real/settings.json"
ln -s ../real/settings.json "$other/.claude/settings.json"
(cd "$other" && "$bin" hooks install --claude-code) >"$out" 2>"$err" || fail "merge: $(cat "$err")"
[ -L "$other/.claude/settings.json" ] || fail "the link to the settings was replaced"
[ "$(stat -c %a "$other/real/settings.json")" = 600 ] || fail "the settings' mode changed"
golden_file merged-settings.json "$other/real/settings.json"

# Values that are JSON but no object are refused like a file that is not JSON: untouched.
refuse() {
  local file=$1 body=$2 want=$3
  rm -rf "$other"; mkdir -p "$other/.claude"
  printf '%s' "$body" >"$other/$file"
  cp "$other/$file" "$work/before"
  shift 3
  (cd "$other" && "$bin" hooks install "$@") >"$out" 2>"$err"; code=$?
  [ "$code" = 3 ] || fail "$file holding $body: exit $code"
  [ -s "$out" ] && fail "$file holding $body: stdout $(cat "$out")"
  grep -qF "$want" "$err" || fail "$file holding $body: $(cat "$err")"
  cmp -s "$work/before" "$other/$file" || fail "$file holding $body was changed"
}
refuse .claude/settings.json '[1]' 'settings.json is an array, not a JSON object; fix it' --claude-code
refuse .claude/settings.json '{"hooks": [1]}' '"hooks" in '"$other"'/.claude/settings.json is an array' --claude-code
refuse .claude/settings.json '' 'is not JSON: ' --claude-code
refuse .claude/settings.json '{"hooks": {"PreToolUse": "mine"}}' '"hooks.PreToolUse" in '"$other"'/.claude/settings.json is a string, not a JSON array' --claude-code
refuse .mcp.json '{"mcpServers": "x"}' '"mcpServers" in '"$other"'/.mcp.json is a string' --claude-code --mcp
refuse .mcp.json '7' '.mcp.json is a number, not a JSON object' --claude-code --mcp
(cd "$other" && "$bin" hooks install) >"$out" 2>"$err"
[ $? = 3 ] && grep -q 'name the agent, --claude-code' "$err" || fail "hooks install without agent"

exit $((fails > 0))
