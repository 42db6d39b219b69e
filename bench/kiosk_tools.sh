# Sourced by the kiosk comparisons after $secs is set: finds measure-tree.sh and kiosk-page.html
# ($perf, from $1 or ../shared/perf), installs chromium, xvfb and xauth (Debian packages, for these
# benchmarks only) when missing, and defines measure COMMAND...: the command under its own Xvfb at
# 1920 x 1080, its process tree sampled for $secs seconds; prints measure-tree's result line.
perf=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../../shared/perf}" && pwd)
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

screen=(-s "-screen 0 1920x1080x24")
measure() { { "$perf/measure-tree.sh" "$secs" -- xvfb-run -a "${screen[@]}" "$@" || true; } | grep "^cpu" | tail -1; }

# The kiosk: chromium showing the dashboard page; needs $work for its profile.
measure_kiosk() {
  measure chromium --no-sandbox --kiosk --disable-gpu --no-first-run \
    --user-data-dir="$work/kiosk-profile" "file://$perf/kiosk-page.html"
}
