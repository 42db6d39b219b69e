# Sourced by the display benchmarks: starts a private mosquitto on a free loopback port, the
# router and the simulator, and stops them on exit. Sets $port, $work and $build.
# Usage: start_plant <simulator options...>
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${PANORA_BUILD_DIR:-$root/build}
work=$(mktemp -d /tmp/panora-bench.XXXXXX)
plant_pids=()

stop_plant() {
  for pid in "${plant_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap stop_plant EXIT

start_plant() {
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$port" > "$work/mosquitto.conf"
  [ "$(id -u)" = 0 ] && echo "user root" >> "$work/mosquitto.conf"
  "$(command -v mosquitto || echo /usr/sbin/mosquitto)" -c "$work/mosquitto.conf" > "$work/mosquitto.log" 2>&1 &
  plant_pids+=($!)
  for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
  "$build/services/router/panora-router" --host 127.0.0.1 --port "$port" > "$work/router.log" 2>&1 &
  plant_pids+=($!)
  for _ in $(seq 100); do grep -q listening "$work/router.log" && break; sleep 0.1; done
  (cd "$work" && exec "$build/services/plant-sim/panora-plant-sim" --host 127.0.0.1 --port "$port" \
     --db "$work/plant-sim.sqlite" "$@") > "$work/plant-sim.log" 2>&1 &
  plant_pids+=($!)
  for _ in $(seq 300); do grep -q 'ready as' "$work/plant-sim.log" && break; sleep 0.1; done
  grep -q 'ready as' "$work/plant-sim.log" || { echo "the simulator did not start: $work/plant-sim.log" >&2; exit 1; }
}
