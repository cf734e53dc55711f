# Read by cpack before it makes each package (CPACK_PROJECT_CONFIG_FILE).
# CPack dates every member of the .deb and the .tar.gz (and the .deb's ar
# members) from SOURCE_DATE_EPOCH in its environment: use the date this
# build was configured with (cmake/reproducible.cmake), so that the
# packages do not depend on when they are made.
if(CPACK_VELORUND_SOURCE_DATE_EPOCH)
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_VELORUND_SOURCE_DATE_EPOCH}")
endif()
# A zip's members carry their MS-DOS date and time in local time: make it
# UTC, so that the zips do not depend on the time zone they are made in.
set(ENV{TZ} "UTC")
