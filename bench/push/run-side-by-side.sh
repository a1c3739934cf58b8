#!/bin/bash
# Store and forward side by side in one run: varnd's push service (varn_push_load), mosquitto
# persistent sessions with QoS 1, and nats-server JetStream, each with 1,000 offline recipients
# x 5 acknowledged messages, then SIGKILL of the server right after the last acknowledgement,
# restart, and every recipient reconnects; and mosquitto once more with SIGTERM, the stop it
# survives, as the reference for delivery speed. The peers run as black boxes through the shared
# harness (/work/shared/peers/messaging: sf_mqtt.js, sf_nats.js, run_sf_*.sh) in a scratch copy.
#
# Usage: bench/push/run-side-by-side.sh BUILD_DIR [REPS]   (REPS rounds, interleaved)
# Needs: mosquitto and nats-server (Debian), node and npm (the harness's mqtt and nats clients).
set -euo pipefail
BUILD=$(cd "${1:?build directory}" && pwd); REPS=${2:-3}
LOAD=$BUILD/bench/push/varn_push_load
[ -x "$LOAD" ] || { echo "build varn_push_load first"; exit 1; }
for p in mosquitto nats-server node npm; do command -v $p >/dev/null || { echo "missing $p"; exit 1; }; done
WORK=$(mktemp -d -t varn-push-peers-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
cp -r /work/shared/peers/messaging "$WORK/peers"
cd "$WORK/peers"
sed -i "s|@HERE@|$PWD|g" $(grep -rl @HERE@ .)
mkdir -p results nats
npm install --silent --no-audit --no-fund >/dev/null
# mosquitto drops to its own user and must be able to write its store there.
chmod 755 "$WORK" "$WORK/peers" "$WORK/peers/mosq" || true
ulimit -n 20000
for rep in $(seq 1 "$REPS"); do
  echo "== round $rep, loadavg $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "-- varnd push (SIGKILL)"
  "$LOAD" --n 1000 --k 5 --signal KILL || echo "varn_push_load exit $?"
  echo "-- mosquitto persistent sessions, QoS 1 (SIGKILL)"
  bash run_sf_mqtt.sh KILL "$rep" 2>&1 | grep -E '^\{|loadavg' || true
  echo "-- nats-server JetStream (SIGKILL)"
  bash run_sf_nats.sh KILL "$rep" 2>&1 | grep -E '^\{|loadavg' || true
  # The reference for delivery speed: mosquitto keeps its sessions when it is stopped cleanly.
  echo "-- mosquitto persistent sessions, QoS 1 (SIGTERM)"
  bash run_sf_mqtt.sh TERM "$rep" 2>&1 | grep -E '^\{|loadavg' || true
done
