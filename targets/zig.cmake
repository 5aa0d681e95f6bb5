# A cross build with Zig 0.11's clang (zig c++: clang 16 with libc++), shared
# by the zig-*.cmake toolchain files: they set ZELKA_ZIG_TARGET (Zig's target
# triple, with the minimum OS version where there is one), optionally
# ZELKA_ZIG_CPU (the processor to build for, -mcpu),
# CMAKE_SYSTEM_NAME and CMAKE_SYSTEM_PROCESSOR, then include this. Zig comes
# from targets/zig-install.sh (run by universal.sh and the macOS checks) and keeps
# what it builds for a target (libc++, the C library's stubs) in
# build/tools/zig-cache, shared by every build folder.
get_filename_component(zelka_tools ${CMAKE_CURRENT_LIST_DIR}/../build/tools ABSOLUTE)
set(ZELKA_ZIG ${zelka_tools}/zig-0.11.0/zig)
if(NOT EXISTS ${ZELKA_ZIG})
  message(FATAL_ERROR "${ZELKA_ZIG} is missing: run targets/zig-install.sh")
endif()

# CMake takes a compiler as one program without arguments, so each tool is a
# small script that calls zig with the target.
set(zelka_zig_bin ${zelka_tools}/zig-bin/${ZELKA_ZIG_TARGET}${ZELKA_ZIG_CPU})
foreach(tool c++ ar ranlib)
  set(command ${tool})
  if(tool STREQUAL "c++")
    set(command "c++ -target ${ZELKA_ZIG_TARGET}")
    if(ZELKA_ZIG_CPU)
      string(APPEND command " -mcpu=${ZELKA_ZIG_CPU}")
    endif()
  endif()
  file(CONFIGURE OUTPUT ${zelka_zig_bin}/${tool} @ONLY CONTENT
"#!/bin/sh
# Made by targets/zig.cmake: zig ${command}.
export ZIG_GLOBAL_CACHE_DIR=\"\${ZIG_GLOBAL_CACHE_DIR:-${zelka_tools}/zig-cache}\"
export ZIG_LOCAL_CACHE_DIR=\"\${ZIG_LOCAL_CACHE_DIR:-${zelka_tools}/zig-cache}\"
exec \"${ZELKA_ZIG}\" ${command} \"$@\"
")
  file(CHMOD ${zelka_zig_bin}/${tool} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()

set(CMAKE_CXX_COMPILER ${zelka_zig_bin}/c++)
set(CMAKE_AR ${zelka_zig_bin}/ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${zelka_zig_bin}/ranlib CACHE FILEPATH "")

# Only libraries are checked at configure time: a program for another system
# may not link without the rules the project sets later (macOS) and cannot
# run here.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# zig's driver takes --whole-archive after -Wl, but neither the -Xlinker
# form nor the --push-state around it that CMake uses on Linux.
set(CMAKE_CXX_LINK_LIBRARY_USING_WHOLE_ARCHIVE "-Wl,--whole-archive" "<LINK_ITEM>" "-Wl,--no-whole-archive")
set(CMAKE_CXX_LINK_LIBRARY_USING_WHOLE_ARCHIVE_SUPPORTED TRUE)
