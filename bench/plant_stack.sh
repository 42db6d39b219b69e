# Shared by the benchmark scripts (source it): a private broker on a free port, the router and
# the simulator in a temporary folder, all stopped by stack_stop (or on exit).
# Needs: BUILD (the build folder). Sets: STACK_DIR, STACK_PORT, STACK_PIDS.

stack_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

stack_wait_for() { # stack_wait_for <seconds> <command...>
  local limit=$(( $1 * 10 )); shift
  for ((i = 0; i < limit; i++)); do "$@" && return 0; sleep 0.1; done
  return 1
}

# stack_start [simulator options...]
stack_start() {
  STACK_DIR=$(mktemp -d /tmp/panora-bench.XXXXXX)
  STACK_PORT=$(stack_free_port)
  STACK_PIDS=()
  cat > "$STACK_DIR/mosquitto.conf" <<CONF
listener $STACK_PORT 127.0.0.1
allow_anonymous true
persistence false
CONF
  [ "$(id -u)" = 0 ] && echo "user root" >> "$STACK_DIR/mosquitto.conf"
  "$(command -v mosquitto || echo /usr/sbin/mosquitto)" -c "$STACK_DIR/mosquitto.conf" > "$STACK_DIR/mosquitto.log" 2>&1 &
  STACK_PIDS+=($!)
  stack_wait_for 10 bash -c "(exec 3<>/dev/tcp/127.0.0.1/$STACK_PORT) 2>/dev/null" || { echo "broker did not start" >&2; return 1; }
  "$BUILD/services/router/panora-router" --host 127.0.0.1 --port "$STACK_PORT" > "$STACK_DIR/router.log" 2>&1 &
  STACK_PIDS+=($!)
  stack_wait_for 10 grep -q listening "$STACK_DIR/router.log" || { echo "router did not start" >&2; return 1; }
  (cd "$STACK_DIR" && exec "$BUILD/services/plant-sim/panora-plant-sim" --host 127.0.0.1 --port "$STACK_PORT" \
     --db "$STACK_DIR/plant-sim.sqlite" "$@") > "$STACK_DIR/plant-sim.log" 2>&1 &
  STACK_PIDS+=($!)
  stack_wait_for 15 grep -q ready "$STACK_DIR/plant-sim.log" || { echo "simulator did not start" >&2; return 1; }
}

stack_stop() {
  for pid in "${STACK_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${STACK_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  STACK_PIDS=()
}

# PSS of one process in kB.
pss_kb() { awk '/^Pss:/{s+=$2} END{print s+0}' "/proc/$1/smaps_rollup" 2>/dev/null; }
