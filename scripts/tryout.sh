#!/usr/bin/env bash
# Tries the wizard's eight steps on one machine, without a camera and without touching any real
# network: the camera simulator and the wizard run in two network namespaces of their own, the
# two ends of one virtual cable (a veth pair). The PC's end is 10.39.0.1/24 with a gateway that
# does not exist; the simulated "DH" camera waits at its factory address 192.168.1.126 with the
# wizard's default login, and its end of the cable takes every address of 10.39.0.0/24, so the
# camera answers wherever step 4 moves it.
#
# Usage (as root, with a display): bash scripts/tryout.sh [BUILD_DIR]
# Ctrl+C, or closing the wizard, ends the simulator and removes the namespaces.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
if [ "$(id -u)" -ne 0 ]; then
  echo "tryout: run as root (it makes network namespaces)" >&2
  exit 2
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "tryout: no DISPLAY to show the wizard on" >&2
  exit 2
fi
cmake --build "$BUILD" --target camera_sim quorvin >/dev/null

PC=quorvin-pc-$$
CAM=quorvin-cam-$$
SIM_PID=""
cleanup() {
  if [ -n "$SIM_PID" ]; then kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true; fi
  ip netns del "$PC" 2>/dev/null || true
  ip netns del "$CAM" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

ip netns add "$PC"
ip netns add "$CAM"
ip link add qvpc netns "$PC" type veth peer name qvcam netns "$CAM"

# The PC: one adapter in 10.39.0.0/24; the default route makes broadcasts leave by it.
ip -n "$PC" link set lo up
ip -n "$PC" addr add 10.39.0.1/24 dev qvpc
ip -n "$PC" link set qvpc up
ip -n "$PC" route add default via 10.39.0.254 dev qvpc

# The camera's side: the PC across the cable, and every other address of the network local.
ip -n "$CAM" link set lo up
ip -n "$CAM" addr add 10.39.0.2/32 peer 10.39.0.1 dev qvcam
ip -n "$CAM" link set qvcam up
ip -n "$CAM" route add local 10.39.0.0/24 dev lo table main

LOG=${TMPDIR:-/tmp}/quorvin-tryout-sim.log
ip netns exec "$CAM" "$BUILD/bin/camera_sim" --cameras 1 --address 192.168.1.126 \
  --login rediz: >"$LOG" 2>&1 &
SIM_PID=$!
sleep 1
if ! kill -0 "$SIM_PID" 2>/dev/null; then
  cat "$LOG" >&2
  exit 1
fi
echo "tryout: camera simulator running (its log: $LOG); starting the wizard"
ip netns exec "$PC" "$BUILD/bin/quorvin"
