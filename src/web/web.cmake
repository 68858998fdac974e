# The browser build, configured with emcmake (the "web" preset): the page
# linked with the libraries of the layers below it (the viewer's core, the
# portable run, the keys and the sample world), as a static site in
# build-web/: the files web/contract.h lists (kSiteFiles), the build stopping
# when it cannot make one of them: index.html and the page's ES modules
# (page.js, editor.js, contract.js written from web/contract.h), torveld.js
# and torveld.wasm, the web app's manifest, service worker and icons, and
# fflate.js (the zip writer of "Download world", from src/web/node_modules,
# installed by `npm ci` in src/web from its lock file). Nothing is fetched
# from elsewhere at run time; neither SDL2 nor libpng, zlib or giflib is
# used. The editor links the tool's checks and palette mapping (the layer
# check). Beside the site, never in it: the browser test's own module
# (web-check/ in the build directory). Included from src/CMakeLists.txt.
set(TORVELD_WEB_SITE ${CMAKE_SOURCE_DIR}/build-web CACHE PATH "Where the static site is written")
set(TORVELD_WEB_CHECK ${CMAKE_BINARY_DIR}/web-check)

torveld_layer(web USES engine display world check sample render input run)
add_executable(torveld-web
  web/canvas_display.cpp
  web/editor.cpp
  web/page.cpp
)
target_link_libraries(torveld-web PRIVATE torveld_web)
# The screen onto the canvas compares the frame with the last one 16 bytes
# at a time, with WebAssembly's vectors (as the view's painter does).
set_source_files_properties(web/canvas_display.cpp PROPERTIES COMPILE_OPTIONS "-msimd128")
# A run-time error is a C++ exception caught by the page.
foreach(library torveld_files torveld_engine torveld_display torveld_world torveld_sample
                torveld_render torveld_input torveld_run torveld_check torveld-web)
  target_compile_options(${library} PRIVATE -fexceptions)
endforeach()
# The module as an ES module the page imports (createTorveld).
set(TORVELD_WEB_LINK_OPTIONS
  -fexceptions
  -sMODULARIZE=1
  -sEXPORT_ES6=1
  -sENVIRONMENT=web
  -sALLOW_MEMORY_GROWTH=1
  -sFORCE_FILESYSTEM=1
  # Long texts (the keys of a walk) reach the module through its heap, not
  # its stack.
  "-sEXPORTED_FUNCTIONS=['_malloc','_free']"
  "-sEXPORTED_RUNTIME_METHODS=['FS','ccall','UTF8ToString','stringToUTF8','lengthBytesUTF8','HEAPU8','HEAP32','HEAPU32','HEAPF32']")
set_target_properties(torveld-web PROPERTIES
  OUTPUT_NAME torveld
  SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${TORVELD_WEB_SITE})
target_link_options(torveld-web PRIVATE ${TORVELD_WEB_LINK_OPTIONS} -sEXPORT_NAME=createTorveld)

# The browser test's module, never part of the site: the view painter of
# this build (WebAssembly's vectors) against the column drawers
# (tests/web/painter_check.cpp), with the page that loads it.
# Its views and slices come from the tests' generators (tests/support).
add_executable(torveld-check ${CMAKE_SOURCE_DIR}/tests/web/painter_check.cpp
               ${CMAKE_SOURCE_DIR}/tests/support/random_view.cpp)
target_include_directories(torveld-check PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(torveld-check PRIVATE torveld_web)
target_compile_options(torveld-check PRIVATE -fexceptions)
set_target_properties(torveld-check PROPERTIES
  OUTPUT_NAME torveld-check
  SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${TORVELD_WEB_CHECK})
target_link_options(torveld-check PRIVATE ${TORVELD_WEB_LINK_OPTIONS} -sEXPORT_NAME=createTorveldCheck)
add_custom_command(
  OUTPUT ${TORVELD_WEB_CHECK}/index.html
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/tests/web/painter_check.html
          ${TORVELD_WEB_CHECK}/index.html
  DEPENDS ${CMAKE_SOURCE_DIR}/tests/web/painter_check.html)
add_custom_target(torveld-check-page ALL DEPENDS ${TORVELD_WEB_CHECK}/index.html)

# contract.js, written from web/contract.h by a program built for node (run
# below, once the site's other files are made).
add_executable(torveld-contract web/contract_js.cpp)
target_link_libraries(torveld-contract PRIVATE torveld_web)
# As JavaScript (no .wasm beside it for node to fetch).
target_link_options(torveld-contract PRIVATE -sENVIRONMENT=node -sNODERAWFS=1 -sWASM=0)
# (Node itself: the toolchain's emulator line adds options today's node refuses.)
find_program(TORVELD_NODE node REQUIRED)

# The site's files, as web/contract.h lists them: each one made or copied
# whenever its source changes.
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/web/contract.h TORVELD_CONTRACT)
string(REGEX MATCH "kSiteFiles = {[^}]*}" TORVELD_SITE_LIST "${TORVELD_CONTRACT}")
string(REGEX MATCHALL "\"[^\"]+\"" TORVELD_SITE_FILES "${TORVELD_SITE_LIST}")
list(TRANSFORM TORVELD_SITE_FILES REPLACE "\"" "")
if(NOT TORVELD_SITE_FILES)
  message(FATAL_ERROR "web/contract.h: no kSiteFiles list found")
endif()
set(TORVELD_FFLATE ${CMAKE_CURRENT_SOURCE_DIR}/web/node_modules/fflate)
set(TORVELD_WEB_PAGE_FILES)
foreach(name IN LISTS TORVELD_SITE_FILES)
  # Where each file comes from, when it is not src/web/NAME.
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/web/${name})
  if(name STREQUAL "torveld.js" OR name STREQUAL "torveld.wasm" OR name STREQUAL "contract.js")
    continue()  # made above
  elseif(name STREQUAL "fflate.js")
    set(source ${TORVELD_FFLATE}/umd/index.js)
  elseif(name STREQUAL "fflate.LICENSE.txt")
    set(source ${TORVELD_FFLATE}/LICENSE)
  elseif(name MATCHES "^icon(.*)$")
    set(source ${CMAKE_SOURCE_DIR}/data/icons/torveld${CMAKE_MATCH_1})
  endif()
  if(NOT EXISTS ${source})
    if(source MATCHES "node_modules")
      message(FATAL_ERROR "${TORVELD_FFLATE} is missing: run `npm ci` in src/web "
                          "(scripts/build-web.sh does)")
    endif()
    message(FATAL_ERROR "web/contract.h lists ${name} among the site's files, but there is no ${source}")
  endif()
  add_custom_command(
    OUTPUT ${TORVELD_WEB_SITE}/${name}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${TORVELD_WEB_SITE}/${name}
    DEPENDS ${source})
  list(APPEND TORVELD_WEB_PAGE_FILES ${TORVELD_WEB_SITE}/${name})
endforeach()
# contract.js last, with the build's id made from all the others
# (write_contract.cmake).
set(TORVELD_WEB_ID_FILES ${TORVELD_WEB_PAGE_FILES} ${TORVELD_WEB_SITE}/torveld.js ${TORVELD_WEB_SITE}/torveld.wasm)
list(JOIN TORVELD_WEB_ID_FILES "|" TORVELD_WEB_ID_LIST)
add_custom_command(
  OUTPUT ${TORVELD_WEB_SITE}/contract.js
  COMMAND ${CMAKE_COMMAND} -DNODE=${TORVELD_NODE} -DCONTRACT=$<TARGET_FILE:torveld-contract>
          -DOUTPUT=${TORVELD_WEB_SITE}/contract.js -DFILES=${TORVELD_WEB_ID_LIST}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/web/write_contract.cmake
  DEPENDS torveld-contract torveld-web ${TORVELD_WEB_PAGE_FILES} ${CMAKE_CURRENT_SOURCE_DIR}/web/write_contract.cmake
  VERBATIM)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/web/contract.h)
add_custom_target(torveld-web-page ALL DEPENDS ${TORVELD_WEB_PAGE_FILES} ${TORVELD_WEB_SITE}/contract.js)
