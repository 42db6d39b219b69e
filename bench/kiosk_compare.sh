#!/usr/bin/env bash
# The terminal on its programming screen against a browser kiosk showing the equivalent dashboard
# page, in one run on this machine: each under its own Xvfb at 1920 x 1080, the CPU (% of one
# core) and PSS (Xvfb included) of its whole process tree sampled with measure-tree.sh. The
# terminal shows the simulator's plant (40 machines, live pushes) with the notification strip
# scrolling; it is measured a second time with the strip idle.
# Usage: bench/kiosk_compare.sh [SECONDS (default 60)] [PERF_DIR (default ../shared/perf)]
# Installs chromium, xvfb and xauth (Debian packages) when missing; they serve this benchmark only.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
secs=${1:-60}
perf=$(cd "${2:-$here/../../shared/perf}" && pwd)
[ -x "$perf/measure-tree.sh" ] && [ -f "$perf/kiosk-page.html" ] || { echo "no measure-tree.sh/kiosk-page.html in $perf" >&2; exit 2; }

missing=()
for p in chromium xvfb xauth; do
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)" = installed ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

source "$here/plant_services.sh"
start_plant --machines 40 --live-ms 5000

screen=(-s "-screen 0 1920x1080x24")
measure() { { "$perf/measure-tree.sh" "$secs" -- xvfb-run -a "${screen[@]}" "$@" || true; } | grep "^cpu" | tail -1; }

kiosk=$(measure chromium --no-sandbox --kiosk --disable-gpu --no-first-run \
  --user-data-dir="$work/kiosk-profile" "file://$perf/kiosk-page.html")
echo "kiosk:           $kiosk"
terminal=$(cd "$work" && measure env QT_QPA_PLATFORM=xcb "$build/bench/programming_display" \
  --broker-port "$port" --fact-every 20)
echo "terminal:        $terminal"
idle=$(cd "$work" && measure env QT_QPA_PLATFORM=xcb "$build/bench/programming_display" \
  --broker-port "$port" --fact-every 0)
echo "terminal (idle): $idle"

python3 - "$kiosk" "$terminal" "$idle" <<'PY'
import re, sys
def parse(line):
    m = re.search(r"cpu ([\d.]+)% of a core, pss ([\d.]+) MiB", line)
    return float(m.group(1)), float(m.group(2))
(kc, kp), (tc, tp), (ic, ip) = map(parse, sys.argv[1:4])
print(f"kiosk_compare: kiosk_cpu={kc:.2f}% kiosk_pss={kp:.1f}MiB terminal_cpu={tc:.2f}% terminal_pss={tp:.1f}MiB "
      f"cpu_ratio={tc / kc if kc else float('nan'):.3f} pss_ratio={tp / kp:.3f} idle_cpu={ic:.2f}% idle_pss={ip:.1f}MiB")
PY
