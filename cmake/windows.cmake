# The libraries of a Windows build: the prefix that scripts/windows-deps builds from
# Debian's sources (Qt, SQLite, ICU, ...). Read by the toolchain file, so that
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# finds every library there. SV_WINDOWS_DEPS_PREFIX (a cache or environment variable)
# names another prefix; without it the script names the one of the current recipe, used
# once it is complete.

if(NOT SV_WINDOWS_DEPS_PREFIX AND DEFINED ENV{SV_WINDOWS_DEPS_PREFIX})
  set(SV_WINDOWS_DEPS_PREFIX "$ENV{SV_WINDOWS_DEPS_PREFIX}")
endif()
if(NOT SV_WINDOWS_DEPS_PREFIX)
  execute_process(COMMAND "${CMAKE_CURRENT_LIST_DIR}/../scripts/windows-deps" --print-prefix
                  OUTPUT_VARIABLE _sv_deps_prefix OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _sv_deps_result)
  if(_sv_deps_result EQUAL 0 AND EXISTS "${_sv_deps_prefix}/.complete")
    set(SV_WINDOWS_DEPS_PREFIX "${_sv_deps_prefix}")
  endif()
endif()
# The checks that CMake compiles on the way see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SV_WINDOWS_DEPS_PREFIX)

if(SV_WINDOWS_DEPS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH "${SV_WINDOWS_DEPS_PREFIX}")
  list(APPEND CMAKE_PREFIX_PATH "${SV_WINDOWS_DEPS_PREFIX}")
  # Qt's build tools (moc, rcc, uic) are the machine's own Qt of the same version.
  set(QT_HOST_PATH /usr CACHE PATH "The Qt installation whose tools the build runs")
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake
      CACHE PATH "The CMake packages of that Qt")
  set(SV_BLAKE3_DIR "${SV_WINDOWS_DEPS_PREFIX}/share/blake3/c" CACHE PATH
      "Folder of the BLAKE3 C sources")
endif()

# Every library but Qt is static: pkg-config names what each one needs in turn, and the
# find modules take the static zlib and OpenSSL.
set(PKG_CONFIG_ARGN --static CACHE STRING "Arguments for pkg-config")
set(ZLIB_USE_STATIC_LIBS ON)
set(OPENSSL_USE_STATIC_LIBS TRUE)

# pkg-config reads the Windows libraries' files only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR}
    "${SV_WINDOWS_DEPS_PREFIX}/lib/pkgconfig:${SV_WINDOWS_DEPS_PREFIX}/share/pkgconfig:/usr/x86_64-w64-mingw32/lib/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})
