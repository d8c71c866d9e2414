#!/usr/bin/env bash
# Values of a JavaScript configuration that JSON cannot hold: a NaN or an infinity would be
# written as null and read as an option never given, a promise inside the value as {} (a rule of
# no conditions). Both are refused at their key, in the same words on the sandbox and the Node
# route; an exported thenable is awaited on both, as Node awaits it.
. "$(dirname "$0")/e2e_common.sh"
export SOURCE_DATE_EPOCH=1767225600
export NO_COLOR=1
command -v node >/dev/null 2>&1 || { echo "node is needed for the --config-via-node rows" >&2; exit 1; }

r=$work/repo; mkdir -p "$r/src" "$r/.git"
printf 'import {b} from "./b"; export const a=b;\n' >"$r/src/a.ts"
printf 'export const b=1;\n' >"$r/src/b.ts"
rule='{name: "no-a-to-b", severity: "error", from: {path: "^src/a"}, to: {path: "^src/b"}}'
number='is not a number a configuration can hold (no NaN or infinity); write a finite number'
promise='a promise (an object with a `then` method) is not a value a configuration can hold'

# file | configuration text (RULE stands for a rule that fires) | route | exit | output substring
while IFS='|' read -r file text route want message; do
  [ -z "$file" ] && continue
  rm -f "$r"/archwarden.*
  printf '%s\n' "${text//RULE/$rule}" >"$r/$file"
  flags=(); [ "$route" = node ] && flags=(--config-via-node)
  (cd "$r" && timeout -k 2 60 "$bin" cruise "${flags[@]}" -c "$file" src -T err </dev/null \
    >"$out" 2>"$err")
  code=$?
  message=${message//NUMBER/$number}; message=${message//PROMISE/$promise}
  [ "$code" = "$want" ] || fail "$route $file: $text: exit $code, wanted $want; stderr: $(head -c 600 "$err")"
  cat "$out" "$err" | grep -qF -- "$message" || fail "$route $file: $text: the output lacks '$message': $(head -c 600 "$err")"
done <<'ROWS'
archwarden.cjs|module.exports = { forbidden: [RULE], options: { maxDepth: NaN } };|sandbox|3|`options.maxDepth`: `NaN` NUMBER
archwarden.cjs|module.exports = { forbidden: [RULE], options: { maxDepth: NaN } };|node|3|`options.maxDepth`: `NaN` NUMBER
archwarden.mjs|export default { options: { maxDepth: 2, focusDepth: 0/0 } };|sandbox|3|`options.focusDepth`: `NaN` NUMBER
archwarden.mjs|export default { options: { maxDepth: 2, focusDepth: 0/0 } };|node|3|`options.focusDepth`: `NaN` NUMBER
archwarden.cjs|module.exports = { options: { maxDepth: -Infinity } };|sandbox|3|`options.maxDepth`: `-Infinity` NUMBER
archwarden.cjs|module.exports = { options: { maxDepth: -Infinity } };|node|3|`options.maxDepth`: `-Infinity` NUMBER
archwarden.cjs|module.exports = { forbidden: [Promise.resolve(RULE)] };|sandbox|3|`forbidden[0]`: PROMISE
archwarden.cjs|module.exports = { forbidden: [Promise.resolve(RULE)] };|node|3|`forbidden[0]`: PROMISE
archwarden.mjs|export default { forbidden: [RULE, { name: "b", from: { then() {} }, to: {} }] };|sandbox|3|`forbidden[1].from`: PROMISE
archwarden.mjs|export default { forbidden: [RULE, { name: "b", from: { then() {} }, to: {} }] };|node|3|`forbidden[1].from`: PROMISE
archwarden.cjs|module.exports = { then(ok) { ok({ forbidden: [RULE] }); } };|sandbox|1|no-a-to-b
archwarden.cjs|module.exports = { then(ok) { ok({ forbidden: [RULE] }); } };|node|1|no-a-to-b
archwarden.mjs|export default Promise.resolve({ then(ok) { ok({ forbidden: [RULE], options: { maxDepth: 3 } }); } });|sandbox|1|no-a-to-b
archwarden.mjs|export default Promise.resolve({ then(ok) { ok({ forbidden: [RULE], options: { maxDepth: 3 } }); } });|node|1|no-a-to-b
ROWS

[ "$fails" = 0 ] || { echo "$fails failure(s)" >&2; exit 1; }
echo "all JavaScript value cases passed"
