#!/usr/bin/env bash
# The assembly reader against System.Reflection.Metadata: the types, fields, methods (flags,
# signatures, parameter and generic counts, custom attribute counts), the argument values of the
# assembly's, types' and fields' custom attributes, member references (name, parent, signature),
# PDB documents and sequence points of every assembly of the shared framework and of the SDK-built
# fixtures, as
# tests/dotnet_sdk/metadata_dump.cc and the oracle (tests/dotnet_sdk/MetadataOracle) write them,
# are equal up to the edits of metadata_differences.sed. Time and peak memory of both over the
# shared framework are printed.
#   $1: metadata_dump; $2: the folder the dotnet_sdk_fixture step built into.
set -u
dump=$1
fixture=$(cd "$2" 2>/dev/null && pwd)
here=$(cd "$(dirname "$0")" && pwd)
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_CLI_HOME=$fixture/home
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v dotnet >/dev/null || { echo "FAIL: dotnet is missing (install the .NET SDK)" >&2; exit 1; }
oracle=$fixture/oracle/bin/Debug/net10.0/MetadataOracle.dll
[ -f "$oracle" ] || { echo "FAIL: the oracle is missing under $fixture (the dotnet_sdk_fixture step)" >&2; exit 1; }
framework=$(dotnet --list-runtimes | awk '$1 == "Microsoft.NETCore.App" { v = $2; d = $3 } END { gsub(/[][]/, "", d); if (v != "") print d "/" v }')
[ -d "$framework" ] || { echo "FAIL: no Microsoft.NETCore.App in dotnet --list-runtimes" >&2; exit 1; }
shared=("$framework"/*.dll)
mapfile -t built < <(find "$fixture/shop" \( -path '*/bin/*' -o -path '*/obj/*/ref/*' \) -name '*.dll' | sort)
[ "${#shared[@]}" -ge 100 ] && [ "${#built[@]}" -ge 10 ] ||
  { echo "FAIL: ${#shared[@]} framework and ${#built[@]} fixture assemblies" >&2; exit 1; }

fails=0
for set in shared built; do
  declare -n files=$set
  /usr/bin/time -f "%e s, %M KB" -o "$work/ours.time" "$dump" "${files[@]}" >"$work/ours" 2>"$work/ours.err" ||
    { echo "FAIL: the reader failed on the $set assemblies: $(grep '^error' "$work/ours" | head -5) $(head -5 "$work/ours.err")" >&2; fails=$((fails + 1)); }
  /usr/bin/time -f "%e s, %M KB" -o "$work/theirs.time" dotnet "$oracle" "${files[@]}" >"$work/theirs.raw" 2>"$work/theirs.err" ||
    { echo "FAIL: the oracle failed on the $set assemblies: $(head -5 "$work/theirs.err")" >&2; fails=$((fails + 1)); }
  sed -f "$here/dotnet_sdk/metadata_differences.sed" "$work/theirs.raw" >"$work/theirs"
  if ! cmp -s "$work/ours" "$work/theirs"; then
    echo "FAIL: the $set assemblies differ ($(diff "$work/theirs" "$work/ours" | grep -c '^[<>]') lines):" >&2
    diff "$work/theirs" "$work/ours" | head -40 >&2
    fails=$((fails + 1))
  fi
  echo "$set: ${#files[@]} assemblies, $(wc -l <"$work/ours") lines; reader $(cat "$work/ours.time"), System.Reflection.Metadata $(cat "$work/theirs.time")"
done
[ "$fails" = 0 ] || exit 1
echo "metadata oracle: the dumps agree"
