# The browser build, configured with emcmake (the "web" preset): the page
# linked with the libraries of the layers below it (the viewer's core, the
# portable run, the keys and the sample world), as a static site in
# build-web/: index.html, page.js, editor.js, torveld.js, torveld.wasm, the web
# app's manifest, service worker and icons, and
# fflate.js (the zip writer of "Download world", from src/web/node_modules,
# installed by `npm ci` in src/web from its lock file). Nothing is fetched
# from elsewhere at run time; neither SDL2 nor libpng, zlib or giflib is
# used. The editor links the tool's checks and palette mapping
# (tools/worldcheck.cmake). Included from src/CMakeLists.txt.
set(TORVELD_WEB_SITE ${CMAKE_SOURCE_DIR}/build-web CACHE PATH "Where the static site is written")

include(${CMAKE_SOURCE_DIR}/tools/worldcheck.cmake)

torveld_layer(web USES engine display world sample render input run)
add_executable(torveld-web
  web/canvas_display.cpp
  web/editor.cpp
  web/page.cpp
  web/painter_check.cpp
  web/zip_check.cpp
)
target_link_libraries(torveld-web PRIVATE torveld_web torveld_worldcheck)
# The screen onto the canvas compares the frame with the last one 16 bytes
# at a time, with WebAssembly's vectors (as the view's painter does).
set_source_files_properties(web/canvas_display.cpp PROPERTIES COMPILE_OPTIONS "-msimd128")
# A run-time error is a C++ exception caught by the page.
foreach(library torveld_files torveld_engine torveld_display torveld_world torveld_sample
                torveld_render torveld_input torveld_run torveld_worldcheck torveld-web)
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
  "-sEXPORTED_RUNTIME_METHODS=['FS','ccall','UTF8ToString','stringToUTF8','lengthBytesUTF8','HEAPU8','HEAP32','HEAPU32','HEAPF32']")

# The page around the module, the web app's manifest and service worker, and
# the icons, copied whenever they change.
set(TORVELD_WEB_PAGE_FILES)
foreach(page_file index.html editor.js page.js world_keeper.js world_store.js world_zip.js
        service-worker.js manifest.webmanifest
        ../../data/icons/torveld.svg:icon.svg ../../data/icons/torveld-192.png:icon-192.png
        ../../data/icons/torveld-512.png:icon-512.png)
  string(REPLACE ":" ";" names "${page_file}")
  list(GET names 0 source)
  list(GET names -1 target)
  get_filename_component(target ${target} NAME)
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/web/${source})
  add_custom_command(
    OUTPUT ${TORVELD_WEB_SITE}/${target}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${TORVELD_WEB_SITE}/${target}
    DEPENDS ${source})
  list(APPEND TORVELD_WEB_PAGE_FILES ${TORVELD_WEB_SITE}/${target})
endforeach()
# The zip writer, as its package ships it for a page (a script that defines
# `fflate`), and its licence beside it.
set(TORVELD_FFLATE ${CMAKE_CURRENT_SOURCE_DIR}/web/node_modules/fflate)
if(NOT EXISTS ${TORVELD_FFLATE}/umd/index.js)
  message(FATAL_ERROR "${TORVELD_FFLATE} is missing: run `npm ci` in src/web "
                      "(scripts/build-web.sh does)")
endif()
foreach(pair "umd/index.js=fflate.js" "LICENSE=fflate.LICENSE.txt")
  string(REPLACE "=" ";" pair ${pair})
  list(GET pair 0 from)
  list(GET pair 1 to)
  add_custom_command(
    OUTPUT ${TORVELD_WEB_SITE}/${to}
    COMMAND ${CMAKE_COMMAND} -E copy ${TORVELD_FFLATE}/${from} ${TORVELD_WEB_SITE}/${to}
    DEPENDS ${TORVELD_FFLATE}/${from})
  list(APPEND TORVELD_WEB_PAGE_FILES ${TORVELD_WEB_SITE}/${to})
endforeach()
add_custom_target(torveld-web-page ALL DEPENDS ${TORVELD_WEB_PAGE_FILES})
