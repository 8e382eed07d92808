#!/usr/bin/env bash
# Kills organise and undo runs thousands of times at random instants and at
# the named crash points, on one volume and across two, and checks after each
# kill that every file is safe, the catalogue sound and undo complete.
#   tools/fileops_crash_soak.sh [kills (default 2000)] [build folder]
# A second file system is /dev/shm, or the folder KELDARY_TEST_SECOND_VOLUME names.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
kills="${1:-2000}"
build="${2:-$here/build}"
export QT_QPA_PLATFORM=offscreen KELDARY_CRASH_SOAK="$kills"
exec "$build/bin/keldary_tests_domain_fileops" --gtest_filter='OrganiseCrashSoak.*'
