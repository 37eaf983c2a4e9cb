#!/usr/bin/env bash
# Installs the build into a fresh prefix and runs what was installed: the
# program finds its plug-in and libraries there (not in the build tree), the
# manual page and the bash completion are in place, a link to the program
# works, and without its plug-in it says every place it looked.
# With a Python interpreter (the build has the Python module), the installed
# package imports and runs the installed plug-in too.
# Usage: install_test.sh BUILD-DIR PREFIX LSAN-SUPPRESSIONS [PYTHON]
set -euo pipefail
build=$1
prefix=$2
export LSAN_OPTIONS=suppressions=$3
python=${4:-}
rm -rf "$prefix"
mkdir -p "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() {
  echo "install test: $*" >&2
  exit 1
}
for f in bin/brisandel lib/brisandel/brisandel.so share/man/man1/brisandel.1 \
         share/bash-completion/completions/brisandel share/brisandel/igrf14.shc share/brisandel/sample_line.csv; do
  [ -f "$prefix/$f" ] || fail "$f was not installed"
done

# The installed program's own libraries, by its run path.
readelf -d "$prefix/bin/brisandel" | grep -q 'R.*PATH.*\$ORIGIN/../lib/brisandel' \
  || fail "bin/brisandel has no run path to lib/brisandel"
missing=$(ldd "$prefix/bin/brisandel" | grep 'not found' || true)
[ -z "$missing" ] || fail "bin/brisandel misses $missing"
for lib in $(ldd "$prefix/bin/brisandel" | awk '/libvelmora|libbrisandel/ {print $3}'); do
  case $(readlink -f "$lib") in
    "$(readlink -f "$prefix")"/*) ;;
    *) fail "bin/brisandel loads $lib from outside the prefix" ;;
  esac
done

work=$prefix/run
mkdir -p "$work/home"
run() {
  (cd "$work" && env HOME="$work/home" XDG_CONFIG_HOME="$work/config" VELMORA_DATE=2025-01-01 LC_ALL=C "$@")
}
run "$prefix/bin/brisandel" -q demo demo >"$work/demo.txt" || fail "demo failed"
grep -q "largest difference from the exact anomaly" "$work/demo.txt" || fail "demo printed $(cat "$work/demo.txt")"
run "$prefix/bin/brisandel" -q --report run.json filter "$prefix/share/brisandel/sample_line.csv" -o line.csv \
  --density 250 --susceptibility 0.004 --field-declination 12 --field-inclination -58 --field-intensity 56000 \
  || fail "filter of the sample line failed"
head -1 "$work/line.csv" | grep -q 'pseudomag_nt' || fail "filter wrote no pseudomag_nt column"

# The manual page names the commands; the completion completes them.
grep -q '^\.SS filter' "$prefix/share/man/man1/brisandel.1" || fail "the manual page has no filter section"
got=$(bash -c 'source "$1"; COMP_WORDS=(brisandel fil); COMP_CWORD=1; _brisandel; echo "${COMPREPLY[*]}"' \
  _ "$prefix/share/bash-completion/completions/brisandel")
[ "$got" = filter ] || fail "the completion of 'fil' is '$got'"

# Without its plug-in the program fails, naming every place it looked in.
# (A copy of the installed program alone does not start at all: its
# libraries are found beside it, as the plug-in is.)
mv "$prefix/lib/brisandel/brisandel.so" "$work/plugin.so"
if run "$prefix/bin/brisandel" filter "$prefix/share/brisandel/sample_line.csv" -o copy.csv 2>"$work/copy.txt"; then
  fail "the program ran without its plug-in"
fi
for place in lib/brisandel.so bin/brisandel.so lib/brisandel/brisandel.so; do
  grep -qF "$(readlink -f "$prefix")/$place" "$work/copy.txt" || fail "without its plug-in: $(cat "$work/copy.txt")"
done
mv "$work/plugin.so" "$prefix/lib/brisandel/brisandel.so"
mkdir -p "$work/elsewhere"
# A link to the installed program finds the plug-in beside its target.
ln -s "$prefix/bin/brisandel" "$work/elsewhere/linked"
run "$work/elsewhere/linked" -q filter "$prefix/share/brisandel/sample_line.csv" -o linked.csv --density 250 \
  --susceptibility 0.004 --field-declination 12 --field-inclination -58 --field-intensity 56000 \
  || fail "a link to the installed program failed"

if [ -n "$python" ]; then
  package=$(find "$prefix" -name __init__.py -path '*/brisandel/__init__.py' | head -1)
  [ -n "$package" ] || fail "the Python package was not installed"
  PYTHONPATH=$(dirname "$(dirname "$package")") "$python" -c '
import numpy as np, brisandel, sys
x = np.arange(64) * 20.0
g = 1.0 / (1.0 + ((x - 640.0) / 200.0) ** 2)
m = brisandel.pseudo_magnetic(g, interval=20.0, azimuth=90.0, density=250, susceptibility=0.004,
                              field_declination=12, field_inclination=-58, field_intensity=56000)
sys.exit(0 if brisandel.__file__.startswith(sys.argv[1]) and np.isfinite(m).all() else 1)
' "$(readlink -f "$prefix")" || fail "the installed Python package did not run"
fi
rm -rf "$prefix"
