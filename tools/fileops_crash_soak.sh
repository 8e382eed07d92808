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
# Then the same soak runs again with an exFAT image mounted through its FUSE
# driver as the second file system (no no-replace rename, no hard links), when
# the machine allows it (root, /dev/fuse, exfat-fuse and exfatprogs installed);
# otherwise the reason is printed. KELDARY_SOAK_FUSE=0 leaves that pass out.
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
"$build/bin/keldary_tests_domain_fileops" --gtest_filter="$filter"

export PATH="$PATH:/usr/sbin:/sbin"
fuse_reason=""
if [ "${KELDARY_SOAK_FUSE:-1}" = 0 ]; then fuse_reason="KELDARY_SOAK_FUSE=0"
elif [ "$(id -u)" != 0 ]; then fuse_reason="not root"
elif [ ! -w /dev/fuse ]; then fuse_reason="no /dev/fuse"
else
  for tool in mkfs.exfat mount.exfat-fuse losetup fusermount mountpoint; do
    command -v "$tool" >/dev/null || fuse_reason="$tool is not installed"
  done
fi
if [ -n "$fuse_reason" ]; then
  echo "crash soak on exFAT through FUSE skipped: $fuse_reason"
  exit 0
fi
fuse_dir="$(mktemp -d)"
loop=""
cleanup() {
  if mountpoint -q "$fuse_dir/mnt"; then
    for _ in $(seq 50); do
      fusermount -u "$fuse_dir/mnt" 2>/dev/null || umount "$fuse_dir/mnt" 2>/dev/null || true
      mountpoint -q "$fuse_dir/mnt" || break
      sleep 0.1
    done
  fi
  if [ -n "$loop" ]; then
    for _ in $(seq 50); do losetup -d "$loop" 2>/dev/null && break; sleep 0.1; done
  fi
  if mountpoint -q "$fuse_dir/mnt"; then
    echo "the exFAT volume at $fuse_dir/mnt is still mounted" >&2
  else
    rm -rf "$fuse_dir"
  fi
}
trap cleanup EXIT
truncate -s 256M "$fuse_dir/volume.img"
mkfs.exfat "$fuse_dir/volume.img" >/dev/null
loop="$(losetup -f --show "$fuse_dir/volume.img")"
mkdir "$fuse_dir/mnt"
mount.exfat-fuse "$loop" "$fuse_dir/mnt" >/dev/null
mountpoint -q "$fuse_dir/mnt"
echo "crash soak on exFAT through FUSE at $fuse_dir/mnt"
KELDARY_TEST_SECOND_VOLUME="$fuse_dir/mnt" "$build/bin/keldary_tests_domain_fileops" --gtest_filter="$filter"
