#!/usr/bin/env bash
# Speed and peak memory of an upward continuation of a 4096 x 4096 netCDF
# grid, netCDF in and out: brisandel grid against GMT's grdfft -C, each held
# to 2 and then 8 cores by taskset (GMT 6.4's grdfft takes no thread count;
# FFTW plans it on the cores it is given).
# Usage: bench/grid/speed_gmt.sh BUILD_DIR [SIZE]
set -euo pipefail
build=$(cd "$1" && pwd)
size=${2:-4096}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$build/bin/grid_fixtures" --size "$size" "$dir/big.nc"
cd "$dir"
measure() {  # LABEL COMMAND...: wall seconds and peak resident memory
  local label=$1
  shift
  /usr/bin/time -f '%e %M' -o t.txt "$@" > /dev/null 2>&1
  read -r seconds kb < t.txt
  printf '%-32s %8.2f s %8.0f MB\n' "$label" "$seconds" "$((kb / 1024))"
}
echo "grid $size x $size doubles: $((size * size * 8 / 1048576)) MB"
for cores in 2 8; do
  last=$((cores - 1))
  measure "GMT grdfft -C, $cores cores" taskset -c 0-$last gmt grdfft big.nc -C1000 -Ggmt.nc
  measure "brisandel grid, $cores threads" taskset -c 0-$last \
    "$build/bin/brisandel" -q --threads "$cores" grid big.nc -t continuation:height=1000 -o b.nc
done
