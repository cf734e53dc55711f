# Run by cpack after it has made the packages (CPACK_POST_BUILD_SCRIPTS).
#
# CPack writes a .tar.gz's members in the order the file system lists them
# and owned by whoever builds, so two builds of one commit can differ. Each
# .tar.gz package is remade here with GNU tar: members in name order, owned
# by root (0:0), dated SOURCE_DATE_EPOCH (cpack_project.cmake set it),
# without group or world write permission, compressed by gzip -9n (no name,
# no time stamp). Where GNU tar or gzip is missing the tarball stays as
# CPack made it. Other packages (the .deb, which CPack already makes that
# way) are left alone.
find_program(VELORUND_TAR NAMES gtar tar)
find_program(VELORUND_GZIP_PROGRAM gzip)
set(gnu_tar FALSE)
if(VELORUND_TAR)
  execute_process(COMMAND "${VELORUND_TAR}" --version OUTPUT_VARIABLE tar_version ERROR_QUIET)
  if(tar_version MATCHES "GNU tar")
    set(gnu_tar TRUE)
  endif()
endif()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.tar\\.gz$")
    continue()
  endif()
  if(NOT gnu_tar OR NOT VELORUND_GZIP_PROGRAM OR "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    message(STATUS "${package}: left as CPack made it (no GNU tar, gzip or SOURCE_DATE_EPOCH)")
    continue()
  endif()
  set(scratch "${package}.members")
  file(REMOVE_RECURSE "${scratch}")
  file(MAKE_DIRECTORY "${scratch}")
  file(ARCHIVE_EXTRACT INPUT "${package}" DESTINATION "${scratch}")
  file(GLOB tops RELATIVE "${scratch}" "${scratch}/*")
  execute_process(
    COMMAND "${VELORUND_TAR}" --create --file "${package}.tar" --format=gnu --sort=name
            --owner=root:0 --group=root:0 --mtime=@$ENV{SOURCE_DATE_EPOCH} --mode=go-w
            --directory "${scratch}" -- ${tops}
    RESULT_VARIABLE tar_status)
  if(tar_status EQUAL 0)
    execute_process(COMMAND "${VELORUND_GZIP_PROGRAM}" -9 -n -c "${package}.tar"
                    OUTPUT_FILE "${package}" RESULT_VARIABLE gzip_status)
  endif()
  file(REMOVE_RECURSE "${scratch}" "${package}.tar")
  if(NOT tar_status EQUAL 0 OR NOT gzip_status EQUAL 0)
    message(FATAL_ERROR "${package}: could not remake it in name order")
  endif()
  message(STATUS "${package}: remade with members in name order, owned by root")
endforeach()
