#!/usr/bin/env bash
# The terminal program running its whole screen rotation against a browser kiosk showing the
# equivalent dashboard page, in one run on this machine, measured like the programming screen
# (kiosk_compare.sh): each under its own Xvfb at 1920 x 1080, CPU (% of one core) and PSS (Xvfb
# included) of its whole process tree sampled with measure-tree.sh. The terminal shows the
# simulator's lively plant: OEE 20 s, programming 30 s, floor plan 20 s, facts 15 s, with live
# pushes and fact bursts.
# Usage: bench/rotation_vs_kiosk.sh [SECONDS (default 600)] [PERF_DIR (default ../shared/perf)]
# Installs chromium, xvfb and xauth (Debian packages) when missing; they serve this benchmark only.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
secs=${1:-600}
source "$here/kiosk_tools.sh" "${2:-}"
source "$here/plant_services.sh"
start_plant --scenario standard

kiosk=$(measure_kiosk)
echo "kiosk:    $kiosk"
mkdir -p "$work/terminal"
terminal=$(cd "$work/terminal" && measure env QT_QPA_PLATFORM=xcb LC_ALL=pt_BR.UTF-8 "$build/terminal/panora" \
  --broker-port "$port")
echo "terminal: $terminal"

python3 - "$kiosk" "$terminal" <<'PY'
import re, sys
def parse(line):
    m = re.search(r"cpu ([\d.]+)% of a core, pss ([\d.]+) MiB", line)
    return float(m.group(1)), float(m.group(2))
(kc, kp), (tc, tp) = map(parse, sys.argv[1:3])
print(f"rotation_vs_kiosk: kiosk_cpu={kc:.2f}% kiosk_pss={kp:.1f}MiB terminal_cpu={tc:.2f}% terminal_pss={tp:.1f}MiB "
      f"cpu_ratio={tc / kc if kc else float('nan'):.3f} (target <= 0.1) pss_ratio={tp / kp:.3f} (target <= 0.2)")
PY
