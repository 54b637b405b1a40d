#!/usr/bin/env bash
# Installs the build into a fresh prefix with cmake --install and checks the tree as its users meet
# it (installed_test.sh).
#   install_test.sh BUILD_DIR LAYOUT SOURCE_DIR [CXX_COMPILER [CXX_FLAGS [EXE_LINKER_FLAGS
#                   [TOOLCHAIN_FILE [EMULATOR [EXE_SUFFIX]]]]]]
set -euo pipefail
build=$1
shift
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
bash "$(dirname "$0")/installed_test.sh" "$prefix" "$@"
