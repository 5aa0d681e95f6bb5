# A cross build with one of Debian's gcc cross toolchains for Linux, shared by
# the toolchain files: they set ZELKA_CROSS_TRIPLE (the GNU triplet, also the
# folder of its libraries under /usr), ZELKA_CROSS_QEMU (the qemu-user program
# that runs what it builds) and CMAKE_SYSTEM_PROCESSOR, then include this.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${ZELKA_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZELKA_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${ZELKA_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest and add_custom_command run the cross-built programs through this.
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZELKA_CROSS_QEMU} -L /usr/${ZELKA_CROSS_TRIPLE})
