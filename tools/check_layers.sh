#!/usr/bin/env bash
# Dependencies point one way: app -> ui -> domain -> db -> base. Fails when a
# file includes a header of a layer above its own, when a file sits directly
# in src/domain/ or src/ui/ instead of its concern's folder, or when a domain
# concern includes a concern above it in the order below.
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

# The domain's concerns from the ground up; each may include only itself and
# the concerns before it. The README's layout table says what each rests on.
CONCERNS=(sky context ingest night calibration figures planner fileops safety stacking projects)
declare -A rank
for i in "${!CONCERNS[@]}"; do rank[${CONCERNS[$i]}]=$i; done
for dir in domain/*/; do
  concern=$(basename "$dir")
  if [[ -z ${rank[$concern]+set} ]]; then
    echo "error: src/domain/$concern/ has no place in the concern order; add it to CONCERNS in tools/check_layers.sh" >&2
    status=1
  fi
done
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  text=${rest#*:}
  concern=$(cut -d/ -f2 <<<"$file")
  included=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]domain\/([^/]+)\/.*/\1/' <<<"$text")
  [[ $included == "$concern" ]] && continue
  [[ -z ${rank[$concern]+set} ]] && continue  # already reported above
  if [[ -z ${rank[$included]+set} ]]; then
    echo "error: src/$file:$line: $text: domain/$included/ has no place in the concern order" >&2
    status=1
  elif ((rank[$included] > rank[$concern])); then
    echo "error: src/$file:$line: $text: $concern may not include $included, which comes after it in the concern order (${CONCERNS[*]})" >&2
    status=1
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]domain/' domain --include='*.h' --include='*.cpp' |
           sort -t: -k1,1 -k2,2n || true)
exit $status
