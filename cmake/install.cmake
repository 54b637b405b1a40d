# What `cmake --install` puts where, in two components that become the two Debian packages:
#   tools: the two programs, their man pages, and their documentation;
#   dev:   the library with its header, CMake package (find_package(packet CONFIG) gives
#          packet::packet) and pkg-config file, the file format's man page, and its documentation.
# The version of the project() call is the only one: the programs, the man pages, the package
# files and the Debian packages all take it from there.
include(CMakePackageConfigHelpers)

set(PACKET_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/packet" CACHE STRING "Where the CMake package goes")
set(PACKET_TOOLS_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/pkttools")
set(PACKET_DEV_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/libpacket-dev")

install(TARGETS pktgen pktdump RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
install(TARGETS packet EXPORT packetTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packet/packet.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/packet COMPONENT dev)
install(EXPORT packetTargets NAMESPACE packet:: DESTINATION ${PACKET_CMAKE_DIR} COMPONENT dev)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/packetConfig.cmake.in
    ${PROJECT_BINARY_DIR}/packetConfig.cmake
    INSTALL_DESTINATION ${PACKET_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/packetConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/packetConfig.cmake ${PROJECT_BINARY_DIR}/packetConfigVersion.cmake
    DESTINATION ${PACKET_CMAKE_DIR} COMPONENT dev)

# pkg-config's file names the prefix it is installed under, which is known only then: a --prefix
# given to cmake --install, or the packages' /usr.
foreach(dir LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
        set(packet_pc_${dir} "${CMAKE_INSTALL_${dir}}")
    else()
        set(packet_pc_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
endforeach()
install(CODE "
    set(PROJECT_DESCRIPTION [[${PROJECT_DESCRIPTION}]])
    set(PROJECT_VERSION [[${PROJECT_VERSION}]])
    set(PACKET_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(libdir [[${CMAKE_INSTALL_LIBDIR}]])
    set(PACKET_PC_LIBDIR [[${packet_pc_LIBDIR}]])
    set(PACKET_PC_INCLUDEDIR [[${packet_pc_INCLUDEDIR}]])
    cmake_path(ABSOLUTE_PATH libdir BASE_DIRECTORY \"\${CMAKE_INSTALL_PREFIX}\")
    set(pc \"\$ENV{DESTDIR}\${libdir}/pkgconfig/packet.pc\")
    message(STATUS \"Installing: \${pc}\")
    configure_file([[${CMAKE_CURRENT_LIST_DIR}/packet.pc.in]] \"\${pc}\" @ONLY)
" COMPONENT dev)

# Man pages with the version in their footers, compressed as Debian wants them: gzip -9n, without
# a name or a time inside, so that the same source gives the same bytes.
set(packet_man_pages pktgen.1 pktdump.1 packet.5)
set(packet_man_gz "")
foreach(page IN LISTS packet_man_pages)
    configure_file(${PROJECT_SOURCE_DIR}/man/${page}.in ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/${page}.gz
        COMMAND gzip -9nkf ${PROJECT_BINARY_DIR}/man/${page}
        DEPENDS ${PROJECT_BINARY_DIR}/man/${page} VERBATIM)
    list(APPEND packet_man_gz ${PROJECT_BINARY_DIR}/man/${page}.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${packet_man_gz})
install(FILES ${PROJECT_BINARY_DIR}/man/pktgen.1.gz ${PROJECT_BINARY_DIR}/man/pktdump.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
install(FILES ${PROJECT_BINARY_DIR}/man/packet.5.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man5 COMPONENT dev)

# Each package's documentation folder: the machine-readable copyright file, made from LICENSE, and
# the changelog, whose newest entry must be this version.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog packet_changelog_top LIMIT_COUNT 1)
if(NOT packet_changelog_top MATCHES "\\(${PROJECT_VERSION}\\)")
    message(FATAL_ERROR "cmake/debian/changelog has no entry for ${PROJECT_VERSION} at its top: "
        "${packet_changelog_top}")
endif()
file(READ ${PROJECT_SOURCE_DIR}/LICENSE packet_license)
string(REGEX REPLACE "\n+$" "" packet_license "${packet_license}")
string(REGEX REPLACE "\n\n" "\n.\n" packet_license "${packet_license}")
string(REPLACE "\n" "\n " PACKET_LICENSE_TEXT " ${packet_license}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${PROJECT_BINARY_DIR}/doc/copyright @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/doc/changelog.gz
    COMMAND gzip -9nc ${CMAKE_CURRENT_LIST_DIR}/debian/changelog > ${PROJECT_BINARY_DIR}/doc/changelog.gz
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog)
add_custom_target(changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/doc/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
    ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${PACKET_TOOLS_DOC_DIR} COMPONENT tools)
install(FILES ${PROJECT_BINARY_DIR}/doc/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
    DESTINATION ${PACKET_DEV_DOC_DIR} COMPONENT dev)
