# The DLLs that Windows programs load, found from their import tables with
# objdump: sv_find_imported_dlls() follows the imports of the given programs
# and libraries, and of every DLL it finds, through a list of folders. Names
# are compared without letter case, as Windows does.
#
# Included by the deploy folder's installation (cmake/windows_deploy.cmake),
# and run as a script by the deploy folder's test to check that a folder holds
# every DLL its programs import, apart from Windows' own:
#
#   cmake -DOBJDUMP=<objdump> -DDEPLOY_DIR=<folder> -DSYSTEM_DIR=<Windows DLLs>
#         -P windows_dlls.cmake

# if(IN_LIST) also where an install script includes this file; the functions
# keep the policies they were defined under.
cmake_policy(PUSH)
cmake_policy(SET CMP0057 NEW)

# The DLL names in the import table of `file`.
function(sv_pe_imports objdump file out_var)
  execute_process(COMMAND "${objdump}" -p "${file}" OUTPUT_VARIABLE dump
                  RESULT_VARIABLE result ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${objdump} could not read ${file}: ${error}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^DLL Name: " "" name "${line}")
    string(STRIP "${name}" name)
    list(APPEND names "${name}")
  endforeach()
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()

# sv_find_imported_dlls(OBJDUMP <objdump> FILES <files...> DIRECTORIES <folders...>
#                       [SYSTEM_DIRECTORY <folder>] FOUND <var> MISSING <var>)
# FOUND: the DLL files found, in the first folder that holds each name; their
# imports are followed in turn. SYSTEM_DIRECTORY stands for Windows' own DLLs:
# a name found there is Windows' business, neither reported nor followed; the
# API sets ("api-ms-win-...", "ext-ms-win-"), which the loader maps to system
# DLLs and which exist as no file, count as found there. MISSING: the names
# found nowhere (lower-case).
function(sv_find_imported_dlls)
  cmake_parse_arguments(ARG "" "OBJDUMP;SYSTEM_DIRECTORY;FOUND;MISSING" "FILES;DIRECTORIES"
                        ${ARGN})
  # The DLLs of the folders (printer drivers such as winspool.drv are DLLs
  # too) by lower-case name; an earlier folder wins.
  set(known "")
  foreach(dir IN LISTS ARG_DIRECTORIES ARG_SYSTEM_DIRECTORY)
    file(GLOB dlls LIST_DIRECTORIES false "${dir}/*.dll" "${dir}/*.DLL" "${dir}/*.drv")
    foreach(dll IN LISTS dlls)
      get_filename_component(name "${dll}" NAME)
      string(TOLOWER "${name}" name)
      # Wine's folder of Windows DLLs also holds DLLs that Windows has not:
      # Wine's own ("wine...") and the zlib that Wine builds for itself.
      if(dir STREQUAL ARG_SYSTEM_DIRECTORY AND name MATCHES "^(wine.*|zlib1\\.dll)$")
        continue()
      endif()
      if(NOT name IN_LIST known)
        list(APPEND known "${name}")
        set("dll_${name}" "${dll}")
      endif()
    endforeach()
  endforeach()

  set(found "")
  set(missing "")
  set(seen "")
  set(queue ${ARG_FILES})
  while(queue)
    list(POP_FRONT queue file)
    sv_pe_imports("${ARG_OBJDUMP}" "${file}" imports)
    foreach(import IN LISTS imports)
      string(TOLOWER "${import}" name)
      if(name IN_LIST seen)
        continue()
      endif()
      list(APPEND seen "${name}")
      if(name IN_LIST known)
        get_filename_component(dir "${dll_${name}}" DIRECTORY)
        if(NOT dir STREQUAL ARG_SYSTEM_DIRECTORY)
          list(APPEND found "${dll_${name}}")
          list(APPEND queue "${dll_${name}}")
        endif()
      elseif(NOT (ARG_SYSTEM_DIRECTORY AND name MATCHES "^(api|ext)-ms-win-"))
        list(APPEND missing "${name}")
      endif()
    endforeach()
  endwhile()
  set(${ARG_FOUND} "${found}" PARENT_SCOPE)
  set(${ARG_MISSING} "${missing}" PARENT_SCOPE)
endfunction()

# sv_deploy_imported_dlls(FOLDER <deploy folder> PROGRAMS <names...>
#                         DIRECTORIES <folders...> OBJDUMP <objdump> STRIP <strip>)
# Copies into the folder's root every DLL that its programs and plugins load
# and one of the folders holds. What none of them holds is left to Windows
# (the deploy test checks that Windows has it). `cmake --install --strip`
# strips the programs; the DLLs and plugins lose their debugging information
# here.
function(sv_deploy_imported_dlls)
  cmake_parse_arguments(ARG "" "FOLDER;OBJDUMP;STRIP" "PROGRAMS;DIRECTORIES" ${ARGN})
  set(roots "")
  foreach(program IN LISTS ARG_PROGRAMS)
    list(APPEND roots "${ARG_FOLDER}/${program}")
  endforeach()
  file(GLOB plugins "${ARG_FOLDER}/*/*.dll")
  sv_find_imported_dlls(OBJDUMP "${ARG_OBJDUMP}" FILES ${roots} ${plugins}
                        DIRECTORIES ${ARG_DIRECTORIES} FOUND dlls MISSING left_to_windows)
  set(copies "")
  foreach(dll IN LISTS dlls)
    file(INSTALL "${dll}" DESTINATION "${ARG_FOLDER}")
    get_filename_component(name "${dll}" NAME)
    list(APPEND copies "${ARG_FOLDER}/${name}")
  endforeach()
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(dll IN LISTS copies plugins)
      execute_process(COMMAND "${ARG_STRIP}" "${dll}" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()
endfunction()

# The check of a deploy folder: every program and DLL in it (plugins in their
# subfolders too) imports only DLLs of the folder's root, where Windows looks
# for a program's DLLs, or of Windows itself (SYSTEM_DIR, Wine's folder of
# Windows DLLs).
if(CMAKE_SCRIPT_MODE_FILE AND DEPLOY_DIR)
  file(GLOB_RECURSE files LIST_DIRECTORIES false "${DEPLOY_DIR}/*.exe" "${DEPLOY_DIR}/*.dll")
  if(NOT files)
    message(FATAL_ERROR "${DEPLOY_DIR} holds no program")
  endif()
  sv_find_imported_dlls(OBJDUMP "${OBJDUMP}" FILES ${files} DIRECTORIES "${DEPLOY_DIR}"
                        SYSTEM_DIRECTORY "${SYSTEM_DIR}" FOUND found MISSING missing)
  if(missing)
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "imported by the programs of ${DEPLOY_DIR} but found neither there nor "
                        "among Windows' DLLs: ${missing}")
  endif()
  list(LENGTH files file_count)
  message(STATUS "every import of the ${file_count} programs and DLLs is resolved")
endif()

cmake_policy(POP)
