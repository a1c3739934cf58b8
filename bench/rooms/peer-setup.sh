#!/usr/bin/env bash
# Copies the room framework peer's harness into a scratch folder, installs its pinned npm
# packages there and prints the folder, for `varn_rooms_load --peer`. Nothing of the peer
# enters this repository.
#   bench/rooms/peer-setup.sh [SCRATCH_DIR]   (default: $TMPDIR/varn-room-peer)
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
src="${VARN_ROOM_PEER_SRC:-$here/../shared/peers/room-framework}"
[ -f "$src/rooms-load.js" ] || src=/work/shared/peers/room-framework
dest="${1:-${TMPDIR:-/tmp}/varn-room-peer}"
mkdir -p "$dest"
cp -r "$src"/. "$dest"/
(cd "$dest" && npm install --no-audit --no-fund >&2)
echo "$dest"
