#!/usr/bin/env bash
# Makes the README's screenshots from the bundled application.
#
# Each UI script in scripts/shots/ (NAME.ui) is one flow: the program runs
# headless on a fresh copy of apps/quillon/ (its products and sample sales
# loaded, as scripts/run.sh does),
# with the clock frozen and the login name fixed (the About box shows it),
# following the script; every `shot FILE.png` step of
# it writes a picture, which is copied to docs/screenshots/. A line
# "# args: ..." in a flow gives the program's arguments after /DPATH=.
# (for example "# args: /RUN='Report ventas'"). A flow whose script fails
# (a script-error in its transcript) or that leaves a shot unwritten stops
# this script with the transcript shown.
#
# To add a flow: write scripts/shots/NAME.ui with its `shot` steps, run this
# script, and show the new pictures in the README.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build="$root/build/shots"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target quillon quillon-data
out="$root/docs/screenshots"
mkdir -p "$out"
rm -f "$out"/*.png  # every picture comes from a flow that still exists

shopt -s nullglob
flows=("$root"/scripts/shots/*.ui)
if [ ${#flows[@]} -eq 0 ]; then
  echo "no flows in scripts/shots/" >&2
  exit 1
fi
for flow in "${flows[@]}"; do
  name=$(basename "$flow" .ui)
  # The working folder's name shows in the captions: always "app".
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  work="$tmp/app"
  mkdir "$work"
  cp -R "$root/apps/quillon/." "$work/"
  (cd "$work" && "$build/tools/quillon-data/quillon-data" /DPATH=. load productos PRODUCTOS.CSV &&
    "$build/tools/quillon-data/quillon-data" /DPATH=. load ventas VENTAS.CSV) >/dev/null
  args=()
  while IFS= read -r line; do
    eval "args+=(${line#*args:})"
  done < <(grep -E '^[[:space:]]*#[[:space:]]*args:' "$flow" || true)
  status=0
  (cd "$work" && env QUILLON_UI=headless QUILLON_UI_SCRIPT="$flow" \
    QUILLON_UI_TRANSCRIPT="$work/.transcript" QUILLON_FAKE_NOW=20240517093005 LOGNAME=cajero \
    "$build/src/quillon" /DPATH=. "${args[@]}" 2>"$work/.stderr") || status=$?
  if grep -q '^script-error' "$work/.transcript"; then
    echo "flow $name: the script failed" >&2
    cat "$work/.transcript" "$work/.stderr" >&2
    exit 1
  fi
  shots=$(grep -ioE '^[[:space:]]*shot[[:space:]]+.*\.png' "$flow" | sed -E 's/^[[:space:]]*[Ss][Hh][Oo][Tt][[:space:]]+//')
  for shot in $shots; do
    if [ ! -f "$work/$shot" ]; then
      echo "flow $name: $shot was not written (the program ended with status $status first)" >&2
      cat "$work/.transcript" >&2
      exit 1
    fi
    cp "$work/$shot" "$out/$shot"
    echo "docs/screenshots/$shot"
  done
  rm -rf "$tmp"
  trap - EXIT
done
