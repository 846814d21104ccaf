cmake_minimum_required(VERSION 3.18)
# Fails when a folder of the program includes a header of a folder that is not below it.
# Run as: cmake -DROOT=<source tree> -P check_layers.cmake
#
# The layers, bottom first. A folder may include its own headers and those of lower layers;
# folders of one layer (remainder and kernel, gpu and cpu) stay apart. tests/ and bench/ sit
# above everything and are not scanned. A folder listed as isolated (the certificate checker,
# verify/, which must not share code with what it checks) includes nothing of the program but
# itself, in quotes or in angle brackets.
set(layer_base 0)
set(layer_numeric 1)
set(layer_remainder 2)
set(layer_kernel 2)
set(layer_gpu 3)
set(layer_cpu 3)
set(layer_certified 4)
set(layer_enclosure 5)
set(layer_dist 6)  # the distribution of the search: checkpoints, MPI ranks
set(layer_app 7)
set(layer_verify 99)  # above everything, so that no folder of the program includes it
set(isolated verify)
set(not_program tests bench build cmake docs scripts)

if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()

set(violations "")
file(GLOB folders LIST_DIRECTORIES true RELATIVE ${ROOT} ${ROOT}/*)
foreach(folder IN LISTS folders)
  if(NOT IS_DIRECTORY ${ROOT}/${folder} OR folder MATCHES "^\\." OR folder MATCHES "^build"
     OR folder IN_LIST not_program)
    continue()
  endif()
  file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.hpp
       ${ROOT}/${folder}/*.cpp)
  if(NOT sources)
    continue()
  endif()
  if(NOT DEFINED layer_${folder})
    list(APPEND violations "${folder}/ has sources but no layer in tests/layering/check_layers.cmake")
    continue()
  endif()
  if(folder IN_LIST isolated)
    foreach(source IN LISTS sources)
      file(STRINGS ${ROOT}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">/]+/")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">/]+)/.*" "\\1" used "${line}")
        if(NOT used STREQUAL folder AND (DEFINED layer_${used} OR IS_DIRECTORY ${ROOT}/${used}))
          string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" header "${line}")
          list(APPEND violations "${source} includes ${header}, but ${folder}/ includes only itself")
        endif()
      endforeach()
    endforeach()
    continue()
  endif()
  foreach(source IN LISTS sources)
    file(STRINGS ${ROOT}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*" "\\1" used "${line}")
      # Quoted includes of other libraries ("hwy/highway.h") name no folder of the program.
      if(used STREQUAL folder OR (NOT DEFINED layer_${used} AND NOT IS_DIRECTORY ${ROOT}/${used}))
        continue()
      endif()
      if(NOT DEFINED layer_${used} OR NOT layer_${used} LESS layer_${folder})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
        list(APPEND violations "${source} includes ${header}, which is not below ${folder}/")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Layering violations:\n  ${text}")
endif()
message(STATUS "Layering: every include points down")
