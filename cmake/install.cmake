# What `cmake --install` puts where, in two components that become the two packages:
#   tools: the programs, their manual pages, and their documentation;
#   dev:   the library with its header, CMake package (find_package(packet CONFIG) gives
#          packet::packet) and pkg-config file, the file format's manual page, and its documentation.
# The version of the project() call is the only one: the programs, the manual pages, the package
# files and the packages all take it from there.
#
# The documentation lies as each system's users look for it (PACKET_INSTALL_LAYOUT):
#   unix     Debian's way, and a plain install's: gzipped manual pages; in share/doc/PACKAGE, the
#            machine-readable copyright file, the changelog, and the README and docs/
#   rpm      the RHEL family's: gzipped manual pages; the licence in share/licenses/PACKAGE, the
#            changelog in the package itself, the README and docs/ in share/doc/PACKAGE
#   windows  a folder to unpack anywhere: README.md, docs/ and LICENSE at its top, the manual pages
#            as HTML in doc/ (Windows has no man), and a pkg-config file that finds its own prefix
include(CMakePackageConfigHelpers)

set(PACKET_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/packet" CACHE STRING "Where the CMake package goes")
if(WIN32)
    set(packet_default_layout windows)
else()
    set(packet_default_layout unix)
endif()
set(PACKET_INSTALL_LAYOUT ${packet_default_layout} CACHE STRING "Where the documentation goes: unix, rpm or windows")
set_property(CACHE PACKET_INSTALL_LAYOUT PROPERTY STRINGS unix rpm windows)
if(NOT PACKET_INSTALL_LAYOUT MATCHES "^(unix|rpm|windows)$")
    message(FATAL_ERROR "PACKET_INSTALL_LAYOUT must be unix, rpm or windows, not ${PACKET_INSTALL_LAYOUT}")
endif()
# The README and the pages of docs/ beside it, which its links reach as docs/PAGE: the whole set goes
# with the programs, and the library's own pages (its use, the format) with the library too.
set(packet_docs ${PROJECT_SOURCE_DIR}/docs/guide.md ${PROJECT_SOURCE_DIR}/docs/format.md
    ${PROJECT_SOURCE_DIR}/docs/library.md ${PROJECT_SOURCE_DIR}/docs/building.md
    ${PROJECT_SOURCE_DIR}/docs/performance.md ${PROJECT_SOURCE_DIR}/docs/pktreport.png)
set(packet_dev_docs ${PROJECT_SOURCE_DIR}/docs/library.md ${PROJECT_SOURCE_DIR}/docs/format.md)
# The packages' names, whose folders hold their documentation.
set(PACKET_TOOLS_PACKAGE pkttools)
if(PACKET_INSTALL_LAYOUT STREQUAL "rpm")
    set(PACKET_DEV_PACKAGE libpacket-devel)
else()
    set(PACKET_DEV_PACKAGE libpacket-dev)
endif()

set(packet_tools pktgen pktdump pktcut pkthist)
if(PACKET_BUILD_REPORT)
    list(APPEND packet_tools pktreport)
endif()
install(TARGETS ${packet_tools} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
install(TARGETS packet EXPORT packetTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packet/packet.h ${PROJECT_SOURCE_DIR}/packet/engine.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/packet COMPONENT dev)
install(EXPORT packetTargets NAMESPACE packet:: DESTINATION ${PACKET_CMAKE_DIR} COMPONENT dev)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/packetConfig.cmake.in
    ${PROJECT_BINARY_DIR}/packetConfig.cmake
    INSTALL_DESTINATION ${PACKET_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/packetConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/packetConfig.cmake ${PROJECT_BINARY_DIR}/packetConfigVersion.cmake
    DESTINATION ${PACKET_CMAKE_DIR} COMPONENT dev)

# pkg-config's file names the prefix it is installed under, which is known only then: a --prefix
# given to cmake --install, or the packages' /usr. A tree unpacked anywhere (Windows) names it
# relative to the file itself instead, which pkg-config understands as ${pcfiledir}.
foreach(dir LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
        set(packet_pc_${dir} "${CMAKE_INSTALL_${dir}}")
    else()
        set(packet_pc_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
endforeach()
set(packet_pc_relocated "")
if(PACKET_INSTALL_LAYOUT STREQUAL "windows" AND NOT IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(packet_pc_relocated "\${pcfiledir}")
    string(REPLACE "/" ";" packet_pc_parts "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
    foreach(part IN LISTS packet_pc_parts)
        string(APPEND packet_pc_relocated "/..")
    endforeach()
endif()
install(CODE "
    set(PROJECT_DESCRIPTION [[${PROJECT_DESCRIPTION}]])
    set(PROJECT_VERSION [[${PROJECT_VERSION}]])
    set(PACKET_PC_PREFIX [[${packet_pc_relocated}]])
    if(NOT PACKET_PC_PREFIX)
        set(PACKET_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    endif()
    set(libdir [[${CMAKE_INSTALL_LIBDIR}]])
    set(PACKET_PC_LIBDIR [[${packet_pc_LIBDIR}]])
    set(PACKET_PC_INCLUDEDIR [[${packet_pc_INCLUDEDIR}]])
    cmake_path(ABSOLUTE_PATH libdir BASE_DIRECTORY \"\${CMAKE_INSTALL_PREFIX}\")
    set(pc \"\$ENV{DESTDIR}\${libdir}/pkgconfig/packet.pc\")
    message(STATUS \"Installing: \${pc}\")
    configure_file([[${CMAKE_CURRENT_LIST_DIR}/packet.pc.in]] \"\${pc}\" @ONLY)
" COMPONENT dev)

# Manual pages with the version in their footers.
set(packet_tool_pages pktgen.1 pktdump.1 pktcut.1 pkthist.1)
if(PACKET_BUILD_REPORT)
    list(APPEND packet_tool_pages pktreport.1)
endif()
set(packet_man_pages ${packet_tool_pages} packet.5)
foreach(page IN LISTS packet_man_pages)
    configure_file(${PROJECT_SOURCE_DIR}/man/${page}.in ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
endforeach()

# The changelog, whose newest entry must be this version; every package is made from it.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog packet_changelog_top LIMIT_COUNT 1)
if(NOT packet_changelog_top MATCHES "\\(${PROJECT_VERSION}\\)")
    message(FATAL_ERROR "cmake/debian/changelog has no entry for ${PROJECT_VERSION} at its top: "
        "${packet_changelog_top}")
endif()

if(PACKET_INSTALL_LAYOUT STREQUAL "windows")
    # As HTML pages that open in a browser, made by groff where its HTML device is installed
    # (Debian: groff); without it the pages are left out, with a warning.
    find_program(PACKET_GROFF groff)
    set(packet_groff_html OFF)
    if(PACKET_GROFF)
        execute_process(COMMAND ${PACKET_GROFF} -man -Thtml INPUT_FILE ${PROJECT_BINARY_DIR}/man/packet.5
            RESULT_VARIABLE packet_groff_status OUTPUT_QUIET ERROR_QUIET)
        if(packet_groff_status EQUAL 0)
            set(packet_groff_html ON)
        endif()
    endif()
    if(packet_groff_html)
        set(packet_man_html "")
        foreach(page IN LISTS packet_man_pages)
            add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/${page}.html
                COMMAND ${PACKET_GROFF} -man -Thtml -P-l ${PROJECT_BINARY_DIR}/man/${page} > ${PROJECT_BINARY_DIR}/man/${page}.html
                DEPENDS ${PROJECT_BINARY_DIR}/man/${page})
            list(APPEND packet_man_html ${PROJECT_BINARY_DIR}/man/${page}.html)
        endforeach()
        add_custom_target(man_pages ALL DEPENDS ${packet_man_html})
        list(TRANSFORM packet_tool_pages PREPEND ${PROJECT_BINARY_DIR}/man/ OUTPUT_VARIABLE packet_tool_html)
        list(TRANSFORM packet_tool_html APPEND .html)
        install(FILES ${packet_tool_html} DESTINATION doc COMPONENT tools)
        install(FILES ${PROJECT_BINARY_DIR}/man/packet.5.html DESTINATION doc COMPONENT dev)
    else()
        message(WARNING "No groff with its HTML device (Debian: groff): the manual pages are not installed")
    endif()
    install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . COMPONENT tools)
    install(FILES ${packet_docs} DESTINATION docs COMPONENT tools)
    # pktreport's pages embed the chart library: its licence beside ours.
    if(PACKET_BUILD_REPORT)
        install(FILES ${PROJECT_SOURCE_DIR}/pktreport/DYGRAPHS-LICENSE DESTINATION . COMPONENT tools)
    endif()
    return()
endif()

# Compressed as Debian wants them: gzip -9n, without a name or a time inside, so that the same
# source gives the same bytes.
set(packet_man_gz "")
foreach(page IN LISTS packet_man_pages)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/${page}.gz
        COMMAND gzip -9nkf ${PROJECT_BINARY_DIR}/man/${page}
        DEPENDS ${PROJECT_BINARY_DIR}/man/${page} VERBATIM)
    list(APPEND packet_man_gz ${PROJECT_BINARY_DIR}/man/${page}.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${packet_man_gz})
list(TRANSFORM packet_tool_pages PREPEND ${PROJECT_BINARY_DIR}/man/ OUTPUT_VARIABLE packet_tool_gz)
list(TRANSFORM packet_tool_gz APPEND .gz)
install(FILES ${packet_tool_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
install(FILES ${PROJECT_BINARY_DIR}/man/packet.5.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man5 COMPONENT dev)

if(PACKET_INSTALL_LAYOUT STREQUAL "rpm")
    # The licence where the RHEL family keeps licences; the changelog goes into the packages' headers.
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/licenses/${PACKET_TOOLS_PACKAGE}
        COMPONENT tools)
    if(PACKET_BUILD_REPORT)
        install(FILES ${PROJECT_SOURCE_DIR}/pktreport/DYGRAPHS-LICENSE
            DESTINATION ${CMAKE_INSTALL_DATADIR}/licenses/${PACKET_TOOLS_PACKAGE} COMPONENT tools)
    endif()
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/licenses/${PACKET_DEV_PACKAGE}
        COMPONENT dev)
    install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PACKET_TOOLS_PACKAGE}
        COMPONENT tools)
    install(FILES ${packet_docs} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PACKET_TOOLS_PACKAGE}/docs COMPONENT tools)
    install(FILES ${packet_dev_docs} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PACKET_DEV_PACKAGE} COMPONENT dev)
    return()
endif()

# Each package's documentation folder: the machine-readable copyright file, made from LICENSE, and
# the changelog.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE packet_license)
string(REGEX REPLACE "\n+$" "" packet_license "${packet_license}")
string(REGEX REPLACE "\n\n" "\n.\n" packet_license "${packet_license}")
string(REPLACE "\n" "\n " PACKET_LICENSE_TEXT " ${packet_license}")
# pktreport's pages embed the chart library: a paragraph of its own, its text from the licence file
# that the packages carry (the lines of its notice, then the MIT text).
set(PACKET_DYGRAPHS_COPYRIGHT "")
if(PACKET_BUILD_REPORT)
    file(STRINGS ${PROJECT_SOURCE_DIR}/pktreport/DYGRAPHS-LICENSE dygraphs_lines)
    file(READ ${PROJECT_SOURCE_DIR}/pktreport/DYGRAPHS-LICENSE dygraphs_license)
    string(REGEX MATCH "Permission is.*" dygraphs_text "${dygraphs_license}")
    string(REGEX REPLACE "\n+$" "" dygraphs_text "${dygraphs_text}")
    string(REGEX REPLACE "\n\n" "\n.\n" dygraphs_text "${dygraphs_text}")
    string(REPLACE "\n" "\n " dygraphs_text " ${dygraphs_text}")
    set(dygraphs_holders "")
    foreach(line IN LISTS dygraphs_lines)
        if(line MATCHES "^Copyright \\(c\\) (.*)")
            string(APPEND dygraphs_holders "\n ${CMAKE_MATCH_1}")
        endif()
    endforeach()
    set(PACKET_DYGRAPHS_COPYRIGHT "\nFiles: dygraph.min.js dygraph.min.css\nCopyright:${dygraphs_holders}\nLicense: Expat\nComment: embedded in pktreport and in every page it writes, read from libjs-dygraphs at build time\n${dygraphs_text}\n")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${PROJECT_BINARY_DIR}/doc/copyright @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/doc/changelog.gz
    COMMAND gzip -9nc ${CMAKE_CURRENT_LIST_DIR}/debian/changelog > ${PROJECT_BINARY_DIR}/doc/changelog.gz
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog)
add_custom_target(changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/doc/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
    ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PACKET_TOOLS_PACKAGE} COMPONENT tools)
install(FILES ${packet_docs} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PACKET_TOOLS_PACKAGE}/docs COMPONENT tools)
install(FILES ${PROJECT_BINARY_DIR}/doc/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz ${packet_dev_docs}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PACKET_DEV_PACKAGE} COMPONENT dev)
if(PACKET_BUILD_PYTHON)
    install(FILES ${PROJECT_BINARY_DIR}/doc/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/python3-pkttools COMPONENT python)
endif()
