#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks that every file is in its place; builds two
# projects of someone else's against the installed library, one with CMake's package and one with
# pkg-config, and runs them; and runs the installed programs. Where the build is for another
# machine, its toolchain file builds the consumers and its emulator runs every program.
#   install_test.sh BUILD_DIR SOURCE_DIR CXX_COMPILER CXX_FLAGS EXE_LINKER_FLAGS [TOOLCHAIN_FILE
#                   [EMULATOR [EXE_SUFFIX]]]   (EMULATOR: a CMake list)
set -euo pipefail
build=$1 source=$2 cxx=$3 cxxflags=$4 ldflags=$5 toolchain=${6:-} suffix=${8:-}
IFS=';' read -ra emulator <<<"${7:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
run() { "${emulator[@]}" "$@"; }
# A program's standard output, with a Windows program's CRLF line ends made LF: and only there.
text() { if [ "$suffix" = .exe ]; then run "$@" | sed 's/\r$//'; else run "$@"; fi; }

cmake --install "$build" --prefix "$prefix" >/dev/null

libdir=$(cd "$prefix" && dirname "$(find . -name libpacket.a)")
for f in "bin/pktgen$suffix" "bin/pktdump$suffix" "$libdir/libpacket.a" include/packet/packet.h \
    "$libdir/cmake/packet/packetConfig.cmake" "$libdir/cmake/packet/packetConfigVersion.cmake" \
    "$libdir/cmake/packet/packetTargets.cmake" "$libdir/pkgconfig/packet.pc" \
    share/man/man1/pktgen.1.gz share/man/man1/pktdump.1.gz share/man/man5/packet.5.gz \
    share/doc/pkttools/copyright share/doc/pkttools/changelog.gz \
    share/doc/libpacket-dev/copyright share/doc/libpacket-dev/changelog.gz; do
    [ -f "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done

consumer_cmake() {  # BUILD_DIR [CMAKE ARGS...]
    local dir=$1
    shift
    cmake -S "$source/tests/consumer" -B "$dir" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
        ${toolchain:+-DCMAKE_TOOLCHAIN_FILE="$toolchain"} -DCMAKE_FIND_ROOT_PATH="$prefix" \
        -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" "$@"
}
consumer_cmake "$work/consumer" >/dev/null
cmake --build "$work/consumer" >/dev/null
got=$(text "$work/consumer/consumer$suffix" C40FFFFF)
[ "$got" = "TAG32_HorizBedPos -1" ] || { echo "CMake consumer printed: $got"; exit 1; }

# The version file: a later major version is not promised.
if consumer_cmake "$work/too-new" -DWANT_VERSION=2.0 >/dev/null 2>&1; then
    echo "find_package(packet 2.0) was accepted"
    exit 1
fi

# pkg-config, as Make and Meson users build: the flags it gives and nothing else, in C++17.
if command -v pkg-config >/dev/null; then
    read -ra pc_flags <<<"$(PKG_CONFIG_LIBDIR="$prefix/$libdir/pkgconfig" pkg-config --cflags --libs packet)"
    read -ra extra_cxx <<<"$cxxflags"
    read -ra extra_ld <<<"$ldflags"
    "$cxx" -std=c++17 "${extra_cxx[@]}" "$source/tests/consumer/main.cpp" "${pc_flags[@]}" "${extra_ld[@]}" \
        -o "$work/pc-consumer$suffix"
    got=$(text "$work/pc-consumer$suffix" BC0FFFFF)
    [ "$got" = "TAG32_LostEventTally 0" ] || { echo "pkg-config consumer printed: $got"; exit 1; }
    [ "$(PKG_CONFIG_LIBDIR="$prefix/$libdir/pkgconfig" pkg-config --modversion packet)" = "$(
        text "$prefix/bin/pktdump$suffix" --version | cut -d' ' -f2)" ] || { echo "pkg-config's version differs"; exit 1; }
else
    echo "pkg-config not found: its consumer not built"
fi

run "$prefix/bin/pktgen$suffix" "$work/p.pkt" >/dev/null
text "$prefix/bin/pktdump$suffix" "$work/p.pkt" | cmp - "$source/tests/data/pattern.txt"
echo "installed, consumed with CMake and pkg-config, and run"
