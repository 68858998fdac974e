# Checks every #include of src/ against the layer order of src/CMakeLists.txt
# (its TORVELD_LAYERS list, bottom first): a file of src/NAME/ may include
# headers of its own folder and of layers listed before NAME, never of a layer
# above it; every folder of src/ is a layer of that list; and no file of src/
# outside src/render/ includes render/render_testing.h (the tests' header).
# Everywhere (src/, tools/, tests/, bench/, fuzz/) a quoted #include names its
# folder: "world/map_file.h", "tool/map_fix.h", "support/temp_dir.h", never a
# bare "map_file.h" that resolves to whichever file of that name is nearest.
#
#   cmake -DSOURCE_DIR=<repository> -P include_layers.cmake
cmake_minimum_required(VERSION 3.25)
file(READ ${SOURCE_DIR}/src/CMakeLists.txt build_text)
string(REGEX MATCH "set\\(TORVELD_LAYERS ([a-z_ ]+)\\)" found "${build_text}")
if(NOT found)
  message(FATAL_ERROR "src/CMakeLists.txt sets no TORVELD_LAYERS list")
endif()
string(REPLACE " " ";" layers "${CMAKE_MATCH_1}")

set(faults)
file(GLOB folders LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*)
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY ${SOURCE_DIR}/src/${folder} AND NOT folder IN_LIST layers)
    list(APPEND faults "src/${folder}/ is a folder of src/ but not a layer of TORVELD_LAYERS")
  endif()
endforeach()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp)
set(checked 0)
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" own "${source}")
  list(FIND layers "${own}" own_position)
  file(STRINGS ${SOURCE_DIR}/src/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX MATCH "\"([^\"/]+)/" quoted "${line}")
    if(NOT quoted)
      continue()
    endif()
    set(used "${CMAKE_MATCH_1}")
    # The view's paths and stages one by one are for tests: the program draws
    # with RenderView and RenderViewReference (render/ray_caster.h).
    if(line MATCHES "\"render/render_testing\\.h\"" AND NOT own STREQUAL "render")
      list(APPEND faults "src/${source}: ${line} is the render layer's header for tests")
    endif()
    list(FIND layers "${used}" used_position)
    math(EXPR checked "${checked} + 1")
    if(used_position EQUAL -1)
      list(APPEND faults "src/${source}: ${line} names no layer")
    elseif(used_position GREATER own_position)
      list(APPEND faults "src/${source} (layer ${own}): ${line} reaches up to layer ${used}")
    endif()
  endforeach()
endforeach()

file(GLOB_RECURSE everywhere RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/tools/*.h ${SOURCE_DIR}/tools/*.cpp
     ${SOURCE_DIR}/tests/*.h ${SOURCE_DIR}/tests/*.cpp ${SOURCE_DIR}/bench/*.h
     ${SOURCE_DIR}/bench/*.cpp ${SOURCE_DIR}/fuzz/*.h ${SOURCE_DIR}/fuzz/*.cpp)
foreach(source IN LISTS everywhere)
  if(source MATCHES "^tests/fixtures/")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]*\"")
  foreach(line IN LISTS includes)
    list(APPEND faults "${source}: ${line} names no folder")
  endforeach()
endforeach()

list(LENGTH faults fault_count)
if(fault_count GREATER 0)
  list(JOIN faults "\n  " listed)
  message(FATAL_ERROR "${fault_count} include(s) against the layer order:\n  ${listed}")
endif()
if(checked EQUAL 0)
  message(FATAL_ERROR "no #include of a layer found under ${SOURCE_DIR}/src")
endif()
message(STATUS "${checked} includes of src/ follow the layer order ${layers}")
