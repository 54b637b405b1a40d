#!/usr/bin/env bash
# Checks an installed tree as its users meet it, wherever it came from (cmake --install, an unpacked
# zip, RPMs installed into a scratch root): every file in its place for the layout; two projects of
# someone else's built against the library, one with CMake's package and one with pkg-config, and
# run; the version file refusing a later major version; and the installed programs' round trip,
# whose listing must be the golden one byte for byte (with CRLF on Windows). Where the tree is for
# another machine, its toolchain file builds the consumers and its emulator runs every program.
#   installed_test.sh PREFIX LAYOUT SOURCE_DIR [CXX_COMPILER [CXX_FLAGS [EXE_LINKER_FLAGS
#                     [TOOLCHAIN_FILE [EMULATOR [EXE_SUFFIX]]]]]]
#   LAYOUT: unix, rpm or windows (the build's PACKET_INSTALL_LAYOUT); EMULATOR: a CMake list.
#   SYSROOT in the environment: the root a tree was installed under, whose paths its pkg-config
#   file gives from / (RPMs installed with rpm --root). PACKET_TEST_PYTHON and PACKET_TEST_PYTHON_DIR:
#   the Python the module was built for, and where under PREFIX it was installed, if it was.
set -euo pipefail
prefix=$1 layout=$2 source=$3 cxx=${4:-c++} cxxflags=${5:-} ldflags=${6:-} toolchain=${7:-} suffix=${9:-}
IFS=';' read -ra emulator <<<"${8:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() { "${emulator[@]}" "$@"; }
# A program's standard output, with a Windows program's CRLF line ends made LF: and only there.
text() { if [ "$suffix" = .exe ]; then run "$@" | sed 's/\r$//'; else run "$@"; fi; }

libdir=$(cd "$prefix" && dirname "$(find . -name libpacket.a)")
expected=("bin/pktgen$suffix" "bin/pktdump$suffix" "bin/pktcut$suffix" "bin/pkthist$suffix" "bin/pktreport$suffix" "$libdir/libpacket.a"
    include/packet/packet.h
    include/packet/engine.h
    "$libdir/cmake/packet/packetConfig.cmake" "$libdir/cmake/packet/packetConfigVersion.cmake"
    "$libdir/cmake/packet/packetTargets.cmake" "$libdir/pkgconfig/packet.pc")
# The README's pages, beside it wherever it goes, so that its links reach them.
docs=(guide.md format.md library.md building.md performance.md pktreport.png)
case $layout in
unix)
    expected+=(share/man/man1/pktgen.1.gz share/man/man1/pktdump.1.gz share/man/man1/pktcut.1.gz
        share/man/man1/pkthist.1.gz share/man/man1/pktreport.1.gz share/man/man5/packet.5.gz share/doc/pkttools/copyright share/doc/pkttools/changelog.gz share/doc/pkttools/README.md
        "${docs[@]/#/share/doc/pkttools/docs/}" share/doc/libpacket-dev/copyright share/doc/libpacket-dev/changelog.gz
        share/doc/libpacket-dev/library.md share/doc/libpacket-dev/format.md) ;;
rpm)
    expected+=(share/man/man1/pktgen.1.gz share/man/man1/pktdump.1.gz share/man/man1/pktcut.1.gz
        share/man/man1/pkthist.1.gz share/man/man1/pktreport.1.gz share/man/man5/packet.5.gz share/licenses/pkttools/LICENSE
        share/licenses/pkttools/DYGRAPHS-LICENSE share/licenses/libpacket-devel/LICENSE share/doc/pkttools/README.md
        "${docs[@]/#/share/doc/pkttools/docs/}" share/doc/libpacket-devel/library.md share/doc/libpacket-devel/format.md) ;;
windows)
    expected+=(README.md "${docs[@]/#/docs/}" LICENSE DYGRAPHS-LICENSE doc/pktreport.1.html doc/pktgen.1.html doc/pktdump.1.html doc/pktcut.1.html doc/pkthist.1.html
        doc/packet.5.html) ;;
*)
    echo "unknown layout: $layout"
    exit 2 ;;
esac
for f in "${expected[@]}"; do
    [ -f "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done

if [ "$layout" = windows ]; then
    # The manual pages open in a browser as they are: whole pages of text, no images beside them.
    for page in pktgen.1 pktdump.1 pktcut.1 pkthist.1 pktreport.1 packet.5; do
        grep -q '</html>' "$prefix/doc/$page.html" || { echo "doc/$page.html is no whole HTML page"; exit 1; }
        ! grep -q '<img' "$prefix/doc/$page.html" || { echo "doc/$page.html needs images"; exit 1; }
    done
    # The programs start on a Windows with nothing else: they import only the system's own DLLs.
    objdump=${cxx%g++*}objdump
    if command -v "$objdump" >/dev/null; then
        for exe in "$prefix/bin/pktgen.exe" "$prefix/bin/pktdump.exe" "$prefix/bin/pktcut.exe" "$prefix/bin/pkthist.exe" \
            "$prefix/bin/pktreport.exe"; do
            dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
            for dll in $dlls; do
                case $dll in
                kernel32.dll | msvcrt.dll | api-ms-win-crt-*.dll | ucrtbase.dll) ;;
                *) echo "$(basename "$exe") needs $dll, which a bare Windows lacks"; exit 1 ;;
                esac
            done
        done
    fi
fi

# The RHEL family's CMake looks for packages in lib64, Debian's does not: there it is shown the way.
lib64=()
[ "$(basename "$libdir")" != lib64 ] || lib64=(-Dpacket_DIR="$prefix/$libdir/cmake/packet")
consumer_cmake() {  # SOURCE_DIR BUILD_DIR [CMAKE ARGS...]
    local src=$1 dir=$2
    shift 2
    cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" "${lib64[@]}" \
        ${toolchain:+-DCMAKE_TOOLCHAIN_FILE="$toolchain"} -DCMAKE_FIND_ROOT_PATH="$prefix" \
        -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" "$@"
}
consumer_cmake "$source/tests/consumer" "$work/consumer" >/dev/null
cmake --build "$work/consumer" >/dev/null
got=$(text "$work/consumer/consumer$suffix" C40FFFFF)
[ "$got" = "TAG32_HorizBedPos -1" ] || { echo "CMake consumer printed: $got"; exit 1; }

# The README's example, built on its own against the installed package as a user's project would be.
consumer_cmake "$source/examples" "$work/examples" >/dev/null
cmake --build "$work/examples" >/dev/null
got=$(text "$work/examples/per_second$suffix" "$source/tests/data/pattern.pkt" | tr '\n' ' ')
[ "$got" = "second,events,prompts 0,32,16 536870,0,0 " ] || { echo "the example printed: $got"; exit 1; }

# The version file: a later major version is not promised.
if consumer_cmake "$source/tests/consumer" "$work/too-new" -DWANT_VERSION=2.0 >/dev/null 2>&1; then
    echo "find_package(packet 2.0) was accepted"
    exit 1
fi

# pkg-config, as Make and Meson users build: the flags it gives and nothing else, in C++17.
if command -v pkg-config >/dev/null; then
    pc() { PKG_CONFIG_LIBDIR="$prefix/$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="${SYSROOT:-}" pkg-config "$@"; }
    read -ra pc_flags <<<"$(pc --cflags --libs packet)"
    read -ra extra_cxx <<<"$cxxflags"
    read -ra extra_ld <<<"$ldflags"
    "$cxx" -std=c++17 "${extra_cxx[@]}" "$source/tests/consumer/main.cpp" "${pc_flags[@]}" "${extra_ld[@]}" \
        -o "$work/pc-consumer$suffix"
    got=$(text "$work/pc-consumer$suffix" BC0FFFFF)
    [ "$got" = "TAG32_LostEventTally 0" ] || { echo "pkg-config consumer printed: $got"; exit 1; }
    [ "$(pc --modversion packet)" = "$(text "$prefix/bin/pktdump$suffix" --version | cut -d' ' -f2)" ] ||
        { echo "pkg-config's version differs"; exit 1; }
else
    echo "pkg-config not found: its consumer not built"
fi

# The round trip, byte for byte: a Windows listing is the golden one with CRLF.
run "$prefix/bin/pktgen$suffix" "$work/p.pkt" >/dev/null
cmp "$work/p.pkt" "$source/tests/data/pattern.pkt"
if [ "$suffix" = .exe ]; then
    sed 's/$/\r/' "$source/tests/data/pattern.txt" >"$work/want.txt"
else
    cp "$source/tests/data/pattern.txt" "$work/want.txt"
fi
run "$prefix/bin/pktdump$suffix" "$work/p.pkt" | cmp - "$work/want.txt"
# And a cut: packets 20 to 41, from the second time tag on.
run "$prefix/bin/pktcut$suffix" --from-ms=1 "$work/p.pkt" "$work/c.pkt" >/dev/null
cmp "$work/c.pkt" <(tail -c 88 "$source/tests/data/pattern.pkt")
# And a histogram of its first 19 packets: 16 delayeds, one at each ba of 0 to 15, as a (2, 16) <u4
# array after its 128 bytes of header.
run "$prefix/bin/pkthist$suffix" -n 19 "$work/p.pkt" "$work/h.npy" >/dev/null
run "$prefix/bin/pktreport$suffix" "$work/p.pkt" "$work/p.html" >/dev/null
grep -q '"format":"pktreport 1"' "$work/p.html" || { echo "pktreport's page has no JSON"; exit 1; }
[ "$(od -An -v -tu4 -j 128 "$work/h.npy" | tr -s ' \n' ' ')" = " $(printf '0 %.0s' {1..16})$(printf '1 %.0s' {1..16})" ] ||
    { echo "pkthist's array differs"; exit 1; }
# The Python module, imported from its installed place.
if [ -n "${PACKET_TEST_PYTHON_DIR:-}" ]; then
    (cd "$work" && PYTHONPATH="$prefix/$PACKET_TEST_PYTHON_DIR" "$PACKET_TEST_PYTHON" -c "
import pkttools
assert pkttools.__file__.startswith('$prefix/'), pkttools.__file__
assert pkttools.summary('$work/p.pkt')['packets'] == 41")
fi
echo "$layout tree at $prefix: every file in place, consumed with CMake and pkg-config, and run"
