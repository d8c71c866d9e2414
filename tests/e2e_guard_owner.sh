#!/usr/bin/env bash
# Whose the guard's folder is: one live guard owns `.graph/guard` and its files say so. A second
# guard is refused, naming the first; a guard killed leaves a graph that `serve` no longer
# answers from; a guard whose folder another guard took over leaves that guard's files alone;
# an agent's server beside a guard answers an edit at once as a cold run does; the Stop hook
# does not wait for a guard that cannot answer sooner than a cold run;
# an editor server beside a guard cruises the guard's paths, so the command line's cache entry
# for them stays usable; and `count`/`query` say when they ran without the repository's
# configuration.
. "$(dirname "$0")/e2e_common.sh"

# new_repo <dir>: two layers with an edge the configuration forbids, and a test folder.
new_repo() {
  mkdir -p "$1/src/a" "$1/src/b" "$1/test"
  cat >"$1/archwarden.yaml" <<'EOF'
forbidden:
  - name: no-a-to-b
    severity: error
    from: { path: "^src/a" }
    to: { path: "^src/b" }
EOF
  printf "import { b } from '../b/b';\nexport const a = b;\n" >"$1/src/a/a.ts"
  printf 'export const b = 1;\n' >"$1/src/b/b.ts"
  printf "import { a } from '../src/a/a';\nexport const t = a;\n" >"$1/test/a.test.ts"
  git -C "$1" init -q && git -C "$1" add -A &&
    git -C "$1" -c user.email=t@t -c user.name=t commit -qm start || fail "git init in $1"
}

# start_guard <name> <repo> <paths...>: `guard --watch` reading the FIFO <name>.fifo; sets
# <name>_pid and keeps the FIFO open on a descriptor of its own (closed by stop_guard).
declare -A guard_fd
start_guard() {
  local name=$1 dir=$2; shift 2
  rm -f "$work/$name.fifo"; mkfifo "$work/$name.fifo"
  # The other guards' FIFOs are closed in this one, or it would keep them open past their stop.
  (
    for other in "${guard_fd[@]}"; do exec {other}>&-; done
    cd "$dir" && exec "$bin" guard --watch "$@" <"$work/$name.fifo" 2>"$work/$name.err"
  ) &
  eval "${name}_pid=$!"
  local fd
  exec {fd}>"$work/$name.fifo"
  guard_fd[$name]=$fd
}
stop_guard() {
  local fd=${guard_fd[$1]}
  exec {fd}>&-
  wait "$(eval echo "\$${1}_pid")" 2>/dev/null
}
# wait_for <seconds> <command...>: until the command succeeds.
wait_for() {
  local limit=$(($1 * 20)) i; shift
  for ((i = 0; i < limit; i++)); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}
owner_pid() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["pid"])' "$1/.graph/guard/owner.json" 2>/dev/null; }
findings_pid() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get("pid"))' "$1/.graph/guard/findings.json" 2>/dev/null; }
has_graph() { [ -s "$1/.graph/guard/graph.json" ]; }
record_of() { [ "$(findings_pid "$1")" = "$2" ]; }

# mcp_count <repo> <from> <to>: the structured answer of `serve`'s count tool, as sorted JSON.
mcp_count() {
  (cd "$1" && printf '%s\n' \
    '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"t","version":"1"}}}' \
    '{"jsonrpc":"2.0","method":"notifications/initialized"}' \
    "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"count\",\"arguments\":{\"from\":\"$2\",\"to\":\"$3\"}}}" |
    timeout 30 "$bin" serve) | python3 -c '
import json, sys
for line in sys.stdin:
    m = json.loads(line)
    if m.get("id") == 2:
        print(json.dumps(m["result"]["structuredContent"], sort_keys=True))'
}
cold_count() { (cd "$1" && "$bin" count --json --from "$2" --to "$3") | python3 -c 'import json,sys; print(json.dumps(json.load(sys.stdin), sort_keys=True))'; }

# --- A second guard is refused while the first lives, whether it watches or runs once; the
# first one's files stay as they were.
r=$work/second; new_repo "$r"
start_guard first "$r" src
wait_for 10 has_graph "$r" || fail "the first guard wrote no graph: $(cat "$work/first.err")"
cp "$r/.graph/guard/owner.json" "$work/owner.before"
for row in "watching|guard --watch src" "once|guard src" "other paths|guard --watch src test"; do
  label=${row%%|*}; line=${row#*|}
  (cd "$r" && timeout 20 "$bin" $line </dev/null) >"$out" 2>"$err"; code=$?
  [ "$code" = 3 ] || fail "second guard ($label): exit $code: $(cat "$err")"
  grep -qE "^archwarden guard: another guard keeps \.graph/guard current \(pid $first_pid, since [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+, on \`src\`\); stop it" "$err" ||
    fail "second guard ($label) does not name the first: $(cat "$err")"
  cmp -s "$work/owner.before" "$r/.graph/guard/owner.json" || fail "second guard ($label) touched the owner file"
  record_of "$r" "$first_pid" || fail "second guard ($label): the record is no longer the first guard's"
  has_graph "$r" || fail "second guard ($label) removed the first one's graph"
done
stop_guard first
for f in findings.json request graph.json owner.json; do
  [ -e "$r/.graph/guard/$f" ] && fail "the stopped guard left $f behind"
done

# --- A guard killed: its graph stays on disk, and `serve` answers as a cold run does, not from
# it; a guard started afterwards takes the folder and drops what the dead one left.
r=$work/killed; new_repo "$r"
start_guard dead "$r" src
wait_for 10 has_graph "$r" || fail "the guard to kill wrote no graph: $(cat "$work/dead.err")"
case "$(mcp_count "$r" '^src/a' '^src/b')" in
  '{"count": 1}') ;;
  *) fail "serve beside a live guard: $(mcp_count "$r" '^src/a' '^src/b')" ;;
esac
kill -9 "$dead_pid"; wait "$dead_pid" 2>/dev/null; stop_guard dead
printf "import { b } from '../b/b';\nexport const a2 = b;\n" >"$r/src/a/a2.ts"
touch -d '+1 hour' "$r/.graph/guard/graph.json"
has_graph "$r" || fail "the killed guard's graph is gone"
want=$(cold_count "$r" '^src/a' '^src/b')
case "$want" in *'"count": 2'*) ;; *) fail "the cold count: $want" ;; esac
got=$(mcp_count "$r" '^src/a' '^src/b')
[ "$got" = "$want" ] || fail "serve after the guard was killed answered $got, a cold run $want"
start_guard next "$r" src
wait_for 10 record_of "$r" "$next_pid" || fail "the next guard wrote no record: $(cat "$work/next.err")"
grep -q 'another guard' "$work/next.err" && fail "the dead guard's files refused the next one"
stop_guard next

# --- Two guards whose folder changed hands: somebody removed the first one's owner file and a
# second guard took the folder. Stopping the first leaves the second's files; stopping the
# second removes them.
r=$work/handover; new_repo "$r"
start_guard one "$r" src
wait_for 10 record_of "$r" "$one_pid" || fail "the first guard wrote no record"
rm "$r/.graph/guard/owner.json"
start_guard two "$r" src
wait_for 10 record_of "$r" "$two_pid" || fail "the second guard wrote no record: $(cat "$work/two.err")"
wait_for 10 has_graph "$r" || fail "the second guard wrote no graph"
stop_guard one
sleep 0.3
[ "$(owner_pid "$r")" = "$two_pid" ] || fail "the owner file is no longer the second guard's"
has_graph "$r" || fail "stopping the first guard removed the second one's graph"
[ -e "$r/.graph/guard/findings.json" ] || fail "stopping the first guard removed the second one's record"
stop_guard two
for f in findings.json graph.json owner.json; do
  [ -e "$r/.graph/guard/$f" ] && fail "the second guard left $f behind"
done

# --- An agent's server beside a live guard: a query sent at once after an edit answers from the
# tree as it is after the edit, as a cold run does, never from the graph the guard held before
# it. Several edits in a row, each a different size, some adding a file.
r=$work/agent; new_repo "$r"
start_guard agent "$r" src test
wait_for 10 has_graph "$r" || fail "the guard beside the agent wrote no graph: $(cat "$work/agent.err")"
python3 - "$bin" "$r" <<'EOF' || fail "the agent's server beside the guard"
import json, os, subprocess, sys
binary, repo = sys.argv[1:3]
def cold():
    out = subprocess.run([binary, "explain", "--json", "--", "no-a-to-b"], cwd=repo,
                         capture_output=True, timeout=60)
    return json.loads(out.stdout)
server = subprocess.Popen([binary, "serve", "--mcp"], cwd=repo, stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
def call(id, method, params):
    server.stdin.write((json.dumps({"jsonrpc": "2.0", "id": id, "method": method,
                                    "params": params}) + "\n").encode())
    server.stdin.flush()
    while True:
        line = server.stdout.readline()
        if not line:
            raise SystemExit("the server closed its output")
        message = json.loads(line)
        if message.get("id") == id:
            return message
call(1, "initialize", {"protocolVersion": "2024-11-05", "capabilities": {},
                       "clientInfo": {"name": "t", "version": "1"}})
faults = []
for step in range(8):
    imports = "import { b } from '../b/b';\n" if step % 2 else ""
    with open(os.path.join(repo, "src/a/a.ts"), "w") as f:
        f.write(imports + "export const a = %d;%s\n" % (step, " " * step))
    if step % 3 == 2:
        with open(os.path.join(repo, "src/a/n%d.ts" % step), "w") as f:
            f.write("import { b } from '../b/b';\nexport const n = b;\n")
    answer = call(2 + step, "tools/call", {"name": "explain", "arguments": {"rule": "no-a-to-b"}})
    got = answer["result"].get("structuredContent")
    want = cold()
    if got != want:
        faults.append("step %d: the server answered %s violation(s), a cold run %s" %
                      (step, got and got.get("violations"), want.get("violations")))
server.stdin.close()
server.wait(timeout=60)
if faults:
    raise SystemExit("; ".join(faults))
EOF
stop_guard agent

# --- The Stop hook weighs waiting for the guard against cruising: a guard whose re-checks cost
# as much as a cold run is not asked at all, one whose re-checks are quick is asked. The guard
# here pauses long between passes, so the record written into its folder mostly stays as
# written; a row the guard's own record overtook (it rewrites the record now and then) is tried
# again.
r=$work/weigh; new_repo "$r"
start_guard slow "$r" --interval 4000 src
wait_for 10 record_of "$r" "$slow_pid" || fail "the pausing guard wrote no record"
(cd "$r" && echo '{}' | "$bin" cruise --output-type agent --from-hook src) >"$work/cold.hook" 2>/dev/null
while IFS='|' read -r label recheck asked; do
  for attempt in 1 2 3 4 5 6; do
    rm -f "$r/.graph/guard/request"
    written=$(python3 -c '
import json, sys, time
path, recheck = sys.argv[1], int(sys.argv[2])
f = json.load(open(path))
now = int(time.time() * 1000)
f.update(writtenAt=now, seenUpTo=now - 1, fullReadMs=100, recheckMs=recheck, intervalMs=25)
json.dump(f, open(path + ".new", "w"))
print(now)' "$r/.graph/guard/findings.json" "$recheck")
    mv "$r/.graph/guard/findings.json.new" "$r/.graph/guard/findings.json"
    (cd "$r" && echo '{}' | "$bin" cruise --output-type agent --from-hook src) >"$out" 2>"$err"
    # The row holds only if the hook read the record as written here (the guard answering the
    # hook's request rewrites it too).
    [ "$asked" = yes ] && [ -e "$r/.graph/guard/request" ] && break
    python3 -c '
import json, sys
sys.exit(0 if json.load(open(sys.argv[1])).get("writtenAt") == int(sys.argv[2]) else 1)' \
      "$r/.graph/guard/findings.json" "$written" 2>/dev/null && break
  done
  cmp -s "$out" "$work/cold.hook" || fail "hook beside a guard ($label): $(head -c 300 "$out")"
  if [ "$asked" = yes ]; then
    [ -e "$r/.graph/guard/request" ] || fail "hook beside a guard ($label) did not ask it"
  else
    [ -e "$r/.graph/guard/request" ] && fail "hook beside a guard ($label) asked it"
  fi
done <<'EOF'
re-checks as slow as a cold run|1000|no
quick re-checks|5|yes
EOF
stop_guard slow

# --- An editor server beside a guard of `src test`: its graph names those paths, a save cruises
# them, and the cache entry the server stores in a quiet moment is the command line's.
r=$work/lsp; new_repo "$r"
stages() {
  (cd "$r" && "$bin" cruise --cache --progress performance-log -T err src test) >/dev/null 2>"$err"
  grep -oE '  extract \(.*\)$' "$err" | sed 's/^  //'
}
[ "$(stages)" = "extract (in full: no entry)" ] || fail "the first cached cruise: $(cat "$err")"
start_guard watcher "$r" src test
wait_for 10 has_graph "$r" || fail "the guard of src test wrote no graph"
python3 -c 'import json,sys; sys.exit(json.load(open(sys.argv[1]))["summary"]["optionsUsed"].get("args") != "src test")' \
  "$r/.graph/guard/graph.json" || fail "the guard's graph does not name its paths"
python3 - "$bin" "$r" <<'EOF' || fail "the editor server's save beside the guard"
import json, os, subprocess, sys, time
binary, repo = sys.argv[1:3]
def send(proc, message):
    body = json.dumps(message).encode()
    proc.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
    proc.stdin.flush()
def receive(proc):
    length = None
    while True:
        line = proc.stdout.readline()
        if not line:
            raise SystemExit("the server closed its output")
        line = line.strip()
        if not line:
            break
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])
    return json.loads(proc.stdout.read(length))
def diagnostics(proc, uri):
    while True:
        m = receive(proc)
        if m.get("method") == "textDocument/publishDiagnostics" and m["params"]["uri"] == uri:
            return m["params"]["diagnostics"]
proc = subprocess.Popen([binary, "serve", "--lsp"], cwd=repo, stdin=subprocess.PIPE,
                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
send(proc, {"jsonrpc": "2.0", "id": 1, "method": "initialize",
            "params": {"rootUri": "file://" + repo, "capabilities": {}}})
while receive(proc).get("id") != 1:
    pass
path = os.path.join(repo, "src/a/a.ts")
uri = "file://" + path
send(proc, {"jsonrpc": "2.0", "method": "textDocument/didOpen",
            "params": {"textDocument": {"uri": uri, "languageId": "typescript", "version": 1,
                                        "text": open(path).read()}}})
if len(diagnostics(proc, uri)) != 1:
    raise SystemExit("no diagnostic on open")
with open(path, "a") as f:
    f.write("export const more = b;\n")
send(proc, {"jsonrpc": "2.0", "method": "textDocument/didSave",
            "params": {"textDocument": {"uri": uri}}})
if len(diagnostics(proc, uri)) != 1:
    raise SystemExit("no diagnostic after the save")
# The quiet moment passes; the store runs and the server ends.
time.sleep(1.5)
send(proc, {"jsonrpc": "2.0", "id": 2, "method": "shutdown"})
send(proc, {"jsonrpc": "2.0", "method": "exit"})
proc.wait(timeout=60)
EOF
stop_guard watcher
case "$(stages)" in
  "extract (from the cache)" | "extract (incremental: "*) ;;
  *) fail "the command line's entry after the editor's save: $(cat "$err")" ;;
esac
# A run for other paths is told that the entry was kept for other paths, not another key.
(cd "$r" && "$bin" cruise --cache --progress performance-log -T err src) >/dev/null 2>"$err"
grep -q 'extract (in full: the entry was written for other paths (`src test`))' "$err" ||
  fail "the reason for other paths: $(grep extract "$err")"

# --- count and query with paths (or with neither paths nor a saved result) extract with the
# defaults, and say so when the repository has a configuration of its own; with a saved result,
# --graph or no configuration they say nothing.
r=$work/note; new_repo "$r"
note="with the default configuration; the repository's is archwarden.yaml"
while IFS='|' read -r label setup args want_err want_json; do
  [ -n "$label" ] || continue
  rm -rf "$r/.graph"; [ -e "$r/archwarden.yaml" ] || git -C "$r" checkout -q archwarden.yaml
  eval "$setup"
  (cd "$r" && "$bin" $args) >"$out" 2>"$err"; code=$?
  [ "$code" = 0 ] || fail "$label: exit $code: $(cat "$err")"
  if [ -n "$want_err" ]; then
    [ "$(cat "$err")" = "$want_err" ] || fail "$label: stderr: $(cat "$err")"
  else
    [ -s "$err" ] && fail "$label: stderr: $(cat "$err")"
  fi
  if [ -n "$want_json" ]; then
    python3 -c 'import json,sys; sys.exit(json.load(open(sys.argv[1])).get("note") != (sys.argv[2] or None))' \
      "$out" "$( [ "$want_json" = note ] && echo "$note")" || fail "$label: JSON note: $(cat "$out")"
  fi
done <<EOF
query with paths|:|query --from ^src/a --to ^src/b src|archwarden query: $note|
count with paths|:|count --from ^src/a --to ^src/b src|archwarden count: $note|
query --json with paths|:|query --json --from ^src/a --to ^src/b src||note
count --json with paths|:|count --json --from ^src/a --to ^src/b src||note
count without paths or saved result|:|count --from ^src/a --to ^src/b|archwarden count: $note|
count from the saved result|(cd "\$r" && "\$bin" cruise -T json -f .graph/cruise.json src)|count --json --from ^src/a --to ^src/b||none
query with --graph|(cd "\$r" && "\$bin" cruise -T json -f .graph/cruise.json src)|query --graph .graph/cruise.json --from ^src/a --to ^src/b||
count with no configuration|rm "\$r/archwarden.yaml"|count --json --from ^src/a --to ^src/b src||none
EOF

echo "e2e_guard_owner: $fails failed"
exit $((fails > 0))
