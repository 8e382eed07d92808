#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (GUI tests offscreen).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The libFuzzer targets need clang; with it, they are built and run over their seeds.
if command -v clang++ >/dev/null 2>&1; then
  export KELDARY_CMAKE_ARGS="${KELDARY_CMAKE_ARGS:-} -DKELDARY_BUILD_FUZZ=ON"
fi
"$here/tools/setup.sh"
export QT_QPA_PLATFORM=offscreen
cd "${KELDARY_BUILD_DIR:-$here/build}"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
