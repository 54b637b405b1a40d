#!/usr/bin/env bash
# Installs each .deb alone with dpkg -i, uses what it holds, removes it with dpkg -r and checks that
# nothing is left. It changes the system: it needs root, and refuses to run where a package or any
# of its files is there already.
#   deb_test.sh SOURCE_DIR PACKAGE.deb...
set -euo pipefail
source=$1
shift
work=$(mktemp -d)
pkg=
trap '[ -z "$pkg" ] || dpkg -r "$pkg" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

# What each package is for, tried as its users would.
use_pkttools() {
    [ "$(command -v pktdump)" = /usr/bin/pktdump ]
    pktgen "$work/p.pkt" >/dev/null
    pktdump "$work/p.pkt" | cmp - "$source/tests/data/pattern.txt"
    pktcut --from-ms=1 "$work/p.pkt" "$work/c.pkt" >/dev/null
    cmp "$work/c.pkt" <(tail -c 88 "$source/tests/data/pattern.pkt")
    zcat /usr/share/man/man1/pktcut.1.gz | grep -q "^\.TH PKTCUT 1 "
    pkthist -n 19 "$work/p.pkt" "$work/h.npy" >/dev/null
    [ "$(stat -c %s "$work/h.npy")" = 256 ]
    zcat /usr/share/man/man1/pkthist.1.gz | grep -q "^\.TH PKTHIST 1 "
    pktreport "$work/p.pkt" "$work/p.html" >/dev/null
    grep -q '"format":"pktreport 1"' "$work/p.html"
    grep -q '^Files: dygraph.min.js' /usr/share/doc/pkttools/copyright
    # One version: the program's and its man page's footer.
    version=$(pktdump --version | sed -n 's/^pktdump //p')
    zcat /usr/share/man/man1/pktdump.1.gz | grep -q "^\.TH PKTDUMP 1 .*\"packet $version\""
}
use_libpacket_dev() {
    rm -rf "$work/consumer"
    cmake -S "$source/tests/consumer" -B "$work/consumer" -G Ninja >/dev/null
    cmake --build "$work/consumer" >/dev/null
    [ "$("$work/consumer/consumer" C40FFFFF)" = "TAG32_HorizBedPos -1" ]
    read -ra flags <<<"$(pkg-config --cflags --libs packet)"
    c++ -std=c++17 "$source/tests/consumer/main.cpp" "${flags[@]}" -o "$work/pc-consumer"
    [ "$("$work/pc-consumer" BC0FFFFF)" = "TAG32_LostEventTally 0" ]
}

use_python3_pkttools() {
    # Imported from where the package put it, by Debian's python3, from a folder with no pkttools.
    local version
    version=$(dpkg-deb -f "$deb" Version)
    (cd "$work" && /usr/bin/python3 -c "
import pkttools, sys
assert pkttools.__file__.startswith('/usr/lib/python3/dist-packages/pkttools/'), pkttools.__file__
s = pkttools.summary('$source/tests/data/pattern.pkt')
assert s['packets'] == 41 and s['EVENT'] == {'count': 32, 'prompt0': 16, 'prompt1': 16}, s
assert pkttools.__version__ == sys.argv[1], pkttools.__version__
import pkttools.dask  # its suggested packages are installed where the tests run
d = pkttools.dask.summary('$source/tests/data/pattern.pkt', partition_packets=5).compute(scheduler='synchronous')
assert d == [s], d
" "$version")
}

for deb in "$@"; do
    pkg=$(dpkg-deb -f "$deb" Package)
    if dpkg -s "$pkg" >/dev/null 2>&1; then
        echo "$pkg is installed already: not touching it"
        pkg=
        exit 1
    fi
    mapfile -t files < <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }')
    for f in "${files[@]}"; do
        [ ! -e "$f" ] || { echo "$f exists already: not touching it"; pkg=; exit 1; }
    done

    dpkg -i "$deb" >/dev/null
    dpkg -s "$pkg" | grep -qx 'Status: install ok installed'
    "use_${pkg//-/_}"

    dpkg -r "$pkg" >/dev/null
    if dpkg -s "$pkg" 2>/dev/null | grep -q '^Status: install ok installed'; then
        echo "$pkg is still installed"
        exit 1
    fi
    for f in "${files[@]}"; do
        [ ! -e "$f" ] || { echo "left behind: $f"; exit 1; }
    done
    # Nor any folder of its own (the module's, with the bytecode its import wrote).
    [ "$pkg" != python3-pkttools ] || [ ! -e /usr/lib/python3/dist-packages/pkttools ] ||
        { echo "left behind: /usr/lib/python3/dist-packages/pkttools"; exit 1; }
    echo "$pkg: installed alone, used and removed cleanly"
    pkg=
done
