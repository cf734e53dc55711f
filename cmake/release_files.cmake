# The names of the release files, written here only. cmake/install.cmake
# names the packages and the source release it makes with
# velorund_release_file(); the scripts (.ci/lib.sh: release_file()) run
# this file as a script for the same names:
#
#   cmake -DKIND=KIND -DVERSION=VERSION -P cmake/release_files.cmake
#
# prints the file name of KIND for VERSION. The KINDs, for version 1.2.3:
#
#   linux-x86_64   velorund-1.2.3-linux-x86_64.tar.gz   static Linux programs
#   linux-aarch64  velorund-1.2.3-linux-aarch64.tar.gz
#   linux-armhf    velorund-1.2.3-linux-armhf.tar.gz
#   win64          velorund-1.2.3-win64.zip             Windows programs
#   win32          velorund-1.2.3-win32.zip
#   deb            velorund_1.2.3_amd64.deb             the Debian package, for
#                                                       this machine's dpkg
#                                                       architecture
#   source         velorund-1.2.3.tar.gz                the source release
#   Linux          velorund-1.2.3-Linux.tar.gz          the Debian package's
#                                                       files as a tarball,
#                                                       made beside it; not
#                                                       released
#
# Any other linux-ARCH, and the CMake name of another system (as Linux),
# name a tarball the same way. A package's top directory is its name
# without the extension.

# velorund_release_file(KIND VERSION STEM FILE): sets STEM to the name of
# the release file of KIND for VERSION without its extension, and FILE to
# the whole name.
function(velorund_release_file kind version stem_variable file_variable)
  if(kind STREQUAL "source")
    set(stem velorund-${version})
    set(extension .tar.gz)
  elseif(kind STREQUAL "deb")
    # As CPack names the package's architecture.
    find_program(VELORUND_DPKG dpkg)
    mark_as_advanced(VELORUND_DPKG)
    set(arch i386)
    if(VELORUND_DPKG)
      execute_process(COMMAND ${VELORUND_DPKG} --print-architecture OUTPUT_VARIABLE arch
                      OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    endif()
    set(stem velorund_${version}_${arch})
    set(extension .deb)
  elseif(kind MATCHES "^win(64|32)$")
    set(stem velorund-${version}-${kind})
    set(extension .zip)
  elseif(kind MATCHES "^(linux-[a-z0-9_]+|[A-Z][A-Za-z0-9]*)$")
    set(stem velorund-${version}-${kind})
    set(extension .tar.gz)
  else()
    message(FATAL_ERROR "No release file of kind '${kind}'")
  endif()
  set(${stem_variable} ${stem} PARENT_SCOPE)
  set(${file_variable} ${stem}${extension} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT DEFINED KIND OR NOT DEFINED VERSION)
    message(FATAL_ERROR "Usage: cmake -DKIND=KIND -DVERSION=VERSION -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  velorund_release_file(${KIND} ${VERSION} stem file)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${file})
endif()
