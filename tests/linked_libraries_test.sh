#!/usr/bin/env bash
# The libraries only some runs need are opened at run time, never linked:
# no program names SDL2, libchafa or libzip (nor what libzip brings: libbz2,
# liblzma, libzstd, libcrypto) among the libraries the loader maps at every
# start. A target that links one of them again fails here, naming it.
#
#   linked_libraries_test.sh PROGRAM...
set -euo pipefail
status=0
for program in "$@"; do
  needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  if [ -z "$needed" ]; then
    echo "error: $program: readelf lists no libraries at all" >&2
    status=1
    continue
  fi
  while read -r library; do
    case $library in
      libSDL2* | libchafa* | libglib* | libzip* | libbz2* | liblzma* | libzstd* | libcrypto* | libssl*)
        echo "error: $program links $library, which it should open at run time (process/shared_library.h)" >&2
        status=1
        ;;
    esac
  done <<<"$needed"
  echo "$program: $(tr '\n' ' ' <<<"$needed")"
done
exit "$status"
