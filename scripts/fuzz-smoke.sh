#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/) and runs each one for a short time from
# its committed seed corpus with its dictionary, two at a time. A crash, leak or sanitizer report
# fails the run. Without clang++-14 it says so and does nothing.
#   PANORA_FUZZ_SECONDS   seconds per target (default 20)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${PANORA_FUZZ_SECONDS:-20}
dir=$root/build-fuzz

if ! command -v clang++-14 >/dev/null; then
  echo "fuzz-smoke: clang++-14 is not installed; fuzz targets not run"
  exit 0
fi
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
    -DPANORA_BUILD_FUZZ=ON -DPANORA_BUILD_TESTS=OFF -DPANORA_BUILD_BENCH=OFF ${PANORA_FUZZ_CMAKE_ARGS:-}
fi
cmake --build "$dir" -j "$(nproc 2>/dev/null || echo 2)" --target fuzz_targets

dict_of() {
  case "$1" in
    table_read_fuzz|transport_fuzz) echo table.dict ;;
    escapes_fuzz) echo escapes.dict ;;
    inbound_fuzz|simulator_fuzz) echo inbound.dict ;;
    *) echo wire.dict ;;
  esac
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run_one() {
  local exe=$1 name
  name=$(basename "$exe")
  mkdir -p "$work/$name"
  # New inputs go to a scratch folder; the committed seeds are only read.
  if (cd "$work" && "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -dict="$root/fuzz/dict/$(dict_of "$name")" "$work/$name" "$root/fuzz/corpus/$name" \
        > "$work/$name.log" 2>&1); then
    echo "fuzz-smoke: $name ok ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/$name.log" | grep -o '[0-9]*$') runs, cov $(grep -o 'cov: [0-9]*' "$work/$name.log" | tail -n 1 | grep -o '[0-9]*'))"
  else
    echo "fuzz-smoke: $name FAILED" >&2
    tail -n 60 "$work/$name.log" >&2
    return 1
  fi
}

failed=0
pids=()
for exe in "$dir"/fuzz/*_fuzz; do
  run_one "$exe" &
  pids+=($!)
  if [ ${#pids[@]} -ge 2 ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
exit $failed
