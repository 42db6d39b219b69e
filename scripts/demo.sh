#!/usr/bin/env bash
# Starts a local plant: mosquitto on 127.0.0.1:1883 (or the one already listening there), the
# router, the production-server simulator and the terminal in a fresh working folder. Ctrl-C
# stops everything this script started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PANORA_BUILD_DIR:-$root/build}
port=1883

router_exe=$build/services/router/panora-router
sim_exe=$build/services/plant-sim/panora-plant-sim
terminal_exe=$build/terminal/panora
for exe in "$router_exe" "$sim_exe" "$terminal_exe"; do
  if [ ! -x "$exe" ]; then
    echo "demo: $exe is not built yet" >&2
    exit 1
  fi
done

run_dir=$root/demo-run/$(date +%Y%m%d-%H%M%S)
shots=$root/demo-shots
mkdir -p "$run_dir/terminal" "$shots"

pids=()
cleanup() {
  trap - INT TERM EXIT
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  echo "demo: stopped; logs are in $run_dir"
}
trap cleanup INT TERM EXIT

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }

wait_for() { # wait_for <seconds> <command...>
  local limit=$(( $1 * 10 )); shift
  for ((i = 0; i < limit; i++)); do "$@" && return 0; sleep 0.1; done
  return 1
}

if listening; then
  echo "demo: reusing the broker already listening on 127.0.0.1:$port"
else
  mosquitto_exe=$(command -v mosquitto || echo /usr/sbin/mosquitto)
  cat > "$run_dir/mosquitto.conf" <<CONF
listener $port 127.0.0.1
allow_anonymous true
persistence false
CONF
  [ "$(id -u)" = 0 ] && echo "user root" >> "$run_dir/mosquitto.conf"
  "$mosquitto_exe" -c "$run_dir/mosquitto.conf" > "$run_dir/mosquitto.log" 2>&1 &
  pids+=($!)
  wait_for 10 listening || { echo "demo: mosquitto did not start, see $run_dir/mosquitto.log" >&2; exit 1; }
  echo "demo: mosquitto listening on 127.0.0.1:$port"
fi

"$router_exe" --host 127.0.0.1 --port "$port" > "$run_dir/router.log" 2>&1 &
pids+=($!)
wait_for 10 grep -q 'listening' "$run_dir/router.log" || { echo "demo: the router did not start, see $run_dir/router.log" >&2; exit 1; }
echo "demo: router running (log: $run_dir/router.log)"

(cd "$run_dir" && exec "$sim_exe" --host 127.0.0.1 --port "$port" --db "$run_dir/plant-sim.sqlite" --machines 40) \
  > "$run_dir/plant-sim.log" 2>&1 &
pids+=($!)
wait_for 15 grep -q 'ready' "$run_dir/plant-sim.log" || { echo "demo: the simulator did not start, see $run_dir/plant-sim.log" >&2; exit 1; }
echo "demo: production-server simulator running (log: $run_dir/plant-sim.log)"

terminal_args=(--open programacao)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
  terminal_args+=(--screenshot-dir "$shots")
  echo "demo: no display; the terminal runs offscreen and writes screenshots into $shots"
fi
(cd "$run_dir/terminal" && exec "$terminal_exe" "${terminal_args[@]}") > "$run_dir/terminal.log" 2>&1 &
terminal_pid=$!
pids+=($terminal_pid)
echo "demo: terminal running in $run_dir/terminal (Ctrl-C stops everything)"
wait "$terminal_pid" || true
