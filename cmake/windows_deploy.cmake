# The deploy folder of a Windows build, which
#
#   cmake --install <build> --prefix <folder>
#
# fills with what the programs need on a machine that has nothing else:
# - the programs, side by side in the folder's root;
# - every DLL they load that Windows does not bring, found from the imports of
#   the programs and of the Qt plugins, recursively (cmake/windows_dlls.cmake),
#   in the Windows libraries' prefix and the mingw toolchain's folders;
# - Qt's Windows platform plugin in platforms/ and the image-format plugins in
#   imageformats/, where Qt looks beside the program;
# - the recognition models in tessdata/, where the recognition extension looks
#   beside itself;
# - licenses/: the licence texts of Qt and of every library linked in.
#
#   sv_windows_deploy(<target>)
#
# installs a program there (in a Windows build; elsewhere it does nothing) and
# makes the target deploy_programs, which builds every such program, build it;
# the first call adds the rest, which the build's deploy test checks.

include("${CMAKE_CURRENT_LIST_DIR}/windows_dlls.cmake")
set(_sv_deploy_module_dir "${CMAKE_CURRENT_LIST_DIR}")

# Where the Linux build takes the models from: Debian's tesseract-ocr-eng and
# tesseract-ocr-chi-sim.
set(SV_TESSDATA_DIR /usr/share/tesseract-ocr/5/tessdata
    CACHE PATH "Folder of the Tesseract models that the Windows deploy folder ships")
set(SV_TESSDATA_MODELS eng chi_sim)

# The copyright files of the parts that come from the build machine's Debian
# packages rather than the Windows prefix: the models, and zlib, the mingw-w64
# runtime and GCC's runtime libraries, which the programs link (statically, or
# as the DLLs copied beside them).
set(SV_DEPLOY_DEBIAN_LICENSES tesseract-ocr-eng tesseract-ocr-chi-sim libz-mingw-w64
                              mingw-w64-common gcc-mingw-w64-base)

# Wine's own Windows DLLs, which the deploy test takes for those of Windows.
if(WIN32)
  find_path(SV_WINE_WINDOWS_DLLS kernel32.dll
            PATHS /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/wine/x86_64-windows
                  /usr/lib64/wine/x86_64-windows
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  find_program(SV_WINESERVER wineserver PATHS /usr/lib/wine /usr/lib64/wine)
endif()

function(sv_windows_deploy target)
  if(NOT WIN32)
    return()
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION .)
  if(NOT TARGET deploy_programs)
    add_custom_target(deploy_programs)
  endif()
  add_dependencies(deploy_programs ${target})
  set_property(GLOBAL APPEND PROPERTY SV_DEPLOY_PROGRAMS ${target})
  get_property(shared_parts_added GLOBAL PROPERTY _SV_DEPLOY_SHARED_PARTS)
  if(NOT shared_parts_added)
    set_property(GLOBAL PROPERTY _SV_DEPLOY_SHARED_PARTS TRUE)
    # Once every program is known, at the end of the top folder, whose
    # install rules run after those of the folders it adds.
    cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _sv_windows_deploy_shared_parts)
    cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _sv_windows_deploy_test)
  endif()
endfunction()

# The folders of the mingw runtime DLLs (libstdc++, libgcc_s_seh,
# libwinpthread), for a program or library that links them dynamically.
function(_sv_mingw_runtime_dirs out_var)
  set(dirs "")
  foreach(dll IN ITEMS libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=${dll}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${path}" AND EXISTS "${path}")
      get_filename_component(dir "${path}" DIRECTORY)
      list(APPEND dirs "${dir}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  set(${out_var} "${dirs}" PARENT_SCOPE)
endfunction()

function(_sv_windows_deploy_shared_parts)
  set(prefix "${SV_WINDOWS_DEPS_PREFIX}")
  if(NOT prefix)
    message(FATAL_ERROR "the Windows deploy folder needs SV_WINDOWS_DEPS_PREFIX")
  endif()

  install(FILES "${prefix}/plugins/platforms/qwindows.dll" DESTINATION platforms)
  install(DIRECTORY "${prefix}/plugins/imageformats/" DESTINATION imageformats
          FILES_MATCHING PATTERN "*.dll")

  set(models "")
  foreach(model IN LISTS SV_TESSDATA_MODELS)
    set(file "${SV_TESSDATA_DIR}/${model}.traineddata")
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "${file} is missing (Debian's tesseract-ocr-* packages have it)")
    endif()
    list(APPEND models "${file}")
  endforeach()
  install(FILES ${models} DESTINATION tessdata)

  # The prefix keeps one folder of licence texts per source package;
  # GoogleTest builds only the tests, which are not shipped.
  install(DIRECTORY "${prefix}/share/licenses/" DESTINATION licenses
          PATTERN googletest EXCLUDE)
  foreach(package IN LISTS SV_DEPLOY_DEBIAN_LICENSES)
    install(FILES "/usr/share/doc/${package}/copyright" DESTINATION "licenses/${package}")
  endforeach()

  # The DLLs, once the programs and plugins are in place.
  get_property(targets GLOBAL PROPERTY SV_DEPLOY_PROGRAMS)
  set(programs "")
  foreach(target IN LISTS targets)
    string(APPEND programs " \"$<TARGET_FILE_NAME:${target}>\"")
  endforeach()
  _sv_mingw_runtime_dirs(runtime_dirs)
  set(dll_dirs "")
  foreach(dir IN ITEMS "${prefix}/bin" ${runtime_dirs})
    string(APPEND dll_dirs " \"${dir}\"")
  endforeach()
  install(CODE "
    include(\"${_sv_deploy_module_dir}/windows_dlls.cmake\")
    sv_deploy_imported_dlls(FOLDER \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\"
                            PROGRAMS ${programs} DIRECTORIES ${dll_dirs}
                            OBJDUMP \"${CMAKE_OBJDUMP}\" STRIP \"${CMAKE_STRIP}\")
  ")
endfunction()

# The deploy test (cmake/windows_deploy_test.sh), where Wine is at hand.
function(_sv_windows_deploy_test)
  if(NOT SV_BUILD_TESTS OR NOT SV_WINE_LOADER OR NOT SV_WINESERVER OR NOT SV_WINE_WINDOWS_DLLS)
    return()
  endif()
  add_test(NAME windows_deploy
           COMMAND "${_sv_deploy_module_dir}/windows_deploy_test.sh" "${CMAKE_BINARY_DIR}"
                   "${PROJECT_SOURCE_DIR}" "${CMAKE_OBJDUMP}" "${SV_WINE_WINDOWS_DLLS}"
                   "${SV_WINE_LOADER}" "${SV_WINESERVER}" "${SV_ENVIRONMENT}")
  set_tests_properties(windows_deploy PROPERTIES TIMEOUT 600)
endfunction()
