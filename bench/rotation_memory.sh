#!/usr/bin/env bash
# Memory of the terminal over a long rotation: the terminal runs offscreen at 1920 x 1080 against
# the lively simulated plant (screens rotating, live pushes, fact bursts); its PSS is sampled every
# minute. Prints the PSS after 10 minutes, at the end and the growth between them.
#   bench/rotation_memory.sh [MINUTES] [SCENARIO]   (default 120, standard: the lively plant;
#   "rotation" turns the screens every 3 s)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${PANORA_BUILD_DIR:-$root/build}
minutes=${1:-120}
scenario=${2:-standard}
. "$root/bench/plant_stack.sh"
trap 'kill ${terminal:-} 2>/dev/null || true; stack_stop' EXIT

stack_start --scenario "$scenario"
mkdir -p "$STACK_DIR/terminal"
(cd "$STACK_DIR/terminal" && LANG=pt_BR.UTF-8 QT_QPA_PLATFORM=offscreen exec "$BUILD/terminal/panora" \
   --broker-port "$STACK_PORT" --report-screens) > "$STACK_DIR/terminal.log" 2>&1 &
terminal=$!
echo "rotation_memory: terminal pid $terminal, work folder $STACK_DIR, $minutes minutes, scenario $scenario"

at10=""
for ((m = 1; m <= minutes; m++)); do
  sleep 60
  kill -0 "$terminal" 2>/dev/null || { echo "rotation_memory: the terminal ended" >&2; tail "$STACK_DIR/terminal.log" >&2; exit 1; }
  kb=$(pss_kb "$terminal")
  opened=$(grep -c '^panora: tela ' "$STACK_DIR/terminal.log" || true)
  echo "minute $m: pss ${kb} kB, screen changes so far $opened"
  [ "$m" = 10 ] && at10=$kb
done
end=$(pss_kb "$terminal")
if [ -n "$at10" ]; then
  python3 -c "print(f'pss after 10 min {$at10/1024:.1f} MiB, after $minutes min {$end/1024:.1f} MiB, growth {($end-$at10)/1024:.2f} MiB (target < 5)')"
fi
