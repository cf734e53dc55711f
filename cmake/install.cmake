# Installation rules and packages.
#
#   cmake --install build/release --prefix /usr/local   # bin/velorund and the documents below
#   cmake --workflow --preset package                    # build/release/velorund_*.deb and *.tar.gz
#   cmake --build --preset dist                          # build/release/, the source release
#   scripts/release-files.sh                             # every release file in build/release-files/
#
# The files' names come from cmake/release_files.cmake, where they are
# written.
#
# Installed: bin/velorund, share/man/man1/velorund.1.gz (the manual page),
# share/doc/velorund/copyright (the MIT licence, in Debian's machine-readable
# format) and share/doc/velorund/changelog.gz (NEWS.md as a Debian
# changelog). Where no gzip is found the page and the changelog go in
# uncompressed. The test binaries, the velorund-gen data generator and the
# fuzz targets stay in the build tree.
#
# With VELORUND_STATIC_TARBALL (the linux-static* presets) the program is
# linked statically and installed in one folder with README.md, LICENSE and
# the manual page (velorund.1), packaged as the release file linux-<arch>:
# a program that needs nothing from the system it runs on.
#
# Every time stamp comes from VELORUND_SOURCE_DATE_EPOCH
# (cmake/reproducible.cmake), so the packages of one commit are the same
# wherever and whenever they are built.
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/release_files.cmake)

set(VELORUND_MAINTAINER "Velorund developers <velorund@example.org>"
    CACHE STRING "Maintainer named in the packages, the changelog and the copyright file")

# Manual page, changelog and copyright file, made at build time.
find_program(VELORUND_GZIP gzip)
mark_as_advanced(VELORUND_GZIP)
set(VELORUND_DOC_DIR ${CMAKE_CURRENT_BINARY_DIR}/doc)
set(VELORUND_DOCS ${VELORUND_DOC_DIR}/velorund.1 ${VELORUND_DOC_DIR}/changelog
                  ${VELORUND_DOC_DIR}/copyright)
if(VELORUND_GZIP)
  set(VELORUND_COMPRESSED .gz)
  list(APPEND VELORUND_DOCS ${VELORUND_DOC_DIR}/velorund.1.gz ${VELORUND_DOC_DIR}/changelog.gz)
else()
  set(VELORUND_COMPRESSED "")
endif()
# What goes into them besides the sources, so that a change remakes them.
file(CONFIGURE OUTPUT ${VELORUND_DOC_DIR}/settings.txt
     CONTENT "version ${PROJECT_VERSION}\ndate ${VELORUND_SOURCE_DATE_EPOCH}\n\
maintainer ${VELORUND_MAINTAINER}\ngzip ${VELORUND_GZIP}\nwindows ${WIN32}\n")
add_custom_command(
  OUTPUT ${VELORUND_DOCS}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}
          -DOUTPUT_DIR=${VELORUND_DOC_DIR} -DVERSION=${PROJECT_VERSION}
          -DEPOCH=${VELORUND_SOURCE_DATE_EPOCH} -DMAINTAINER=${VELORUND_MAINTAINER}
          -DGZIP=${VELORUND_GZIP} -DWINDOWS=${WIN32}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/make_docs.cmake
  DEPENDS man/velorund.1.in NEWS.md LICENSE cmake/make_docs.cmake
          ${VELORUND_DOC_DIR}/settings.txt
  COMMENT "Making the manual page, changelog and copyright file"
  VERBATIM)
add_custom_target(velorund-docs ALL DEPENDS ${VELORUND_DOCS})

# Directories the install makes get these permissions whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
if(VELORUND_STATIC_TARBALL)
  if(WIN32)
    message(FATAL_ERROR "VELORUND_STATIC_TARBALL is for Linux builds")
  endif()
  target_link_options(velorund PRIVATE -static)
  install(TARGETS velorund RUNTIME DESTINATION .)
  install(FILES README.md LICENSE ${VELORUND_DOC_DIR}/velorund.1 DESTINATION .)
elseif(WIN32)
  # Windows: one folder with velorund.exe, README.md, LICENSE and the
  # manual as plain text (velorund.txt, CR LF line ends), where groff is
  # there to render it.
  find_program(VELORUND_GROFF groff)
  mark_as_advanced(VELORUND_GROFF)
  if(VELORUND_GROFF)
    add_custom_command(
      OUTPUT ${VELORUND_DOC_DIR}/velorund.txt
      COMMAND ${CMAKE_COMMAND} -DGROFF=${VELORUND_GROFF} -DPAGE=${VELORUND_DOC_DIR}/velorund.1
              -DOUTPUT=${VELORUND_DOC_DIR}/velorund.txt -P
              ${CMAKE_CURRENT_SOURCE_DIR}/cmake/manual_text.cmake
      DEPENDS ${VELORUND_DOC_DIR}/velorund.1 cmake/manual_text.cmake
      COMMENT "Rendering the manual page as plain text"
      VERBATIM)
    add_custom_target(velorund-manual-text ALL DEPENDS ${VELORUND_DOC_DIR}/velorund.txt)
    # The page is velorund-docs' output: made there alone, or a parallel
    # build runs its command in both targets at once and they clobber it.
    add_dependencies(velorund-manual-text velorund-docs)
  endif()
  install(TARGETS velorund RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
  install(FILES ${VELORUND_DOC_DIR}/velorund.txt DESTINATION . OPTIONAL)
else()
  install(TARGETS velorund RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${VELORUND_DOC_DIR}/velorund.1${VELORUND_COMPRESSED}
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${VELORUND_DOC_DIR}/copyright ${VELORUND_DOC_DIR}/changelog${VELORUND_COMPRESSED}
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The source release: the committed tree (HEAD) under one top directory,
# every file dated to the commit, owned by root and without group or world
# write permission. Needs a git checkout.
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/.git)
  velorund_release_file(source ${PROJECT_VERSION} source_top source_file)
  add_custom_target(dist
    COMMAND ${GIT_EXECUTABLE} -c tar.umask=0022 archive --format=tar.gz --prefix=${source_top}/
            -o ${CMAKE_CURRENT_BINARY_DIR}/${source_file} HEAD
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    COMMENT "Making ${source_file} from the last commit"
    VERBATIM)
endif()

if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()

# Packages. CPack's own generators differ by platform: a .deb and a
# tarball for Linux, a zip for Windows (the release file win64 or win32),
# one tarball for a static Linux program (linux-<arch>).
if(NOT DEFINED CPACK_GENERATOR)
  if(WIN32)
    set(CPACK_GENERATOR ZIP)
  elseif(VELORUND_STATIC_TARBALL)
    set(CPACK_GENERATOR TGZ)
  else()
    set(CPACK_GENERATOR DEB TGZ)
  endif()
endif()
if(VELORUND_STATIC_TARBALL)
  # The processor: x86_64 and aarch64 as `uname -m` names them, armhf as
  # Debian names 32-bit ARM with hard float.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(linux_arch x86_64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(linux_arch aarch64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    set(linux_arch armhf)
  else()
    set(linux_arch ${CMAKE_SYSTEM_PROCESSOR})
  endif()
  set(CPACK_SYSTEM_NAME linux-${linux_arch})
elseif(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
else()
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME})
endif()
# The package's name, without its extension, and so its top directory.
velorund_release_file(${CPACK_SYSTEM_NAME} ${PROJECT_VERSION} CPACK_PACKAGE_FILE_NAME package_file)
set(CPACK_PACKAGE_NAME velorund)
set(CPACK_PACKAGE_VENDOR "The Velorund developers")
set(CPACK_PACKAGE_CONTACT "${VELORUND_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
# The long description, one line per line of the Debian control field.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Velorund is a batch step for bulletin-board systems that keep their\n"
       "echomail areas in Squish message bases. After each toss it reads the\n"
       "echo tag log and MAREA.DAT and, in the bases of the areas named in the\n"
       "log, rewrites the FTS-0001 text date of each Local message from the\n"
       "message's packed MS-DOS write date where the two disagree. Nothing\n"
       "else in a base is written.")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
# CPack stamps every archive member with SOURCE_DATE_EPOCH from its
# environment; cmake/cpack_project.cmake sets it to this build's date.
set(CPACK_VELORUND_SOURCE_DATE_EPOCH ${VELORUND_SOURCE_DATE_EPOCH})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/cpack_project.cmake)
# The tarballs' members in name order and owned by root.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/cpack_post_build.cmake)

# Debian package: the release file deb.
if(NOT WIN32 AND NOT VELORUND_STATIC_TARBALL)
  velorund_release_file(deb ${PROJECT_VERSION} deb_top CPACK_DEBIAN_FILE_NAME)
endif()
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

# The tarball beside it (release file Linux) holds bin/ and share/ under one
# top directory.

include(CPack)
