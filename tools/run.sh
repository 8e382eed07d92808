#!/usr/bin/env bash
# Installs what is missing, builds, and starts KELDARY; arguments pass through
# (--self-check [report], --render out.png [section] [de|en]).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/tools/setup.sh"
exec "${KELDARY_BUILD_DIR:-$here/build}/bin/keldary" "$@"
