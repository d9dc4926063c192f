#!/usr/bin/env bash
# Fails when a source file includes a header of a folder above its own (or of a sibling screen folder).
# Layers, lowest first: store ← maillib ← receive ← services ← ui ← screens (browser, compose, registries,
# editor) ← shell; tools sit beside the window on services; the aquarium links nothing of the client.
# Usage: scripts/check-layers.sh [SRC_DIR]   (default: src of this repository)
set -euo pipefail
src=${1:-"$(dirname "$0")/../src"}

allowed() {  # folders a folder may include, itself first
  case "$1" in
    store) echo "store" ;;
    maillib) echo "maillib store" ;;
    receive) echo "receive maillib store" ;;
    services) echo "services receive maillib store" ;;
    ui) echo "ui store" ;;
    browser|compose|registries|editor) echo "$1 ui services receive store" ;;
    shell) echo "shell browser compose registries editor ui services receive store" ;;
    tools) echo "tools services receive maillib store" ;;
    aquarium) echo "aquarium" ;;
    *) echo "" ;;
  esac
}

bad=0
for dir in "$src"/*/; do
  folder=$(basename "$dir")
  ok=" $(allowed "$folder") "
  if [ "$ok" = "  " ]; then
    echo "layer check: folder src/$folder has no layer; add it to scripts/check-layers.sh" >&2
    bad=1
    continue
  fi
  while IFS=: read -r file line text; do
    target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^/"]+)\/.*/\1/' <<<"$text")
    [ "$target" = "$text" ] && continue  # an include without a folder: a header beside the file
    if [[ "$ok" != *" $target "* ]]; then
      echo "layer check: ${file#"$src"/}:$line includes $target/ (src/$folder may include: $(allowed "$folder"))" >&2
      bad=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$dir" --include='*.h' --include='*.cpp' || true)
done
[ $bad -eq 0 ] && echo "layer check: every include points down"
exit $bad
