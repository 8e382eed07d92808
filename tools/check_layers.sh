#!/usr/bin/env bash
# Dependencies point one way: app -> ui -> domain -> db -> base. Fails when a
# file includes a header of a layer above its own, or when a file sits
# directly in src/domain/ or src/ui/ instead of its concern's folder.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../src"
status=0
check() {  # folder, forbidden include prefixes...
  local folder=$1; shift
  local pattern
  pattern=$(printf '|%s' "$@"); pattern=${pattern:1}
  if grep -rnE "#include \"($pattern)/" "$folder" --include='*.h' --include='*.cpp'; then
    echo "error: $folder/ includes from a layer above it ($*)" >&2
    status=1
  fi
}
check base db domain ui app
check db domain ui app
check domain ui app
check ui app
for flat in domain ui; do
  if find "$flat" -maxdepth 1 -type f | grep .; then
    echo "error: files directly in src/$flat/ belong in a concern folder" >&2
    status=1
  fi
done
exit $status
