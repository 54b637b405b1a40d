# Linux on 32-bit x86 (i686), with Debian's g++-i686-linux-gnu. An x86-64 kernel runs its programs
# as they are, so there is no emulator.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(PACKET_TRIPLE i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
