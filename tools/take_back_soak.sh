#!/usr/bin/env bash
# Long run of the take-back property test: random catalogues and random
# sequences of merges, separations and groupings, taken back newest first and
# in random offered orders, compared table by table with the catalogue before.
# Runs batches of seeds until the count is reached or a sequence fails; a
# failure prints its seed and steps, replayable with
# KELDARY_TAKE_BACK_SEED=<seed> KELDARY_TAKE_BACK_COUNT=1.
#   tools/take_back_soak.sh [sequences per mode (default 20000)] [first seed (default 1)] [build folder]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
total="${1:-20000}"
seed="${2:-1}"
build="${3:-$here/build}"
batch=2000
export QT_QPA_PLATFORM=offscreen
end=$((seed + total))
while [ "$seed" -lt "$end" ]; do
  count=$((end - seed < batch ? end - seed : batch))
  echo "seeds $seed to $((seed + count - 1))"
  KELDARY_TAKE_BACK_SEED="$seed" KELDARY_TAKE_BACK_COUNT="$count" \
    "$build/bin/keldary_tests_domain_projects" --gtest_filter='TakeBackProperties.*' --gtest_brief=1
  seed=$((seed + count))
done
echo "all $total sequences per mode restored every table"
