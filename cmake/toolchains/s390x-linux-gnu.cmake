# Linux on IBM Z (s390x), a big-endian host, with Debian's g++-s390x-linux-gnu; run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(PACKET_TRIPLE s390x-linux-gnu)
set(PACKET_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
