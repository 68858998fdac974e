# The browser build, configured with emcmake (the "web" preset): the page
# linked with the libraries of the layers below it (the viewer's core, the
# portable run, the keys and the sample world), as a static site in
# build-web/: index.html, page.js, torveld.js and torveld.wasm. Nothing is
# fetched from elsewhere at run time; neither SDL2 nor libpng, zlib or giflib
# is used. Included from src/CMakeLists.txt.
set(TORVELD_WEB_SITE ${CMAKE_SOURCE_DIR}/build-web CACHE PATH "Where the static site is written")

torveld_layer(web USES engine display world sample render input run)
add_executable(torveld-web
  web/canvas_display.cpp
  web/page.cpp
)
target_link_libraries(torveld-web PRIVATE torveld_web)
# A run-time error is a C++ exception caught by the page.
foreach(library torveld_files torveld_engine torveld_display torveld_world torveld_sample
                torveld_render torveld_input torveld_run torveld-web)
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
  "-sEXPORTED_RUNTIME_METHODS=['FS','ccall','UTF8ToString','HEAPU8','HEAP32','HEAPU32']")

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
