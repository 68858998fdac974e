# The browser build, configured with emcmake (the "web" preset): the viewer's
# core (engine, display, world, render), the run's steps from app/, the
# sample world's maker from tools/ and the page, as a static site in
# build-web/: index.html, page.js, torveld.js and torveld.wasm. Nothing is
# fetched from elsewhere at run time; neither SDL2 nor libpng, zlib or giflib
# is used. Included from src/CMakeLists.txt.
set(TORVELD_WEB_SITE ${CMAKE_SOURCE_DIR}/build-web CACHE PATH "Where the static site is written")

add_executable(torveld-web
  app/key_source.cpp
  app/main_loop.cpp
  app/movement.cpp
  app/report.cpp
  app/session.cpp
  app/text_overlay.cpp
  # The sample world, made by the same code as torveld-tool sample (the
  # files that make it write nothing and need no picture library).
  ${CMAKE_SOURCE_DIR}/tools/sample_world.cpp
  ${CMAKE_SOURCE_DIR}/tools/sample_world_noise.cpp
  ${CMAKE_SOURCE_DIR}/tools/sample_world_painters.cpp
  ${CMAKE_SOURCE_DIR}/tools/sample_world_palette.cpp
  web/canvas_display.cpp
  web/page.cpp
  web/page_keys.cpp
)
target_include_directories(torveld-web PRIVATE ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(torveld-web PRIVATE torveld_engine torveld_display torveld_world torveld_render)
# A run-time error is a C++ exception caught by the page.
foreach(library torveld_engine torveld_display torveld_world torveld_render torveld-web)
  target_compile_options(${library} PRIVATE -fexceptions)
endforeach()
set_target_properties(torveld-web PROPERTIES
  OUTPUT_NAME torveld
  SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${TORVELD_WEB_SITE})
target_link_options(torveld-web PRIVATE
  -fexceptions
  -sMODULARIZE=1
  -sEXPORT_NAME=createTorveld
  -sENVIRONMENT=web
  -sALLOW_MEMORY_GROWTH=1
  -sFORCE_FILESYSTEM=1
  # Long texts (the keys of a walk) reach the module through its heap, not
  # its stack.
  "-sEXPORTED_FUNCTIONS=['_malloc','_free']"
  "-sEXPORTED_RUNTIME_METHODS=['FS','ccall','UTF8ToString','stringToUTF8','lengthBytesUTF8','HEAPU8','HEAP32','HEAPU32']")

# The page around the module, copied whenever it changes.
set(TORVELD_WEB_PAGE_FILES)
foreach(page_file index.html page.js)
  add_custom_command(
    OUTPUT ${TORVELD_WEB_SITE}/${page_file}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/web/${page_file}
            ${TORVELD_WEB_SITE}/${page_file}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/web/${page_file})
  list(APPEND TORVELD_WEB_PAGE_FILES ${TORVELD_WEB_SITE}/${page_file})
endforeach()
add_custom_target(torveld-web-page ALL DEPENDS ${TORVELD_WEB_PAGE_FILES})
