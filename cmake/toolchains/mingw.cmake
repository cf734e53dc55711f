# Cross build for Windows with Debian's mingw-w64, posix-thread variant (it
# builds GoogleTest; the win32 variant does not), for the processor
# VELORUND_MINGW_ARCH: x86_64 (the default) or i686. Linked statically, so
# the program needs no DLL beyond the system's.
if(NOT VELORUND_MINGW_ARCH)
  set(VELORUND_MINGW_ARCH x86_64)
endif()
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${VELORUND_MINGW_ARCH})
set(CMAKE_C_COMPILER ${VELORUND_MINGW_ARCH}-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELORUND_MINGW_ARCH}-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER ${VELORUND_MINGW_ARCH}-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VELORUND_MINGW_ARCH}-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
