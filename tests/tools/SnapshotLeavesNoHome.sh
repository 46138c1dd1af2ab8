#!/bin/sh
# Pictures views whose worlds live to the tool's end and checks their temporary homes went with
# the tool: the temp folder holds only the pictures afterwards.
# usage: SnapshotLeavesNoHome.sh <vessa_snapshot> <resources dir> VIEW...
set -eu
tool=$1
resources=$2
shift 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/tmp" "$scratch/out"
for view in "$@"; do
  TMPDIR="$scratch/tmp" QT_QPA_PLATFORM=offscreen VESSA_RESOURCES="$resources" \
    "$tool" "$view" "$scratch/out/$view.png" >/dev/null 2>&1 || { echo "picturing $view failed"; exit 1; }
  [ -s "$scratch/out/$view.png" ] || { echo "no picture of $view"; exit 1; }
done
left=$(find "$scratch/tmp" -mindepth 1 -maxdepth 1 -name 'vessa_snapshot-*' | head -5)
if [ -n "$left" ]; then
  echo "left behind in the temp folder:"
  echo "$left"
  exit 1
fi
