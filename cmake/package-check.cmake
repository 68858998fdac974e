# Read by cpack before it makes the Debian package: the package's Depends
# line comes from dpkg-shlibdeps (Debian: dpkg-dev), which needs `file`;
# without them CPack would make a package that installs without the
# libraries the programs need. scripts/make-package.sh installs both.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(TORVELD_FILE_PROGRAM file)
  find_program(TORVELD_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT TORVELD_FILE_PROGRAM OR NOT TORVELD_DPKG_SHLIBDEPS)
    message(FATAL_ERROR
      "the Debian package needs `file` and `dpkg-shlibdeps` to find the libraries it depends on "
      "(Debian packages: file, dpkg-dev); scripts/make-package.sh installs them and makes it")
  endif()
endif()
