#!/usr/bin/env bash
# Checks every SVG file under the given folder: well-formed XML (xmllint) and
# renderable (rsvg-convert). Exits non-zero and names each file that fails.
set -uo pipefail
dir=${1:?usage: check_svgs.sh <folder>}
for tool in xmllint rsvg-convert; do
  command -v "$tool" >/dev/null || { echo "check_svgs: $tool is missing (scripts/bootstrap)"; exit 1; }
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
count=0
failed=0
while IFS= read -r -d '' file; do
  count=$((count + 1))
  if ! xmllint --noout "$file"; then
    echo "check_svgs: not well-formed: $file"
    failed=$((failed + 1))
  elif ! rsvg-convert -w 32 -h 32 -o "$out/icon.png" "$file" || [ ! -s "$out/icon.png" ]; then
    echo "check_svgs: does not render: $file"
    failed=$((failed + 1))
  fi
done < <(find "$dir" -name '*.svg' -print0)
[ "$count" -gt 0 ] || { echo "check_svgs: no SVG files under $dir"; exit 1; }
echo "check_svgs: $count files, $failed failed"
[ "$failed" -eq 0 ]
