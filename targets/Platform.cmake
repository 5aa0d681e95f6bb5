# Facts of the platform a build targets, in one place: the file name Pd looks
# for, the deken architecture the package is named after, and how programs
# and plug-ins link there. Included by the top-level CMakeLists.txt.
#
#   ZELKA_PD_FLOATSIZE   (cache) 32 or 64: the size in bits of t_float and
#                        t_sample in the Pd the plug-in is built for
#   ZELKA_PLUGIN_SUFFIX  extension of the plug-in file that Pd loads
#   ZELKA_DEKEN_ARCH     the platform part of the deken package name
#   ZELKA_CODE_CHECK     where set, a script (under tests/) that the plug-in
#                        must pass to be packaged: what the platform's
#                        oldest CPU runs
#
# Pd with 32-bit floats: on Linux Pd tries .l_<arch> and then .pd_linux;
# x86-64 keeps .pd_linux, which every Pd version loads, and the ARM builds use
# their own extension so that several can share one folder. Windows Pd tries
# .m_<arch> and then .dll.
# Pd with 64-bit floats (Pd 0.54 on) tries only the names of its deken
# platform, .<os>-<cpu>-64.so and .<os>-<cpu>-0.so (s_loader.c), so those
# builds are named .linux-amd64-64.so, .linux-arm64-64.so.
# Pd on macOS (0.51 to 0.53) tries .d_fat, then .d_<arch>, then .pd_darwin;
# from 0.54 on .d_<arch> first. Each macOS slice is built on its own as
# .d_arm64 or .d_amd64, and the two are merged into the package's .d_fat
# (targets/universal.sh), whose deken name carries both.
set(ZELKA_PD_FLOATSIZE 32 CACHE STRING "Size of Pd's floats in bits (32, or 64 for Pd built with PD_FLOATSIZE=64)")
set_property(CACHE ZELKA_PD_FLOATSIZE PROPERTY STRINGS 32 64)
if(NOT ZELKA_PD_FLOATSIZE MATCHES "^(32|64)$")
  message(FATAL_ERROR "ZELKA_PD_FLOATSIZE is 32 or 64, not '${ZELKA_PD_FLOATSIZE}'")
endif()
if(WIN32)
  if(ZELKA_PD_FLOATSIZE EQUAL 64)
    message(FATAL_ERROR "zelka~ for Pd with 64-bit floats is built for Linux only")
  endif()
  set(ZELKA_PLUGIN_SUFFIX .dll)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(ZELKA_DEKEN_ARCH Windows-amd64-32)
  else()
    set(ZELKA_DEKEN_ARCH Windows-i386-32)
  endif()
  # One self-contained file: the C++ runtime, libgcc and winpthreads are
  # linked in, so the plug-in needs only pd.dll and Windows' own DLLs.
  add_link_options(-static -static-libgcc -static-libstdc++)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(ZELKA_PLUGIN_SUFFIX .pd_linux)
    set(ZELKA_DEKEN_ARCH Linux-amd64-32)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(ZELKA_PLUGIN_SUFFIX .l_arm64)
    set(ZELKA_DEKEN_ARCH Linux-arm64-32)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(armv6|armv6l|arm)$")
    # One 32-bit ARM package, ARMv6 code for the ARM1176 (Pi 1, Zero): deken
    # offers armv6 to the Pds that announce armv6 and to those that
    # announce armv7.
    set(ZELKA_PLUGIN_SUFFIX .l_arm)
    set(ZELKA_DEKEN_ARCH Linux-armv6-32)
    set(ZELKA_CODE_CHECK tests/armv6_code.sh)
  elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "powerpc")
    # Only the two relocatable objects are built for it.
  else()
    set(ZELKA_PLUGIN_SUFFIX .pd_linux)
    set(ZELKA_DEKEN_ARCH Linux-${CMAKE_SYSTEM_PROCESSOR}-32)
  endif()
  if(ZELKA_PD_FLOATSIZE EQUAL 64 AND ZELKA_DEKEN_ARCH)
    string(REGEX REPLACE "-32$" "-64" ZELKA_DEKEN_ARCH ${ZELKA_DEKEN_ARCH})
    string(TOLOWER ".${ZELKA_DEKEN_ARCH}.so" ZELKA_PLUGIN_SUFFIX)
  endif()
  # One Linux plug-in for every distribution of the last years: no glibc
  # symbol newer than 2.28 (targets/glibc_baseline.h says how). Zig's own
  # glibc stubs already stop at the version its target names.
  if(NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "powerpc" AND NOT DEFINED ZELKA_ZIG_TARGET)
    add_compile_options(-include ${CMAKE_CURRENT_LIST_DIR}/glibc_baseline.h)
  endif()
elseif(APPLE)
  if(ZELKA_PD_FLOATSIZE EQUAL 64)
    message(FATAL_ERROR "zelka~ for Pd with 64-bit floats is built for Linux only")
  endif()
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(arm64|aarch64)$")
    set(ZELKA_PLUGIN_SUFFIX .d_arm64)
    set(ZELKA_DEKEN_ARCH Darwin-arm64-32)
  else()
    set(ZELKA_PLUGIN_SUFFIX .d_amd64)
    set(ZELKA_DEKEN_ARCH Darwin-amd64-32)
  endif()
  # clang on Darwin takes the maths functions for pure (no errno), which
  # lets the optimiser move and vectorise the noise source's log and exp
  # calls differently from Linux. The same assumption as on Linux keeps the
  # engine's code the same on both (tests/suites/macos.sh compares it);
  # the calls themselves go to the same libm functions either way.
  add_compile_options(-fmath-errno)
  include(${CMAKE_CURRENT_LIST_DIR}/macos-link.cmake)
else()
  message(FATAL_ERROR "zelka~ builds for Linux, Windows and macOS; ${CMAKE_SYSTEM_NAME} is not supported")
endif()
