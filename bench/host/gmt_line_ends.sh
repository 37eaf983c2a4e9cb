#!/usr/bin/env bash
# Side-by-side figures for the line-end table: runs GMT's grdfft on the
# fixture that `line_ends --write DIR` writes and prints its error over the
# middle half, in per cent of the exact peak, for the same four transforms.
# Usage: bench/host/gmt_line_ends.sh LINE_ENDS_PROGRAM [GRDFFT -N ARGUMENT]
set -euo pipefail
program=$1
pad=${2:-4096/16}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$program" --write "$dir"
cd "$dir"
n=2048
gmt xyz2grd profile.xyz -R0/40940/0/300 -I20 -Gprofile.nc
gmt xyz2grd wide.xyz -R0/2621420/0/300 -I20 -Gwide.nc
# The middle row of a grid as one column.
row() { gmt grd2xyz "$1" | awk '$2 == 160 { print $3 }'; }
# Largest |got - want| over the middle half over the largest |want|, in %.
error() {
  paste "$1" "$2" | awk -v n=$n '{ g[NR] = $1; w[NR] = $2; if (($2 < 0 ? -$2 : $2) > p) p = ($2 < 0 ? -$2 : $2) }
    END { for (j = n / 4 + 1; j <= 3 * n / 4; ++j) { d = g[j] - w[j]; if (d < 0) d = -d; if (d > e) e = d }
          printf "%.3g\n", 100 * e / p }'
}
gmt grdfft profile.nc -C250 -N"$pad" -Gup.nc && row up.nc > up.txt
gmt grdfft profile.nc -D -N"$pad" -Gdz.nc && row dz.nc > dz.txt
gmt grdfft profile.nc -C-100 -N"$pad" -Gdown.nc && row down.nc > down.txt
# GMT's Butterworth has its own response (0.707 at the cut-off), so its
# reference is its own filter on the line 64 times as long.
gmt grdfft profile.nc -Fx-/5000/4 -N"$pad" -Glow.nc && row low.nc > low.txt
gmt grdfft wide.nc -Fx-/5000/4 -Gwidelow.nc
row widelow.nc | awk -v n=$n -v m=$((64 * n)) 'NR > (m - n) / 2 && NR <= (m + n) / 2' > exact_low.txt
printf 'upward 250 m                 %s\n' "$(error up.txt exact_up.txt)"
printf 'first vertical derivative    %s\n' "$(error dz.txt exact_dz.txt)"
printf 'downward 100 m (no cap)      %s\n' "$(error down.txt exact_down.txt)"
printf 'Butterworth low-pass 5 km    %s\n' "$(error low.txt exact_low.txt)"
