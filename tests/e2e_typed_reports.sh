#!/usr/bin/env bash
# The anon and plantuml reports of a cruise are made from the typed result, not from a whole copy
# of it as values. Each plantuml report equals the one fmt makes from the saved result read back
# (which renders from the whole result tree), on one core and on all: every view and the options
# (slices, packages, types, namespaces, folders, filters, a refused option). The anon report is
# the same on one core and on all, uses the word list, and replaces a piece of a file name that
# names a class of the code layer where it would keep any other.
. "$(dirname "$0")/e2e_common.sh"
export SOURCE_DATE_EPOCH=1767225600 NO_COLOR=1
command -v taskset >/dev/null || { echo "FAIL: taskset is missing" >&2; exit 1; }

r=$work/repo
mkdir -p "$r/src/orders/lines" "$r/src/billing" "$r/src/shared/util"
cat >"$r/src/orders/order.ts" <<'EOF2'
import { Invoice } from "../billing/invoice";
import { Money } from "../shared/money";
export interface Orderable { total(): Money; }
export class Order implements Orderable {
  lines: OrderLine[] = [];
  total(): Money { return new Money(0); }
  bill(): Invoice { return new Invoice(this); }
}
class OrderLine { qty = 1; }
EOF2
cat >"$r/src/orders/lines/line.ts" <<'EOF2'
import { Order } from "../order";
export class LineItem extends Object { order?: Order; price(): number { return 1; } }
EOF2
cat >"$r/src/billing/invoice.ts" <<'EOF2'
import type { Order } from "../orders/order";
import { format } from "../shared/util/format";
export class Invoice { constructor(readonly order: Order) {} text(): string { return format(1); } }
EOF2
cat >"$r/src/shared/money.ts" <<'EOF2'
export class Money { constructor(readonly cents: number) {} }
EOF2
cat >"$r/src/shared/util/format.ts" <<'EOF2'
export function format(n: number): string { return String(n); }
EOF2
printf 'import "./orders/order";\nimport "./orders/lines/line";\nimport "./shared/rates.Money";\nimport "./shared/rates.Plain";\n' >"$r/src/index.ts"
printf 'export const r = 1;\n' >"$r/src/shared/rates.Money.ts"
printf 'export const p = 1;\n' >"$r/src/shared/rates.Plain.ts"
printf '{"compilerOptions":{"strict":true}}\n' >"$r/tsconfig.json"
rules='forbidden:
  - name: no-circular
    severity: warn
    from: {}
    to: {circular: true}
  - name: billing-not-to-orders
    severity: error
    from: {path: "^src/billing"}
    to: {path: "^src/orders"}'
# cfg NAME OPTIONS: a configuration with the rules and the given options.
cfg() { printf '%s\noptions:\n  tsPreCompilationDeps: true\n%s\n' "$rules" "$2" >"$r/$1.yaml"; }
cfg plain '  reporterOptions:
    anon:
      wordlist: [alpha, beta, "gam ma", src, delta]'
cfg slices '  reporterOptions:
    plantuml:
      Matching: "src/(*)/"'
cfg packages '  reporterOptions:
    plantuml:
      MatchingWithPackages: "src/(*)/"'
cfg filtered '  reporterOptions:
    plantuml:
      FocusOn: "^src/orders"
      DependencyFilters: [IgnoreDependenciesToChildren]
      IncludeDependenciesToOther: true'
cfg limited '  reporterOptions:
    plantuml:
      LimitDependencies: true'

# compare LABEL CONFIG TYPE ARGS...: the cruise's report against fmt's of the saved result, one
# core and all: standard output, the exit code, and on failure fmt's message in cruise's.
compare() {
  local label=$1 config=$2 type=$3
  shift 3
  (cd "$r" && "$bin" cruise -c "$config.yaml" -T json src >"$work/$config.json" 2>/dev/null)
  local one
  one=$(taskset -pc $$ | sed 's/.*: *//; s/[-,].*//')
  for cores in all one; do
    local pin=()
    [ "$cores" = one ] && pin=(taskset -c "$one")
    local code=0 want=0
    (cd "$r" && "${pin[@]}" "$bin" cruise -c "$config.yaml" -T "$type" "$@" src \
      >"$work/got" 2>"$work/got.err") || code=$?
    (cd "$r" && "${pin[@]}" "$bin" fmt -T "$type" "$@" "$work/$config.json" \
      >"$work/want" 2>"$work/want.err") || want=$?
    sed -i 's/^archwarden [a-z]*: //' "$work/got.err" "$work/want.err"
    if [ ! -s "$work/want" ] && [ ! -s "$work/want.err" ]; then
      fail "$label ($cores): fmt wrote nothing (exit $want)"
    elif ! cmp -s "$work/got" "$work/want" || [ "$code" != "$want" ]; then
      fail "$label ($cores): exit $code, fmt's $want: $(diff "$work/want" "$work/got" | head -4 | tr '\n' ' ')"
    elif [ "$code" != 0 ] && ! grep -qF "$(cat "$work/want.err")" "$work/got.err"; then
      fail "$label ($cores): $(cat "$work/got.err"), fmt's $(cat "$work/want.err")"
    fi
  done
}

compare "plantuml default view" plain plantuml
for from in folders namespaces types; do
  compare "plantuml --from $from" plain plantuml --from "$from"
done
compare "plantuml slices" slices plantuml
compare "plantuml packages" packages plantuml
compare "plantuml filters" filtered plantuml --from folders
compare "plantuml limited" limited plantuml --from folders
compare "plantuml refused option" limited plantuml --from types

one=$(taskset -pc $$ | sed 's/.*: *//; s/[-,].*//')
(cd "$r" && "$bin" cruise -c plain.yaml -T anon src >"$work/anon.all" 2>/dev/null) ||
  fail "anon exits $?"
(cd "$r" && taskset -c "$one" "$bin" cruise -c plain.yaml -T anon src >"$work/anon.one" 2>/dev/null)
cmp -s "$work/anon.all" "$work/anon.one" || fail "anon differs between one core and all"
sources=$(grep '^      "source": ' "$work/anon.all")
[ "$(echo "$sources" | wc -l)" = 8 ] || fail "anon shows $(echo "$sources" | wc -l) modules, not 8"
# The word list ("gam ma" sanitised, src left out as a kept word), then pseudonyms.
for word in alpha beta gam_ma delta; do
  echo "$sources" | grep -q "[/.]$word[./\"]" || fail "anon does not use the word $word"
done
echo "$sources" | grep -q '"src/index.ts"' || fail "anon replaces src/index.ts"
# A later piece of a name is kept unless it names a code identifier.
echo "$sources" | grep -q '\.Plain\.' || fail "anon replaces a piece that names no identifier"
if echo "$sources" | grep -q 'Money\|Order\|Invoice\|orders\|billing'; then
  fail "anon leaves a name in the clear: $(echo "$sources" | grep 'Money\|Order\|Invoice')"
fi

echo "e2e_typed_reports: $fails failed"
[ "$fails" = 0 ]
