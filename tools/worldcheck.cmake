# torveld_worldcheck: what `torveld-tool check` says of a world's bytes, and
# the mapping of RGB pictures to the palette (`textures import`), free of any
# picture library, so that the browser page links the same code as the tool.
# Included from tools/CMakeLists.txt and from src/web/web.cmake.
set(TORVELD_TOOLS_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(torveld_worldcheck STATIC
  ${TORVELD_TOOLS_DIR}/check_findings.cpp
  ${TORVELD_TOOLS_DIR}/map_check.cpp
  ${TORVELD_TOOLS_DIR}/map_grid.cpp
  ${TORVELD_TOOLS_DIR}/map_line_ends.cpp
  ${TORVELD_TOOLS_DIR}/palette_check.cpp
  ${TORVELD_TOOLS_DIR}/palette_mapping.cpp
  ${TORVELD_TOOLS_DIR}/texture_check.cpp
  ${TORVELD_TOOLS_DIR}/texture_image.cpp
)
target_include_directories(torveld_worldcheck PUBLIC ${TORVELD_TOOLS_DIR})
target_link_libraries(torveld_worldcheck PUBLIC torveld_files torveld_engine torveld_display
                      torveld_world)
