# Linux on 64-bit ARM (arm64), with Debian's g++-aarch64-linux-gnu; run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(PACKET_TRIPLE aarch64-linux-gnu)
set(PACKET_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
