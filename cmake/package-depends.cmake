# Run by cpack after it has made the packages: a Debian package without a
# Depends line would install and then fail for want of its libraries, so it
# is removed and the run fails.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.deb$")
    execute_process(COMMAND dpkg-deb --field ${package} Depends
                    OUTPUT_VARIABLE depends OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed OR depends STREQUAL "")
      file(REMOVE ${package})
      message(FATAL_ERROR "${package}: no Depends line: the package would not bring the libraries "
                          "it needs, so it is not made")
    endif()
    message(STATUS "Depends: ${depends}")
  endif()
endforeach()
