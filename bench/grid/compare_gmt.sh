#!/usr/bin/env bash
# The grid comparison table: brisandel grid and GMT (grdfft, grdredpol) on
# the same exact fields of spheres (grid_fixtures), each one's largest error
# over the grid's central quarter in per cent of the exact peak there.
# Usage: bench/grid/compare_gmt.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$build/bin/grid_fixtures" "$dir"
cd "$dir"
b() { "$build/bin/brisandel" -q "$@"; }
err() { /usr/bin/python3 "$here/central_error.py" "$1" "$2"; }

b grid gravity.nc -t continuation:height=1000 -o b_up.nc
b grid gravity.nc -t vertical-derivative -o b_dz.nc
b grid magnetic.nc -t reduce-to-pole --field-declination 10 --field-inclination 60 -o b_rtp.nc
b grid points.nc -t continuation:height=1000 -o b_points_up.nc
b grid filter gravity.nc --field-declination 10 --field-inclination 60 --field-intensity 50000 \
  --density 300 --mag-type arbitrary --mag-declination 10 --mag-inclination 60 --susceptibility 0.004 -o b_pm.nc

# GMT's own choices of padding and tapering (-N defaults).
gmt grdfft gravity.nc -C1000 -Gg_up.nc
gmt grdfft gravity.nc -D -Gg_dz.nc
gmt grdfft points.nc -C1000 -Gg_points_up.nc
# grdredpol works in the space domain, window by window: minutes on one
# core for this grid with its default 25 x 25 filter, so a smaller one
# without its Taylor expansion (the field is uniform here).
timeout 300 gmt grdredpol magnetic.nc -C10/60 -N -F11/11 -Gg_rtp.nc 2>/dev/null || true

row() { printf '%-40s %12s %12s\n' "$1" "$2" "$3"; }
row "transform (sphere, 256 x 256 cells)" brisandel GMT
row "upward continuation 10 cells" "$(err b_up.nc exact_up.nc)" "$(err g_up.nc exact_up.nc)"
row "first vertical derivative" "$(err b_dz.nc exact_dz.nc)" "$(err g_dz.nc exact_dz.nc)"
row "reduction to the pole (I 60, D 10)" "$(err b_rtp.nc exact_rtp.nc)" \
  "$( [ -s g_rtp.nc ] && err g_rtp.nc exact_rtp.nc || echo n/a)"
row "point masses continued up 1 km" "$(err b_points_up.nc exact_points_up.nc)" "$(err g_points_up.nc exact_points_up.nc)"
row "pseudo-magnetic (GMT has none)" "$(err b_pm.nc magnetic.nc)" "-"
