# The browser build, configured with emcmake (the "web" preset): the core,
# the run's steps, the sample world's maker and the page, as a static site in
# build-web/: index.html, page.js, torveld.js and torveld.wasm. Nothing is
# fetched from elsewhere at run time; neither SDL2 nor libpng is used.
set(TORVELD_WEB_SITE ${CMAKE_SOURCE_DIR}/build-web CACHE PATH "Where the static site is written")

add_executable(torveld-web
  ${CMAKE_SOURCE_DIR}/src/app/key_source.cpp
  ${CMAKE_SOURCE_DIR}/src/app/main_loop.cpp
  ${CMAKE_SOURCE_DIR}/src/app/movement.cpp
  ${CMAKE_SOURCE_DIR}/src/app/report.cpp
  ${CMAKE_SOURCE_DIR}/src/app/session.cpp
  ${CMAKE_SOURCE_DIR}/src/app/text_overlay.cpp
  ${CMAKE_SOURCE_DIR}/tools/file_io.cpp
  ${CMAKE_SOURCE_DIR}/tools/sample_world.cpp
  ${CMAKE_SOURCE_DIR}/tools/texture_sheet.cpp
  ${CMAKE_SOURCE_DIR}/tools/palette_convert.cpp
  # The window's scaling geometry is pure and serves the canvas as well.
  ${CMAKE_SOURCE_DIR}/src/display/sdl_scaling.cpp
  ${CMAKE_SOURCE_DIR}/src/web/canvas_display.cpp
  ${CMAKE_SOURCE_DIR}/src/web/page_keys.cpp
  ${CMAKE_SOURCE_DIR}/src/web/page.cpp)
target_include_directories(torveld-web PRIVATE ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(torveld-web PRIVATE torveld_core)
# A run-time error is a C++ exception caught by the page.
target_compile_options(torveld_core PRIVATE -fexceptions)
target_compile_options(torveld-web PRIVATE -fexceptions)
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
  "-sEXPORTED_RUNTIME_METHODS=['FS','ccall','UTF8ToString','HEAPU8','HEAP32','HEAPU32']")
# The page around the module, copied whenever it changes.
set(TORVELD_WEB_PAGE_FILES)
foreach(page_file index.html page.js)
  add_custom_command(
    OUTPUT ${TORVELD_WEB_SITE}/${page_file}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/src/web/${page_file}
            ${TORVELD_WEB_SITE}/${page_file}
    DEPENDS ${CMAKE_SOURCE_DIR}/src/web/${page_file})
  list(APPEND TORVELD_WEB_PAGE_FILES ${TORVELD_WEB_SITE}/${page_file})
endforeach()
add_custom_target(torveld-web-page ALL DEPENDS ${TORVELD_WEB_PAGE_FILES})
