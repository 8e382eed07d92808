#!/usr/bin/env bash
# Kills file-operation runs thousands of times at random instants and at the
# named crash points, on one volume and across two, and checks after each kill
# that every file is safe, the catalogue sound and undo complete.
#   tools/fileops_crash_soak.sh [kills (default 2000)] [build folder] [runs]
# runs: "organise" (default: organise, quarantine and undo runs, and
# recoveries killed in their turn), "backup" (archive backups), "parking"
# (duplicate clean-ups and offloads), "removal" (removals of a stacking output)
# or "all", which shares the kills out: half to the organise soak, a quarter
# each to the backup and parking soaks.
# A second file system is /dev/shm, or the folder KELDARY_TEST_SECOND_VOLUME names.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
kills="${1:-2000}"
build="${2:-$here/build}"
runs="${3:-organise}"
case "$runs" in
  organise) filter='OrganiseCrashSoak.*' ;;
  backup) filter='ArchiveBackupCrashSoak.*' ;;
  parking) filter='ParkingCrashSoak.*' ;;
  all) filter='OrganiseCrashSoak.*:ArchiveBackupCrashSoak.*:ParkingCrashSoak.*' ;;
  removal)
    export QT_QPA_PLATFORM=offscreen KELDARY_REMOVAL_CRASH_SOAK="$kills"
    exec "$build/bin/keldary_tests_domain_stacking" --gtest_filter='StackingRemovalTest.RemovalCrashSoak' ;;
  *) echo "unknown runs: $runs (organise, backup, parking, removal or all)" >&2; exit 2 ;;
esac
organise_kills="$kills" backup_kills="$kills" parking_kills="$kills"
if [ "$runs" = all ]; then
  backup_kills=$((kills / 4)) parking_kills=$((kills / 4))
  organise_kills=$((kills - backup_kills - parking_kills))
fi
export QT_QPA_PLATFORM=offscreen KELDARY_CRASH_SOAK="$organise_kills" KELDARY_BACKUP_CRASH_SOAK="$backup_kills" \
  KELDARY_PARKING_CRASH_SOAK="$parking_kills"
exec "$build/bin/keldary_tests_domain_fileops" --gtest_filter="$filter"
