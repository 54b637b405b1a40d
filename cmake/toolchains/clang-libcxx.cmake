# clang with LLVM's libc++ and libc++abi (Debian: clang libc++-14-dev libc++abi-14-dev): the compiler
# and C++ library family of macOS, on this host.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_FLAGS_INIT -stdlib=libc++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -stdlib=libc++)
