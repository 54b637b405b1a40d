# The packages, made by CPack from the install components at the version of the project() call:
#   Debian (`cmake --workflow --preset deb`: a release build for /usr, the library in Debian's
#   multiarch folder), for the architecture dpkg reports:
#     pkttools         the programs and their man pages
#     libpacket-dev    the static library, its header, CMake package and pkg-config file, packet(5)
#   RPM (`cmake --workflow --preset rpm`: the same for /usr with the library in lib64), the same
#   two as pkttools and libpacket-devel;
#   Windows (`cmake --workflow --preset win64-zip`: the mingw build), one zip of both,
#     pkttools-VERSION-win64.zip, to unpack anywhere.
set(CPACK_PACKAGE_NAME "pkttools")
set(CPACK_PACKAGE_VENDOR "The packet developers")
# Each package's description carries its own summary line.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGE_CONTACT "The packet developers <packet@maintainers.invalid>")
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL tools dev)
# The Python module goes into Debian's packages only, for now.
if(PACKET_BUILD_PYTHON AND PACKET_INSTALL_LAYOUT STREQUAL "unix")
    list(APPEND CPACK_COMPONENTS_ALL python)
endif()

set(packet_tools_summary "write, list, cut and count files of 32-bit event and tag packets")
set(packet_tools_text "pktgen writes the test pattern of the packet file format, which holds the
lowest and the highest value of every field, or a realistic acquisition.
pktdump lists any packet file, one line per event and per tag of a known
kind, at memory speed, and line by line as live input arrives; or sums it up,
or counts its rates over time. pktcut writes a part of a file (a range, a
time window, chosen kinds) as a packet file of its own, or splits it into
time frames; pkthist counts the events of each frame per bin address into
NumPy arrays. pktreport shows a file at a glance as one self-contained web
page: its summary, count rates over time, steps of time, frames and bin
addresses.")
set(packet_dev_summary "library for files of 32-bit event and tag packets")
set(packet_dev_text "The static library packet encodes, classifies and decodes the 32-bit event
and tag packets of the packet file format, and reads and writes them on stdio
streams, byte for byte the same on every host; and its engine reads a part of
a file (a range, a time window, time frames, found by bisection where asked)
and sums it up. With its C++ headers, a CMake package (packet::packet), a
pkg-config file and the format's manual page.")

if(WIN32)
    # Both components in one archive, under a folder of the package's name and version.
    set(CPACK_GENERATOR ZIP)
    set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(CPACK_PACKAGE_FILE_NAME "pkttools-${PROJECT_VERSION}-win64")
    else()
        set(CPACK_PACKAGE_FILE_NAME "pkttools-${PROJECT_VERSION}-win32")
    endif()
    include(CPack)
    return()
endif()

set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")

# The Python module, where it is built: a third Debian package (not an RPM yet).
set(packet_python_summary "numpy arrays of files of 32-bit event and tag packets")
set(packet_python_text "The Python module pkttools reads a packet file, or a part of it (a range, a
time window, time frames, found by bisection where asked), with the engine of
the pkttools programs, and hands back numpy arrays: its events, tags and
words, its summary, its count rates and its histograms of bin addresses;
pkttools.dask does the same over many files and many machines with Dask.")

# Debian: the first line of a description is its summary.
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME "pkttools")
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION "utils")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "${packet_tools_summary}\n${packet_tools_text}")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME "libpacket-dev")
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION "libdevel")
set(CPACK_COMPONENT_DEV_DESCRIPTION "${packet_dev_summary}\n${packet_dev_text}")

if(PACKET_BUILD_PYTHON)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME "python3-pkttools")
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION "python")
    set(CPACK_COMPONENT_PYTHON_DESCRIPTION "${packet_python_summary}\n${packet_python_text}")
    # The Python it was built for, and numpy; the C and C++ libraries from dpkg-shlibdeps below.
    string(REGEX MATCH "^[0-9]+\\.[0-9]+" packet_python_version "${Python_VERSION}")
    string(REGEX REPLACE "^[0-9]+\\." "" packet_python_minor "${packet_python_version}")
    math(EXPR packet_python_next "${packet_python_minor} + 1")
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
        "python3 (>= ${packet_python_version}), python3 (<< 3.${packet_python_next}), python3-numpy")
    # pkttools.dask, imported only when asked for.
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-dask, python3-distributed, python3-pandas")
    # The bytecode that importing writes beside the module goes when the package does.
    set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/python3-pkttools/prerm)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

# The programs' runtime libraries, as dpkg-shlibdeps finds them where it is installed.
find_program(PACKET_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(PACKET_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS ON)
else()
    set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

# RPM: a capitalised summary apart from the description, the licence by its SPDX name, and the
# changelog made from Debian's, so that there is one. The programs' requirements are found by rpm
# from what they link. A package of a static library alone provides NAME-static, as Fedora asks.
set(CPACK_RPM_COMPONENT_INSTALL ON)
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE "MIT")
# The library keeps its debugging information, so that programs linked with it can be debugged:
# rpmbuild would strip it from every static archive.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${CPACK_PACKAGE_CONTACT}
%define __brp_strip_static_archive %{nil}")
set(CPACK_RPM_TOOLS_PACKAGE_NAME "pkttools")
set(CPACK_RPM_TOOLS_PACKAGE_SUMMARY "Write, list, cut and count files of 32-bit event and tag packets")
set(CPACK_RPM_TOOLS_PACKAGE_DESCRIPTION "${packet_tools_text}")
set(CPACK_RPM_TOOLS_PACKAGE_GROUP "Applications/Engineering")
set(CPACK_RPM_DEV_PACKAGE_NAME "libpacket-devel")
set(CPACK_RPM_DEV_PACKAGE_SUMMARY "Library for files of 32-bit event and tag packets")
set(CPACK_RPM_DEV_PACKAGE_DESCRIPTION "${packet_dev_text}")
set(CPACK_RPM_DEV_PACKAGE_GROUP "Development/Libraries")
set(CPACK_RPM_DEV_PACKAGE_PROVIDES "libpacket-static = ${PROJECT_VERSION}-${CPACK_RPM_PACKAGE_RELEASE}")
# Folders that the system's own packages own, which these must not claim.
list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/share/man /usr/share/man/man1 /usr/share/man/man5 /usr/share/doc /usr/share/licenses
    /usr/include /usr/lib64/cmake /usr/lib64/pkgconfig /usr/lib/cmake /usr/lib/pkgconfig)

# Debian's changelog entries in RPM's form:
#   pkttools (1.0.0) unstable; urgency=medium          * Fri Dec 11 2026 NAME <MAIL> - 1.0.0-1
#     * A change,                               ->     - A change,
#       continued.                                       continued.
#    -- NAME <MAIL>  Fri, 11 Dec 2026 12:00:00 +0000
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog packet_deb_log)
set(packet_rpm_log "")
set(packet_entry "")
foreach(line IN LISTS packet_deb_log)
    if(line MATCHES "^[a-z0-9.+-]+ \\(([^)]+)\\)")
        set(packet_entry_version "${CMAKE_MATCH_1}")
        set(packet_entry "")
    elseif(line MATCHES "^  \\* (.*)$")
        string(APPEND packet_entry "- ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^    (.*)$")
        string(APPEND packet_entry "  ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^ -- (.+)  ([A-Z][a-z][a-z]), ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
        set(day "${CMAKE_MATCH_3}")
        if(day LESS 10)
            set(day "0${day}")
        endif()
        string(APPEND packet_rpm_log "* ${CMAKE_MATCH_2} ${CMAKE_MATCH_4} ${day} ${CMAKE_MATCH_5} ${CMAKE_MATCH_1}"
            " - ${packet_entry_version}-${CPACK_RPM_PACKAGE_RELEASE}\n${packet_entry}\n")
    endif()
endforeach()
file(WRITE ${PROJECT_BINARY_DIR}/rpm/changelog "${packet_rpm_log}")
set(CPACK_RPM_CHANGELOG_FILE ${PROJECT_BINARY_DIR}/rpm/changelog)

include(CPack)
