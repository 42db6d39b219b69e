#!/usr/bin/env bash
# CPU and PSS of the terminal running its full screen rotation against the lively simulated plant,
# side by side in one run with a browser kiosk showing an equivalent dashboard page
# (../shared/perf/kiosk-page.html): both on an X virtual framebuffer of 1920 x 1080, both measured
# with ../shared/perf/measure-tree.sh over the same seconds. Prints both lines and the ratios
# (targets: CPU <= 0.1 x, PSS <= 0.2 x the kiosk's).
#   bench/rotation_vs_kiosk.sh [SECONDS]   (default 600)
# Installs xvfb and chromium with apt when they are missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${PANORA_BUILD_DIR:-$root/build}
secs=${1:-600}
perf=${PANORA_PERF_DIR:-$root/../shared/perf}
[ -x "$perf/measure-tree.sh" ] || perf=/work/shared/perf
. "$root/bench/plant_stack.sh"

browser=$(command -v chromium || command -v chromium-browser || true)
if ! command -v xvfb-run > /dev/null || [ -z "$browser" ]; then
  sudo=$([ "$(id -u)" = 0 ] || echo sudo)
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq xvfb xauth chromium > /dev/null
  browser=$(command -v chromium || command -v chromium-browser)
fi

trap stack_stop EXIT
stack_start
mkdir -p "$STACK_DIR/terminal"
screen=(-s "-screen 0 1920x1080x24")

(cd "$STACK_DIR/terminal" && "$perf/measure-tree.sh" "$secs" -- xvfb-run -a "${screen[@]}" \
   env LC_ALL=pt_BR.UTF-8 "$BUILD/terminal/panora" --broker-port "$STACK_PORT" --report-screens) \
   > "$STACK_DIR/terminal.measure" 2>&1 &
terminal=$!
"$perf/measure-tree.sh" "$secs" -- xvfb-run -a "${screen[@]}" "$browser" --no-sandbox --kiosk --disable-gpu \
   --no-first-run --user-data-dir="$STACK_DIR/kiosk-profile" "file://$perf/kiosk-page.html" \
   > "$STACK_DIR/kiosk.measure" 2>&1 &
kiosk=$!
# measure-tree ends by killing what it measured: its own status says nothing.
wait "$terminal" "$kiosk" || true

t=$(grep '^cpu ' "$STACK_DIR/terminal.measure")
k=$(grep '^cpu ' "$STACK_DIR/kiosk.measure")
echo "terminal (rotation, ${secs} s): $t"
echo "kiosk    (same ${secs} s):     $k"
python3 - "$t" "$k" <<'PY'
import re, sys
def nums(s):
    cpu, pss = re.search(r'cpu ([\d.]+)% of a core, pss ([\d.]+) MiB', s).groups()
    return float(cpu), float(pss)
tc, tp = nums(sys.argv[1]); kc, kp = nums(sys.argv[2])
print(f"ratio terminal/kiosk: cpu {tc/kc:.3f} x (target <= 0.1), pss {tp/kp:.3f} x (target <= 0.2)")
PY
