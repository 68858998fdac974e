# Cross-build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu.
# The target's libraries are Debian's own arm64 packages installed beside the
# host's (multiarch: /usr/lib/aarch64-linux-gnu, headers under /usr/include);
# scripts/ci/arm64.sh installs them. Built programs run under qemu-aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries and headers come from the target's multiarch directories, never
# the host's.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu /usr/include/x86_64-linux-gnu)

# The arm64 packages' C library and loader are under /, so the emulator needs
# no prefix. CTest and custom commands run target programs through it.
find_program(TORVELD_QEMU_AARCH64 qemu-aarch64)
if(TORVELD_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TORVELD_QEMU_AARCH64})
endif()

# pkg-config (libzip's headers) reads the target's .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
