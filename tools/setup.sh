#!/usr/bin/env bash
# Installs the Debian packages the build needs (only the missing ones) and
# configures + builds into ./build. Used by tools/run.sh and tools/test.sh.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
missing=()
while read -r pkg; do
  [ -z "$pkg" ] && continue
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done < "$here/tools/debian-packages.txt"
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "installing: ${missing[*]}" >&2
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi
build="${KELDARY_BUILD_DIR:-$here/build}"
# Extra configure options (tools/test.sh turns the fuzz targets on) are applied
# to an existing build folder too.
if [ ! -f "$build/build.ninja" ] || [ -n "${KELDARY_CMAKE_ARGS:-}" ]; then
  # shellcheck disable=SC2086
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${KELDARY_CMAKE_ARGS:-} >&2
fi
cmake --build "$build" --parallel "$(nproc)" >&2
