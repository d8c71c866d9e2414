#!/usr/bin/env bash
# The C# test import checked against a built solution: the archunit fixture's tests, beside C# 7
# declarations that mcs compiles here (portable PDBs by the Cecil converter), are imported, and
# `archwarden cruise --config` with the imported configuration must report exactly the types made
# to break each rule.
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
fixture=$here/fixtures/import/archunit
cecil=/usr/lib/mono/gac/Mono.Cecil/0.11.0.0__0738eb9f132ed756
export NO_COLOR=1 SOURCE_DATE_EPOCH=1767225600
fails=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }
for tool in mcs mono; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup-test-tools)" >&2; exit 1; }
done

mcs -out:"$work/conv.exe" -r:"$cecil/Mono.Cecil.dll" -r:Mono.CompilerServices.SymbolWriter.dll \
  "$here/../src/extract-dotnet/assembly/testdata/mdb_to_portable_pdb.cs" >"$work/log" 2>&1 ||
  { echo "FAIL: converter: $(cat "$work/log")" >&2; exit 1; }

# build <project> <assembly name> <references...>: mcs with .mdb symbols, then the portable PDB,
# at the output path a build gives.
build() {
  local project=$1 name=$2; shift 2
  local out=$repo/src/$project/bin/Debug/net8.0 refs=() r
  for r in "$@"; do refs+=("-r:$r"); done
  mkdir -p "$out" "$work/tmp"
  (cd "$repo/src/$project" && mcs -debug -target:library -out:"$work/tmp/$name.dll" "${refs[@]}" \
    $(find . -name '*.cs' | sort)) >"$work/log" 2>&1 || { fail "mcs $project: $(cat "$work/log")"; return; }
  MONO_PATH=$cecil mono "$work/conv.exe" convert "$work/tmp/$name.dll" "$out/$name.dll" >"$work/log" 2>&1 ||
    fail "converter $project: $(cat "$work/log")"
}

# The fixture's solution and tests as they stand; its declarations (file-scoped namespaces, which
# mcs refuses) are replaced by the ones below.
repo=$work/shop
mkdir -p "$repo"
cp -R "$fixture/Shop.sln" "$fixture/Architecture" "$repo/"
rm -rf "$repo/Architecture/bin"
mkdir -p "$repo/src/Shop.Domain/Data" "$repo/src/Shop.Api/Controllers"
cp "$fixture/src/Shop.Domain/Shop.Domain.csproj" "$repo/src/Shop.Domain/"
cp "$fixture/src/Shop.Api/Shop.Api.csproj" "$repo/src/Shop.Api/"

cat >"$repo/src/Shop.Domain/Order.cs" <<'CS'
using System;
using System.Collections.Generic;

namespace Shop.Domain
{
    public class Order
    {
        public Guid Id { get; }
        public List<Line> Lines { get; } = new List<Line>();

        public sealed class Line
        {
            public string Sku { get; set; }
        }
    }

    public sealed class OrderService
    {
        public Order Place() { return new Order(); }
    }

    public interface IOrderSource
    {
        Order Find(Guid id);
    }

    // Breaks the rules that keep the domain off the API, and closes a cycle of slices.
    public sealed class Leaky
    {
        public Shop.Api.ApiToken Token() { return null; }
    }

    // Not public.
    sealed class HiddenService
    {
    }

    // Not sealed.
    public class OpenService
    {
    }

    // Not named like an interface.
    public interface OrderSink
    {
    }

    // A repository outside the data namespace.
    public sealed class StrayRepository : IOrderSource
    {
        public Order Find(Guid id) { return null; }
    }

    // NetArchTest compares names without case, ArchUnitNET with it: a repository to the one
    // rule only.
    public sealed class Oldrepository
    {
        public int Count() { return 0; }
    }
}

namespace Shop.Api
{
    // The API's namespace, though built into the domain's assembly; with Leaky, a cycle between
    // the slices Domain and Api.
    public sealed class ApiToken
    {
        public Shop.Domain.Order Order() { return null; }
    }
}
CS
cat >"$repo/src/Shop.Domain/Data/OrderRepository.cs" <<'CS'
namespace Shop.Domain.Data
{
    // Public in the data namespace.
    public class OrderRepository : IOrderSource
    {
        public Order Find(System.Guid id) { return null; }
    }

    // Does not implement the source.
    sealed class LazyRepository
    {
    }

    // Neither public nor sealed.
    class DataService
    {
    }

    // Uses the API from the data namespace.
    sealed class DataLeak
    {
        public Shop.Api.ApiToken Token() { return null; }
    }
}
CS
cat >"$repo/src/Shop.Api/Controllers/HomeController.cs" <<'CS'
using Shop.Domain;

namespace Shop.Api.Controllers
{
    public sealed class HomeController
    {
        private readonly OrderService _orders = new OrderService();

        public Order Index() { return _orders.Place(); }
    }

    // Not sealed.
    public class OpenController
    {
    }
}
CS
domain_dll=$repo/src/Shop.Domain/bin/Debug/net8.0/Shop.Domain.dll
build Shop.Domain Shop.Domain
build Shop.Api Shop.WebApi "$domain_dll"
cp "$domain_dll" "${domain_dll%.dll}.pdb" "$repo/src/Shop.Api/bin/Debug/net8.0/"

(cd "$repo" && "$bin" import archunit Architecture --out arch.yaml </dev/null >"$work/out" 2>"$work/err"); code=$?
[ "$code" = 0 ] || fail "import: exit $code: $(cat "$work/err")"
# The declarations change no translation: what is cruised is the fixture's golden document.
cmp -s "$repo/arch.yaml" "$here/golden/import/archunit.yaml" ||
  fail "the import differs from the golden: $(diff "$here/golden/import/archunit.yaml" "$repo/arch.yaml")"

# Each violation as "rule type" (the slice rule's as "rule slice → slice"), sorted.
cat >"$work/expected" <<'TXT'
controllers-are-sealed Shop.Api.Controllers.OpenController
data-is-internal Shop.Domain.Data.OrderRepository
domain-is-independent Shop.Domain.Data.DataLeak
domain-is-independent Shop.Domain.Leaky
domain-should-not-depend-on-api Shop.Domain.Leaky
interfaces-start-with-i Shop.Domain.OrderSink
layers-hold Shop.Domain.Leaky
layers-hold-2 Shop.Domain.Data.DataLeak
no-cycles Api → Domain
repositories-implement-the-source Shop.Domain.Data.LazyRepository
repositories-live-in-data Shop.Domain.Oldrepository
repositories-live-in-data Shop.Domain.StrayRepository
services-are-public Shop.Domain.Data.DataService
services-are-public Shop.Domain.HiddenService
services-are-sealed Shop.Domain.Data.DataService
services-are-sealed Shop.Domain.OpenService
services-are-sealed-2 Shop.Domain.Data.DataService
TXT
(cd "$repo" && "$bin" cruise --config arch.yaml </dev/null >"$work/out" 2>"$work/err"); code=$?
# The exit code counts the errors.
want=$(wc -l <"$work/expected")
[ "$code" = "$want" ] || fail "cruise: exit $code, wanted $want: $(cat "$work/err")"
grep -v '^warning: ' "$work/err" >"$work/errors" && fail "cruise wrote errors: $(cat "$work/errors")"
# An element rule's line reads "rule: file or type → type"; the slice rule's "rule: slice → slice".
sed -n 's/^  error \(no-cycles\): \(.*\)$/\1 \2/p; t; s/^  error \([^:]*\): .* → \(.*\)$/\1 \2/p' "$work/out" |
  LC_ALL=C sort -u >"$work/got"
LC_ALL=C sort -o "$work/expected" "$work/expected"
diff -u "$work/expected" "$work/got" >"$work/diff" ||
  fail "violations differ from the breaking types:
$(cat "$work/diff")
$(cat "$work/out")"

[ "$fails" = 0 ] || { echo "$fails check(s) failed" >&2; exit 1; }
echo "e2e archunit cruise: all checks passed"
