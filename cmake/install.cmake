# Installation rules and packages.
#
#   cmake --install build/release --prefix /usr/local   # bin/velorund, share/man/man1/velorund.1
#   cmake --workflow --preset package                    # build/release/velorund_*.deb and *.tar.gz
#
# Only the program and its manual are installed: the test binaries, the
# velorund-gen data generator and the fuzz targets stay in the build tree.
include(GNUInstallDirs)

install(TARGETS velorund RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES man/velorund.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()

set(VELORUND_MAINTAINER "Velorund developers <velorund@example.org>"
    CACHE STRING "Maintainer named in the packages")

set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_NAME velorund)
set(CPACK_PACKAGE_VENDOR "Velorund developers")
set(CPACK_PACKAGE_CONTACT "${VELORUND_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# The long description, one line per line of the Debian control field.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Velorund is a batch step for bulletin-board systems that keep their\n"
       "echomail areas in Squish message bases. After each toss it reads the\n"
       "echo tag log and MAREA.DAT and, in the bases of the areas named in the\n"
       "log, rewrites the FTS-0001 text date of each Local message from the\n"
       "message's packed MS-DOS write date where the two disagree. Nothing\n"
       "else in a base is written.")
set(CPACK_STRIP_FILES ON)

# Debian package: velorund_<version>_<arch>.deb.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELORUND_MAINTAINER}")
find_program(VELORUND_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(VELORUND_DPKG_SHLIBDEPS)
if(VELORUND_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 11)")
endif()

# The tarball, velorund-<version>-Linux.tar.gz, holds bin/ and share/ under
# one top directory of the same name.

include(CPack)
