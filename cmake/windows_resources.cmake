# The Windows resources of a program: its icon, drawn at build time from the
# program's mark (assets/icons/app-logo.svg) at the sizes Windows shows, and a
# version resource with the project's version under the product name
# Skelvoran, and the application manifest (cmake/windows_program.manifest).
#
#   sv_windows_resources(<target> <description> [VERSION <x.y.z>] [FILE_NAME <name>])
#
# adds them to a program of a Windows build; elsewhere it does nothing. VERSION
# (the project's by default) and FILE_NAME (the target's file name by default)
# serve a test build that stands for another release of a program.

if(WIN32)
  enable_language(RC)
  find_program(SV_RSVG_CONVERT rsvg-convert REQUIRED)
  find_program(SV_IMAGEMAGICK NAMES magick convert REQUIRED)
endif()

set(_sv_resources_dir "${CMAKE_CURRENT_LIST_DIR}")

# The icon, one file for every program: each size drawn from the drawing
# itself (a scaled-down large image blurs the strokes), then joined.
set(SV_WINDOWS_ICON "${CMAKE_BINARY_DIR}/windows/skelvoran.ico")
if(WIN32)
  set(_sv_drawing "${PROJECT_SOURCE_DIR}/assets/icons/app-logo.svg")
  set(_sv_draw_commands "")
  set(_sv_images "")
  foreach(size IN ITEMS 16 20 24 32 40 48 64 128 256)
    set(_sv_image "${CMAKE_BINARY_DIR}/windows/icon-${size}.png")
    list(APPEND _sv_draw_commands COMMAND "${SV_RSVG_CONVERT}" -w ${size} -h ${size}
                                          -o "${_sv_image}" "${_sv_drawing}")
    list(APPEND _sv_images "${_sv_image}")
  endforeach()
  add_custom_command(
    OUTPUT "${SV_WINDOWS_ICON}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/windows"
    ${_sv_draw_commands}
    COMMAND "${SV_IMAGEMAGICK}" ${_sv_images} "${SV_WINDOWS_ICON}"
    COMMAND "${CMAKE_COMMAND}" -E rm -f ${_sv_images}
    DEPENDS "${_sv_drawing}"
    COMMENT "Drawing the program's icon"
    VERBATIM)
  add_custom_target(sv_windows_icon DEPENDS "${SV_WINDOWS_ICON}")
endif()

function(sv_windows_resources target description)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "VERSION;FILE_NAME" "")
  if(NOT arg_VERSION)
    set(arg_VERSION "${PROJECT_VERSION}")
  endif()
  if(NOT arg_FILE_NAME)
    set(arg_FILE_NAME "${target}${CMAKE_EXECUTABLE_SUFFIX}")
  endif()
  string(REPLACE "." ";" numbers "${arg_VERSION}")
  list(GET numbers 0 1 2 numbers)
  list(JOIN numbers "," numbers)
  set(SV_RC_ICON "${SV_WINDOWS_ICON}")
  set(SV_RC_MANIFEST "${_sv_resources_dir}/windows_program.manifest")
  set(SV_RC_DESCRIPTION "${description}")
  set(SV_RC_FILE_NAME "${arg_FILE_NAME}")
  set(SV_RC_VERSION "${arg_VERSION}")
  set(SV_RC_VERSION_NUMBERS "${numbers},0")
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}.rc")
  configure_file("${_sv_resources_dir}/windows_program.rc.in" "${rc}" @ONLY)
  # windres reads the icon and the manifest as it compiles; CMake does not
  # see those reads.
  set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS
                                                 "${SV_WINDOWS_ICON};${SV_RC_MANIFEST}")
  target_sources(${target} PRIVATE "${rc}")
  add_dependencies(${target} sv_windows_icon)
endfunction()
