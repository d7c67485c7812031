# Cross build for 64-bit Windows with Debian's mingw-w64 (POSIX threads
# variant, so std::thread and std::mutex work). Programs are linked
# statically and run through Wine, which CTest uses as the emulator.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No mingw runtime DLLs to ship next to the programs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Debian keeps the 64-bit loader outside PATH; the "wine" wrapper would also
# work but warns about the missing 32-bit loader on every start.
find_program(SV_WINE_LOADER NAMES wine64 wine PATHS /usr/lib/wine /usr/lib64/wine)
if(SV_WINE_LOADER)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine_run.sh;${SV_WINE_LOADER}")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/windows.cmake)
