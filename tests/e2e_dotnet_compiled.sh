#!/usr/bin/env bash
# `archwarden cruise` in compiled mode on a two-project solution that mcs builds here, given
# portable PDBs by the Cecil converter: a namespace rule gates the run while Shop.Web uses a
# type of Shop.Data, and passes once that use is gone.
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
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

# build <project> <out.dll> <references...>: mcs with .mdb symbols, then a portable PDB beside.
build() {
  local project=$1 dll=$2; shift 2
  local refs=() r
  for r in "$@"; do refs+=("-r:$r"); done
  mkdir -p "$(dirname "$dll")" "$work/tmp"
  (cd "$repo/$project" && mcs -debug -target:library -out:"$work/tmp/$(basename "$dll")" "${refs[@]}" *.cs) \
    >"$work/log" 2>&1 || { fail "mcs $project: $(cat "$work/log")"; return; }
  MONO_PATH=$cecil mono "$work/conv.exe" convert "$work/tmp/$(basename "$dll")" "$dll" >"$work/log" 2>&1 ||
    fail "converter $project: $(cat "$work/log")"
}

repo=$work/shop
mkdir -p "$repo/Shop.Data" "$repo/Shop.Web"
cat >"$repo/Shop.sln" <<'SLN'
Microsoft Visual Studio Solution File, Format Version 12.00
Project("{FAE04EC0-301F-11D3-BF4B-00C04F79EFBC}") = "Shop.Data", "Shop.Data\Shop.Data.csproj", "{11111111-1111-1111-1111-111111111111}"
EndProject
Project("{FAE04EC0-301F-11D3-BF4B-00C04F79EFBC}") = "Shop.Web", "Shop.Web\Shop.Web.csproj", "{22222222-2222-2222-2222-222222222222}"
EndProject
SLN
printf '<Project Sdk="Microsoft.NET.Sdk">\n  <PropertyGroup>\n    <TargetFramework>net8.0</TargetFramework>\n  </PropertyGroup>\n</Project>\n' \
  >"$repo/Shop.Data/Shop.Data.csproj"
printf '<Project Sdk="Microsoft.NET.Sdk">\n  <PropertyGroup>\n    <TargetFramework>net8.0</TargetFramework>\n  </PropertyGroup>\n  <ItemGroup>\n    <ProjectReference Include="..\\Shop.Data\\Shop.Data.csproj" />\n  </ItemGroup>\n</Project>\n' \
  >"$repo/Shop.Web/Shop.Web.csproj"
cat >"$repo/Shop.Data/Order.cs" <<'CS'
namespace Shop.Data {
  public class Order {
    public int Total() { return 3; }
  }
}
CS
cat >"$repo/archwarden.yaml" <<'YAML'
forbidden:
  - name: web-not-to-data
    severity: error
    from:
      namespace: "^Shop[.]Web$"
    to:
      namespace: "^Shop[.]Data$"
YAML
data_out=$repo/Shop.Data/bin/Debug/net8.0
web_out=$repo/Shop.Web/bin/Debug/net8.0
build Shop.Data "$data_out/Shop.Data.dll"

# web <C# of class Cart>: builds Shop.Web against Shop.Data, copied beside it as a build does.
web() {
  cat >"$repo/Shop.Web/Cart.cs" <<CS
namespace Shop.Web {
  public class Cart {
    $1
  }
}
CS
  build Shop.Web "$web_out/Shop.Web.dll" "$data_out/Shop.Data.dll"
  cp "$data_out/Shop.Data.dll" "$data_out/Shop.Data.pdb" "$web_out/"
}

web 'public int Sum(Shop.Data.Order order) { return order.Total(); }'
(cd "$repo" && "$bin" cruise </dev/null >"$work/out" 2>"$work/err"); code=$?
[ "$code" = 1 ] || fail "a use of Shop.Data: exit $code, wanted 1: $(cat "$work/err") $(head -c 600 "$work/out")"
grep -qF "web-not-to-data: Shop.Web/Cart.cs → Shop.Data/Order.cs" "$work/out" ||
  fail "the edge is not named: $(head -c 800 "$work/out")"

web 'public int Sum(int order) { return order; }'
(cd "$repo" && "$bin" cruise </dev/null >"$work/out" 2>"$work/err"); code=$?
[ "$code" = 0 ] || fail "no use of Shop.Data: exit $code, wanted 0: $(cat "$work/err") $(head -c 600 "$work/out")"
grep -q "web-not-to-data" "$work/out" && fail "the rule still fires: $(head -c 600 "$work/out")"


# The cache: a rebuilt assembly with no other change reads .NET again and reuses the rest.
cruise_cached() {
  (cd "$repo" && "$bin" cruise --cache --progress performance-log </dev/null >"$work/out" 2>"$work/err")
  code=$?
  stage=$(grep -oE 'extract \(.*\)$' "$work/err")
}
cruise_cached
cruise_cached
[ "$stage" = "extract (from the cache)" ] || fail "an unchanged solution: $stage"
web 'public int Sum(Shop.Data.Order order) { return order.Total(); }'
cruise_cached
[ "$stage" = "extract (incremental: 0 TypeScript and 0 Python files read again, .NET read again)" ] ||
  fail "a rebuilt assembly: $stage"
[ "$code" = 1 ] || fail "a rebuilt assembly read from the cache: exit $code"

# A PDB with room past its streams (a sparse 2 GiB file) is read no further than its streams
# say; one whose streams claim more than any build writes is refused before it is read.
pdb=$web_out/Shop.Web.pdb
cp "$pdb" "$work/pdb.saved"
truncate -s 2G "$pdb"
(cd "$repo" && /usr/bin/time -f '%M' -o "$work/rss" "$bin" cruise </dev/null >"$work/out" 2>"$work/err"); code=$?
[ "$code" = 1 ] || fail "a sparse PDB: exit $code, wanted 1: $(head -c 600 "$work/err")"
[ "$(tail -n 1 "$work/rss")" -lt 1000000 ] || fail "a sparse PDB: $(tail -n 1 "$work/rss") KiB resident"
cp "$work/pdb.saved" "$pdb"
python3 - "$pdb" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
at = 16 + struct.unpack_from("<I", data, 12)[0] + 4
struct.pack_into("<I", data, at + 4, 0x7FFFFFF0)  # the first stream's size
open(sys.argv[1], "wb").write(data)
PY
truncate -s 2G "$pdb"
(cd "$repo" && "$bin" cruise </dev/null >"$work/out" 2>"$work/err"); code=$?
[ "$code" = 2 ] || fail "a PDB that claims 2 GiB of streams: exit $code, wanted 2: $(head -c 600 "$work/err")"
grep -qF "more than any build writes" "$work/err" ||
  fail "a PDB that claims 2 GiB of streams: $(head -c 600 "$work/err")"
cp "$work/pdb.saved" "$pdb"

# A document of the PDB that is a link leading outside the repository is judged by its name:
# the stale check never opens it.
mkdir -p "$work/outside"
mv "$repo/Shop.Data/Order.cs" "$work/outside/Order.cs"
ln -s "$work/outside/Order.cs" "$repo/Shop.Data/Order.cs"
(cd "$repo" && strace -f -qq -y -e trace=open,openat -o "$work/trace" "$bin" cruise </dev/null >"$work/out" 2>"$work/err"); code=$?
[ "$code" = 1 ] || fail "a linked document: exit $code, wanted 1: $(head -c 600 "$work/err")"
grep -qF "<$work/outside/" "$work/trace" && fail "a linked document: the file outside was opened"
rm "$repo/Shop.Data/Order.cs"
mv "$work/outside/Order.cs" "$repo/Shop.Data/Order.cs"

[ "$fails" = 0 ] || { echo "$fails check(s) failed" >&2; exit 1; }
echo "e2e dotnet compiled: all checks passed"
