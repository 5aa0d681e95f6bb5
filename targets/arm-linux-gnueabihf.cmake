# Linux armv7 hard float (Debian/Ubuntu armhf) with Debian's
# arm-linux-gnueabihf cross toolchain; programs run under qemu-arm.
#
#   cmake -S . -B build/armv7 -DCMAKE_TOOLCHAIN_FILE=targets/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_PROCESSOR armv7)
set(ZELKA_CROSS_TRIPLE arm-linux-gnueabihf)
set(ZELKA_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
