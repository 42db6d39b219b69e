#!/usr/bin/env bash
# Resident memory of the terminal on its programming screen over a long run with the simulator's
# plant (live pushes every 5 s, a fact every 20 s scrolling in the strip): VmRSS after the first
# minute, every further minute, and the growth at the end.
# Usage: bench/memory_growth.sh [MINUTES (default 30)] [MACHINES (default 40)]
set -euo pipefail
minutes=${1:-30}
machines=${2:-40}
source "$(dirname "$0")/plant_services.sh"
start_plant --machines "$machines" --live-ms 5000

(cd "$work" && QT_QPA_PLATFORM=offscreen exec "$build/bench/programming_display" --broker-port "$port" \
   --fact-every 20) > "$work/display.log" 2>&1 &
display=$!
plant_pids+=($display)

rss() { awk '/^VmRSS:/{print $2}' "/proc/$display/status"; }
first=""
for ((m = 1; m <= minutes; m++)); do
  sleep 60
  kill -0 "$display" 2>/dev/null || { echo "the display ended: $work/display.log" >&2; exit 1; }
  now=$(rss)
  [ -z "$first" ] && first=$now
  echo "minute $m: rss ${now} kB"
done
echo "memory_growth: machines=$machines minutes=$minutes rss_first_minute_kb=$first rss_last_kb=$now growth_kb=$((now - first))"
