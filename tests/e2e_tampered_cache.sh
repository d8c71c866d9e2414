#!/usr/bin/env bash
# Kept cache files that were edited after they were written, or that belong to another state of
# the tree, are never answered from: one table of tamperings of a warm cache (the extraction
# `cruise -C` keeps with its manifest, its kept evaluation, the warm graph of the query commands
# with its light index and kept extraction, and the base graph `diff --base` keeps), each by an
# edit that keeps the file's length and its JSON valid or by a valid file of another state put in
# its place or pointed at, and for each the answer of `cruise -C`, `count`, `rules`, `can-import`
# and `diff --base` must be the one a fresh extraction gives (`--no-cache`, or the paths given
# for the queries, which extract afresh), with no word about the cache.
. "$(dirname "$0")/e2e_common.sh"
command -v git >/dev/null || { echo "FAIL: git is missing" >&2; exit 1; }
export SOURCE_DATE_EPOCH=1767225600 NO_COLOR=1
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@t

# src/a.ts imports src/b.ts, which one forbidden rule refuses; src/c.ts is imported by nobody.
template=$work/template
mkdir -p "$template/src"
printf 'import {b} from "./b"; export const a=b;\n' >"$template/src/a.ts"
printf 'export const b=1;\n' >"$template/src/b.ts"
printf 'export const c=1;\n' >"$template/src/c.ts"
printf 'forbidden:\n  - name: no-a-to-b\n    severity: error\n    from: { path: "^src/a" }\n    to: { path: "^src/b" }\n' >"$template/archwarden.yaml"
# The same rule beside an element rule: the queries then read the whole graph, code layer and
# all, which graph.json keeps (the others keep the light index alone).
{ cat "$template/archwarden.yaml"
  printf 'elements:\n  - name: named\n    select: { kind: class }\n    should: { haveNameMatching: "^C" }\n'
} >"$template/whole.yaml"
git -C "$template" init -q && git -C "$template" add -A && git -C "$template" commit -qm fixture ||
  { echo "FAIL: the fixture cannot be committed" >&2; exit 1; }

# Each command: a name, the warm form and the fresh form.
commands=(
  "cruise -C|cruise src -C|cruise src --no-cache"
  "count|count --from ^src/a --to ^src/b|count --from ^src/a --to ^src/b ."
  "rules|rules|rules ."
  "rules, whole graph|rules --config whole.yaml|rules --config whole.yaml ."
  "can-import|can-import src/a.ts src/b.ts|can-import src/a.ts src/b.ts --no-cache"
  "diff --base|diff --base HEAD|diff --base HEAD --no-cache"
)
answer() { # <file> <args...>: stdout and exit code into one file
  local file=$1; shift
  # shellcheck disable=SC2068
  (set -f; cd "$repo" && "$bin" $@ >"$file.out" 2>"$file.err"; echo "exit $?" >>"$file.out")
}
# same_length <file> <from> <to>: replaces every <from> by <to> (of the same length) in place;
# fails the case when the file holds no <from>.
same_length() {
  local file
  for file in $1; do
    grep -qF -- "$2" "$file" || { fail "$name: $file holds no '$2'"; continue; }
    sed -i "s#$2#$3#g" "$file"
  done
}

# swap <files> <file>: puts a copy of <file> (a glob naming one file) in the place of each of
# <files>; fails the case when either names none.
swap() {
  local file from
  from=$(compgen -G "$2" | head -1)
  [ -f "$from" ] || { fail "$name: no $2 to copy"; return; }
  compgen -G "$1" >/dev/null || { fail "$name: no $1 to replace"; return; }
  for file in $1; do cp "$from" "$file"; done
}
# point_elsewhere <folder> <other folder>: copies the other folder's kept extraction into the
# cache folder and makes its manifest name it, as a manifest edited or left from elsewhere would.
point_elsewhere() {
  local named
  named=$(grep -o '"extraction": "[^"]*"' "$2/manifest.json") ||
    { fail "$name: $2 has no manifest naming a kept extraction"; return; }
  grep -q '"extraction": ' "$1/manifest.json" || { fail "$name: $1 has no manifest"; return; }
  cp "$2"/extraction-*.json "$1/"
  sed -i "s#\"extraction\": \"[^\"]*\"#$named#" "$1/manifest.json"
}
# earlier_index <from> <to>: puts in the place of each light index the one-line index kept
# before (light.json, named by "lightDigest" in key.json with its digest), its text that of the
# index with every <from> made <to>: valid and recorded, so only its layout makes it a miss.
earlier_index() {
  local index folder digest
  compgen -G '.graph/cache/*/light-index.json' >/dev/null || { fail "$name: no light index"; return; }
  for index in .graph/cache/*/light-index.json; do
    folder=$(dirname "$index")
    tr -d '\n' <"$index" | sed "s#$1#$2#g" >"$folder/light.json"
    rm "$index"
    digest=$(sha256sum "$folder/light.json" | cut -d' ' -f1)
    sed -i "s#\"lightIndexDigest\": \"sha256:[0-9a-f]*\"#\"lightDigest\": \"sha256:$digest\"#" \
      "$folder/key.json"
  done
}
# base_entry <cache folder>: the folder of the base graph `diff --base` keeps.
base_entry() { dirname "$(grep -l '"checkout ' "$1"/*/key.json | head -1)"; }

# Another state of the same repository, at the same path: src/a.ts imports src/c.ts (no
# violation), committed, and every command's cache warmed; its .graph is kept for the rows that
# put its files in the place of the repository's.
repo=$work/repo
rm -rf "$repo"; cp -a "$template" "$repo"
printf 'import {c} from "./c"; export const a=c;\n' >"$repo/src/a.ts"
git -C "$repo" commit -qam other || { echo "FAIL: the other state cannot be committed" >&2; exit 1; }
for entry in "${commands[@]}"; do
  IFS='|' read -r _ warm _ <<<"$entry"
  answer "$work/warming" "$warm"
done
wait_for_keeping "$repo"
other=$work/other-graph
rm -rf "$other"; cp -a "$repo/.graph" "$other"

# --- Tamperings. Each row: name | the edit, run in the repository after every command warmed
# the cache.
while IFS='|' read -r name edit; do
  [ -z "$name" ] && continue
  repo=$work/repo
  rm -rf "$repo"; cp -a "$template" "$repo"
  for entry in "${commands[@]}"; do
    IFS='|' read -r _ warm _ <<<"$entry"
    answer "$work/warming" "$warm"
  done
  wait_for_keeping "$repo"
  # In this shell, so that a tampering that finds nothing to edit counts as a failure.
  cd "$repo" && eval "$edit"
  cd "$work" || exit 1
  for entry in "${commands[@]}"; do
    IFS='|' read -r command warm fresh <<<"$entry"
    answer "$work/fresh" "$fresh"
    answer "$work/warm" "$warm"
    cmp -s "$work/fresh.out" "$work/warm.out" ||
      fail "$name: $command answers from the edited cache: $(diff "$work/fresh.out" "$work/warm.out" | head -6)"
    grep -qi 'cache' "$work/warm.err" && fail "$name: $command speaks of the cache: $(head -c 300 "$work/warm.err")"
  done
done <<'EOF'
graph.json: an edge retargeted|same_length '.graph/cache/*/graph.json' '"resolved":"src/b.ts"' '"resolved":"src/c.ts"'
light-index.json: an edge retargeted|same_length '.graph/cache/*/light-index.json' '"resolved":"src/b.ts"' '"resolved":"src/c.ts"'
light-index.json: cut after its first module|for f in .graph/cache/*/light-index.json; do head -2 "$f" >"$f.cut" && mv "$f.cut" "$f"; done
the light index: the earlier one-line index of another state, its digest recorded|earlier_index '"resolved":"src/b.ts"' '"resolved":"src/c.ts"'
the kept extraction: an edge retargeted|same_length '.graph/cache/extraction-*.json' '"resolved":"src/b.ts"' '"resolved":"src/c.ts"'
the warm graph's kept extraction: an edge retargeted, then a source edited|same_length '.graph/warm/*/extraction-*.json' '"resolved":"src/b.ts"' '"resolved":"src/c.ts"'; echo '// edited' >>src/c.ts
the kept extraction: another state's in its place|swap '.graph/cache/extraction-*.json' "$other/cache/extraction-*.json"
the manifest: pointed at another state's kept extraction|point_elsewhere .graph/cache "$other/cache"
the warm graph's kept extraction: another state's in its place, then a source edited|for f in .graph/warm/*/; do swap "$f/extraction-*.json" "$other/warm/$(basename "$f")/extraction-*.json"; done; echo '// edited' >>src/c.ts
the warm graph's manifest: pointed at another state's kept extraction|for f in .graph/warm/*/; do point_elsewhere "$f" "$other/warm/$(basename "$f")"; done
the base graph: another state's graph.json in its place|swap "$(base_entry .graph/cache)/graph.json" "$(base_entry "$other/cache")/graph.json"
the base graph: another state's key.json and graph.json in its place|b=$(base_entry .graph/cache); cp "$(base_entry "$other/cache")"/*.json "$b/"
the kept evaluation: the violation's rule renamed|same_length '.graph/cache/evaluated-*.json' 'no-a-to-b' 'no-a-to-c'
the tag emptied and the manifest cut, as a power loss may leave them|: >.graph/cache/CACHEDIR.TAG; head -c 40 .graph/cache/manifest.json >m.cut && mv m.cut .graph/cache/manifest.json
EOF

[ "$fails" = 0 ] && echo "e2e_tampered_cache: all passed"
exit $((fails > 0))
