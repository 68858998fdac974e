# The desktop side of an installation (a desktop entry and its icon, AppStream
# metadata, the sample world the entry opens) and the Debian package made of
# the whole installation:
#
#   scripts/make-package.sh    # build/torveld_VERSION_ARCH.deb
#
# (which installs what cpack needs for it and builds the programs, then runs
# `cpack -G DEB` in build/).
#
# Included from the top CMakeLists.txt after the install rules of the
# programs and their documentation.

# The sample world, written by the tool that was just built (under the
# emulator in a cross build), for the desktop entry to open. A cross build
# with no emulator to run the tool leaves it out.
if(TARGET torveld-tool AND (NOT CMAKE_CROSSCOMPILING OR CMAKE_CROSSCOMPILING_EMULATOR))
  set(TORVELD_SAMPLE_WORLD_BUILD ${CMAKE_BINARY_DIR}/share/sample-world)
  add_custom_command(
    OUTPUT ${TORVELD_SAMPLE_WORLD_BUILD}/MAP.DAT ${TORVELD_SAMPLE_WORLD_BUILD}/TEXTURE.PAL
           ${TORVELD_SAMPLE_WORLD_BUILD}/TEXTURE.DAT
    COMMAND torveld-tool sample --force ${TORVELD_SAMPLE_WORLD_BUILD} >/dev/null
    DEPENDS torveld-tool
    COMMENT "The sample world for the desktop entry")
  add_custom_target(torveld-sample-world ALL DEPENDS ${TORVELD_SAMPLE_WORLD_BUILD}/MAP.DAT)
  install(FILES ${TORVELD_SAMPLE_WORLD_BUILD}/MAP.DAT ${TORVELD_SAMPLE_WORLD_BUILD}/TEXTURE.PAL
                ${TORVELD_SAMPLE_WORLD_BUILD}/TEXTURE.DAT
          DESTINATION ${CMAKE_INSTALL_DATADIR}/torveld/sample-world)
endif()

# The entry opens the sample world where this installation puts it, so it is
# written at install time, when the prefix is known (a package's is /usr).
install(CODE "
  set(TORVELD_SAMPLE_WORLD_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/torveld/sample-world\")
  configure_file(\"${CMAKE_SOURCE_DIR}/data/torveld.desktop.in\"
                 \"${CMAKE_BINARY_DIR}/share/torveld.desktop\" @ONLY)")
install(FILES ${CMAKE_BINARY_DIR}/share/torveld.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/torveld.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES data/icons/torveld.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 64 128 256)
  install(FILES data/icons/torveld-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME torveld.png)
endforeach()

# --- the Debian package ------------------------------------------------------
# What Debian asks of a package's documentation beyond the upstream files: the
# licence in its copyright file and a changelog, compressed as dpkg expects
# (gzip -n: no time stamp, so the same sources give the same package).
set(TORVELD_DEBIAN_DOC ${CMAKE_BINARY_DIR}/share/debian)
add_custom_command(
  OUTPUT ${TORVELD_DEBIAN_DOC}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TORVELD_DEBIAN_DOC}
  COMMAND ${TORVELD_GZIP} -n -9 -c ${CMAKE_SOURCE_DIR}/data/debian/changelog
          > ${TORVELD_DEBIAN_DOC}/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/data/debian/changelog)
add_custom_target(torveld-debian-doc ALL DEPENDS ${TORVELD_DEBIAN_DOC}/changelog.gz)
install(FILES ${TORVELD_DEBIAN_DOC}/changelog.gz data/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME torveld)
set(CPACK_PACKAGE_VENDOR "The Torveld developers")
set(CPACK_PACKAGE_CONTACT "Torveld developers <torveld@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "textured ray-casting viewer for 16 x 16 grid worlds")
# The long description, paragraphs apart by an empty line (CPack indents it
# and writes the empty line as Debian's " .").
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Torveld is a first-person viewer for small walled grid worlds, a textured
ray caster: a 16 x 16 map, a 256-colour palette and fourteen 64 x 64 wall
textures, shown on a 320 x 200 screen, one ray per column, one frame per
key press, exactly as a 1990s viewer of this kind showed them, in a
resizable window or headless for scripts (frames as PNG, walks as GIF).

The package holds the viewer, torveld-tool (make, check and convert
worlds), their manual pages, completions for bash, zsh and fish, a desktop
entry and the sample world.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link (libpng, giflib, zlib), as dpkg-shlibdeps
# finds them. libzip is opened at run time when a world zip is
# (world/zip_library.cpp), so shlibdeps cannot see it: it is named here, and
# required, since -C world.zip, check and unpack of a zip need it (every
# function the table takes is in libzip4 since 1.0, its symbols file says).
# SDL2 is opened only when a window is and libchafa only when the view is
# drawn on a terminal, so they are recommended rather than required
# (headless runs and the tool work without them).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libzip4 (>= 1.0)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsdl2-2.0-0, libchafa0")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Installed under DESTDIR with the prefix /usr, so that what is written at
# install time names the paths the package will have.
set(CPACK_SET_DESTDIR ON)
# No package without the tools that find its dependencies, and none that
# came out without a Depends line all the same.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package-check.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-depends.cmake)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
include(CPack)
