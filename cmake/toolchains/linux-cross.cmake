# Shared by the Linux cross toolchains: Debian's cross compilers for PACKET_TRIPLE, their libraries
# under /usr/PACKET_TRIPLE, and where PACKET_QEMU names one, the programs and tests run under that
# qemu-user emulator, called by name, so that nothing need be registered with the host's kernel.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${PACKET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PACKET_TRIPLE}-g++)

# Libraries, headers and packages of the target only; the host's would not link.
# Appended, so that a consumer can add the prefix it builds against.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${PACKET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(PACKET_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PACKET_QEMU} -L /usr/${PACKET_TRIPLE})
endif()
