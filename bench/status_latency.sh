#!/usr/bin/env bash
# Latency from the simulator publishing a sensor change to the machine's row repainted in its new
# colour, through mosquitto and panora-router: median and p99 over CHANGES changes.
# Usage: bench/status_latency.sh [CHANGES (default 200)] [INTERVAL_MS (default 150)]
set -euo pipefail
changes=${1:-200}
interval=${2:-150}
source "$(dirname "$0")/plant_services.sh"
start_plant --machines 9 --live-ms 0 --flip-ms "$interval"
(cd "$work" && QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bench/status_latency_bench" \
   --broker-port "$port" --sim-log "$work/plant-sim.log" --changes "$changes")
