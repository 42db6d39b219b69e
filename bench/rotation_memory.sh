#!/usr/bin/env bash
# Memory of the terminal program over a long screen rotation: offscreen at 1920 x 1080 against the
# simulator's lively plant (screens rotating, live pushes, fact bursts), its PSS sampled every
# minute. Prints the PSS after 10 minutes and at the end, and, because single samples swing with
# the transient pictures of a screen change, the medians of minutes 6-15 and of the last ten. The
# same for the anonymous part of the PSS (the heap and the like): the file-backed part (Qt's
# libraries) changes with the number of other processes that map the same files.
# Usage: bench/rotation_memory.sh [MINUTES (default 120)] [SCENARIO (default standard; rotation
#        turns the screens every 3 s)]
set -euo pipefail
minutes=${1:-120}
scenario=${2:-standard}
source "$(dirname "$0")/plant_services.sh"
start_plant --scenario "$scenario"

(cd "$work" && LC_ALL=pt_BR.UTF-8 QT_QPA_PLATFORM=offscreen exec "$build/terminal/panora" --broker-port "$port" \
   --report-screens) > "$work/terminal.log" 2>&1 &
terminal=$!
plant_pids+=($terminal)
echo "rotation_memory: terminal pid $terminal, work folder $work, $minutes minutes, scenario $scenario"

pss() { awk -v key="$1" '$1 == key {s+=$2} END{print s+0}' "/proc/$terminal/smaps_rollup"; }
samples=()
anon=()
for ((m = 1; m <= minutes; m++)); do
  sleep 60
  kill -0 "$terminal" 2>/dev/null || { echo "the terminal ended: $work/terminal.log" >&2; exit 1; }
  samples+=($(pss Pss:))
  anon+=($(pss Pss_Anon:))
  echo "minute $m: pss ${samples[-1]} kB, anonymous ${anon[-1]} kB, screen changes so far $(grep -c '^panora: tela ' "$work/terminal.log" || true)"
done
report() {
python3 - "$1" "$minutes" "${@:2}" <<'PY'
import statistics, sys
name, minutes, s = sys.argv[1], int(sys.argv[2]), [int(v) for v in sys.argv[3:]]
mib = lambda kb: kb / 1024
line = f"rotation_memory: {name} minutes={minutes} end={mib(s[-1]):.1f}MiB"
if minutes >= 15:
    early, late = statistics.median(s[5:15]), statistics.median(s[-10:])
    line += (f" at_10min={mib(s[9]):.1f}MiB growth={mib(s[-1] - s[9]):.2f}MiB"
             f" median_min6-15={mib(early):.1f}MiB median_last10={mib(late):.1f}MiB"
             f" median_growth={mib(late - early):.2f}MiB (target < 5)")
print(line)
PY
}
report pss "${samples[@]}"
report anonymous "${anon[@]}"
