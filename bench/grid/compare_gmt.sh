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
err() { /usr/bin/python3 "$here/central_error.py" "$@"; }

b grid gravity.nc -t continuation:height=1000 -o b_up.nc
b grid gravity.nc -t vertical-derivative -o b_dz.nc
b grid magnetic.nc -t reduce-to-pole --field-declination 10 --field-inclination 60 -o b_rtp.nc
b grid points.nc -t continuation:height=1000 -o b_points_up.nc
b grid harmonica.nc -t continuation:height=10000 -o b_harmonica_up.nc
# The sphere's dipole on the central 128 x 128 cells, for grdredpol.
gmt grdcut magnetic.nc -R6400/19100/6400/19100 -Gmagnetic_128.nc
gmt grdcut exact_rtp.nc -R6400/19100/6400/19100 -Gexact_rtp_128.nc
b grid magnetic_128.nc -t reduce-to-pole --field-declination 10 --field-inclination 60 -o b_rtp_128.nc
b grid filter gravity.nc --field-declination 10 --field-inclination 60 --field-intensity 50000 \
  --density 300 --mag-type arbitrary --mag-declination 10 --mag-inclination 60 --susceptibility 0.004 -o b_pm.nc

# GMT's own choices of padding and tapering (-N defaults).
gmt grdfft gravity.nc -C1000 -Gg_up.nc
gmt grdfft gravity.nc -D -Gg_dz.nc
gmt grdfft points.nc -C1000 -Gg_points_up.nc
gmt grdfft harmonica.nc -C10000 -Gg_harmonica_up.nc
# grdredpol's windows (-W) are in degrees, so on a grid in metres its
# default makes one per 5 m and takes minutes (it did not finish in 300 s on
# 256 x 256 cells); the field's direction is uniform here, so one window
# as wide as the grid does, in a fraction of a second. Its default 25 x 25
# filter, and a wider one.
gmt grdredpol magnetic.nc -C10/60 -W1000000 -Gg_rtp.nc
gmt grdredpol magnetic_128.nc -C10/60 -W1000000 -Gg_rtp_128.nc
gmt grdredpol magnetic.nc -C10/60 -W1000000 -F45/45 -Gg_rtp_f45.nc

row() { printf '%-40s %12s %12s\n' "$1" "$2" "$3"; }
row "transform (sphere, 256 x 256 cells)" brisandel GMT
row "upward continuation 10 cells" "$(err b_up.nc exact_up.nc)" "$(err g_up.nc exact_up.nc)"
row "first vertical derivative" "$(err b_dz.nc exact_dz.nc)" "$(err g_dz.nc exact_dz.nc)"
row "reduction to the pole (I 60, D 10)" "$(err b_rtp.nc exact_rtp.nc)" "$(err g_rtp.nc exact_rtp.nc)"
row "the same, grdredpol -F45" "" "$(err g_rtp_f45.nc exact_rtp.nc)"
row "the same on 128 x 128 cells" "$(err b_rtp_128.nc exact_rtp_128.nc)" "$(err g_rtp_128.nc exact_rtp_128.nc)"
row "point masses continued up 1 km" "$(err b_points_up.nc exact_points_up.nc)" "$(err g_points_up.nc exact_points_up.nc)"
row "Harmonica's point masses up 10 km (trim 6)" "$(err b_harmonica_up.nc exact_harmonica_up.nc --trim 6)" \
  "$(err g_harmonica_up.nc exact_harmonica_up.nc --trim 6)"
row "pseudo-magnetic (GMT has none)" "$(err b_pm.nc magnetic.nc)" "-"
