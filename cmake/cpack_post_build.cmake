# Run by cpack after it has made the packages (CPACK_POST_BUILD_SCRIPTS),
# so that they do not depend on who builds them, where, or with what umask.
#
# CPack writes a .tar.gz's members in the order the file system lists them
# and owned by whoever builds, so two builds of one commit can differ. Each
# .tar.gz package is remade here with GNU tar: members in name order, owned
# by root (0:0), dated SOURCE_DATE_EPOCH (cpack_project.cmake set it),
# without group or world write permission, compressed by gzip -9n (no name,
# no time stamp). Where GNU tar or gzip is missing the tarball stays as
# CPack made it.
#
# A zip made by CPack has the same faults, and its members carry the
# builder's user and group ids too. Each .zip is remade here with Info-ZIP's
# zip: members in name order, no directory entries, no extra fields (-X:
# no owner ids, no Unix time stamps), dated SOURCE_DATE_EPOCH in UTC (the
# MS-DOS time of a zip member is local time; cpack_project.cmake sets TZ to
# UTC), the program with mode 755 and the other files 644. Where zip is
# missing the zip stays as CPack made it.
#
# A .deb is an ar archive: "!<arch>\n", then per member a 60-byte header
# (name 16, time 12, owner 6, group 6, mode 8, size 10, "`\n") and its data,
# padded to an even length. CPack writes its members' contents the same
# way every time, but takes their modes from the files it wrote them from,
# which follow the umask; each mode is set here to 100644, as dpkg-deb
# writes it.
# extract_members(PACKAGE SCRATCH): unpacks the archive PACKAGE into the
# directory SCRATCH, made anew and empty first.
function(extract_members package scratch)
  file(REMOVE_RECURSE "${scratch}")
  file(MAKE_DIRECTORY "${scratch}")
  file(ARCHIVE_EXTRACT INPUT "${package}" DESTINATION "${scratch}")
endfunction()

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
  extract_members("${package}" "${scratch}")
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

find_program(VELORUND_ZIP zip)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.zip$")
    continue()
  endif()
  if(NOT VELORUND_ZIP OR "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    message(STATUS "${package}: left as CPack made it (no zip or SOURCE_DATE_EPOCH)")
    continue()
  endif()
  set(scratch "${package}.members")
  extract_members("${package}" "${scratch}")
  file(GLOB_RECURSE members LIST_DIRECTORIES false RELATIVE "${scratch}" "${scratch}/*")
  list(SORT members)
  foreach(member IN LISTS members)
    if(member MATCHES "\\.exe$")
      file(CHMOD "${scratch}/${member}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
           GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    else()
      file(CHMOD "${scratch}/${member}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
           WORLD_READ)
    endif()
    execute_process(COMMAND touch -d "@$ENV{SOURCE_DATE_EPOCH}" "${scratch}/${member}"
                    COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  file(REMOVE "${package}")
  execute_process(COMMAND "${VELORUND_ZIP}" -X -D -9 -q "${package}" -- ${members}
                  WORKING_DIRECTORY "${scratch}" RESULT_VARIABLE zip_status)
  file(REMOVE_RECURSE "${scratch}")
  if(NOT zip_status EQUAL 0)
    message(FATAL_ERROR "${package}: could not remake it in name order")
  endif()
  message(STATUS "${package}: remade with members in name order, without owners")
endforeach()

find_program(VELORUND_DD dd)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  file(READ "${package}" magic LIMIT 8)
  if(NOT magic STREQUAL "!<arch>\n")
    message(FATAL_ERROR "${package} is not an ar archive")
  endif()
  file(SIZE "${package}" package_size)
  set(offset 8)
  while(offset LESS package_size)
    file(READ "${package}" header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 40 8 mode)
    string(SUBSTRING "${header}" 48 10 member_size)
    string(STRIP "${member_size}" member_size)
    if(NOT member_size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${package}: no ar member header at offset ${offset}")
    endif()
    if(NOT mode STREQUAL "100644  ")
      if(NOT VELORUND_DD)
        message(FATAL_ERROR "${package}: member mode '${mode}' and no dd to set it to 100644")
      endif()
      math(EXPR mode_offset "${offset} + 40")
      execute_process(COMMAND ${CMAKE_COMMAND} -E echo_append "100644  "
                      COMMAND "${VELORUND_DD}" "of=${package}" bs=1 seek=${mode_offset}
                              conv=notrunc status=none
                      RESULT_VARIABLE dd_status)
      if(NOT dd_status EQUAL 0)
        message(FATAL_ERROR "${package}: could not set the mode at offset ${mode_offset}")
      endif()
    endif()
    math(EXPR offset "${offset} + 60 + ${member_size} + ${member_size} % 2")
  endwhile()
endforeach()
