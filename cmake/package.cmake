# The Debian packages, made by `cmake --workflow --preset deb` (a release build configured for
# /usr, where the library goes to Debian's multiarch folder), from the install components, at the
# version of the project() call, for the architecture dpkg reports.
#   pkttools       the programs and their man pages
#   libpacket-dev  the static library, its header, CMake package and pkg-config file, packet(5)
set(CPACK_PACKAGE_NAME "pkttools")
set(CPACK_PACKAGE_VENDOR "The packet developers")
# Each package's description carries its own summary line.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGE_CONTACT "The packet developers <packet@maintainers.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tools dev)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME "pkttools")
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION "utils")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "write and list files of 32-bit event and tag packets
pktgen writes the test pattern of the packet file format, which holds the
lowest and the highest value of every field. pktdump lists any packet file,
one line per event and per tag of a known kind, at memory speed, and line by
line as live input arrives.")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME "libpacket-dev")
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION "libdevel")
set(CPACK_COMPONENT_DEV_DESCRIPTION "library for files of 32-bit event and tag packets
The static library packet encodes, classifies and decodes the 32-bit event
and tag packets of the packet file format, and reads and writes them on stdio
streams, byte for byte the same on every host. With its C++ header, a CMake
package (packet::packet), a pkg-config file and the format's manual page.")

# The programs' runtime libraries, as dpkg-shlibdeps finds them where it is installed.
find_program(PACKET_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(PACKET_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
else()
    set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
include(CPack)
