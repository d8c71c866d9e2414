# The opening every end-to-end script shares; sourced with the script's own arguments, $1 being
# the archwarden binary. It sets `bin`, a temporary `work` folder removed on exit, `out` and
# `err` inside it, the failure count `fails` and `fail <message>`, which adds to it.
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
fails=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$work/out; err=$work/err
fail() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }
# Resident-memory figures that a test compares are the release build's; the sanitizer build starts
# larger and holds several times as much (its shadow memory, red zones and quarantine) and sets
# the factor and the base. `scaled_kib <KiB>` gives the figure for the build under test.
memory_scale=${AW_MEMORY_SCALE:-1}
memory_base_kib=${AW_MEMORY_BASE_KIB:-0}
scaled_kib() { echo $(($1 * memory_scale + memory_base_kib)); }
# A preload library goes after the sanitizer's runtime, which must come first in the process.
preload_first=${AW_PRELOAD_FIRST:+$AW_PRELOAD_FIRST }
