# How a macOS plug-in is linked: by Debian's ld64.lld, since zig's own Mach-O
# linker has no way to limit what a file exports, with the C++ runtime that
# zig built for the target (libc++, libc++abi, compiler-rt) linked in and
# libSystem from zig's link stubs. Pd's functions are left undefined, to be
# looked up in the running Pd, as Pd plug-ins on macOS are built.
# Included by Platform.cmake for a zig-macos-*.cmake build.
#
#   ZELKA_MACOS_FIX   the command that a plug-in's link runs on it afterwards
#                     (targets/macho.py fix-header)
set(zelka_llvm_bins)
file(GLOB zelka_llvm_bins /usr/lib/llvm-*/bin)
find_program(ZELKA_LD64 NAMES ld64.lld HINTS ${zelka_llvm_bins} REQUIRED)
find_program(ZELKA_PYTHON NAMES python3 REQUIRED)
find_program(ZELKA_LLVM_NM NAMES llvm-nm HINTS ${zelka_llvm_bins} REQUIRED)
set(CMAKE_NM ${ZELKA_LLVM_NM})

# Where zig keeps the runtime it built for this target: the link line of a
# small library that zig links itself names them.
set(zelka_probe ${CMAKE_BINARY_DIR}/macos-runtime)
file(WRITE ${zelka_probe}/probe.cpp "#include <string>\nstd::string probe(int n) { return std::string(n, 'x'); }\n")
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -O2 -shared probe.cpp -o probe.dylib -v
  WORKING_DIRECTORY ${zelka_probe} RESULT_VARIABLE zelka_rc OUTPUT_QUIET ERROR_VARIABLE zelka_log)
string(REGEX MATCH "(^|\n)zig ld [^\n]*" zelka_link_line "${zelka_log}")
if(NOT zelka_rc EQUAL 0 OR NOT zelka_link_line)
  message(FATAL_ERROR "zig did not link ${zelka_probe}/probe.dylib:\n${zelka_log}")
endif()
set(ZELKA_MACOS_RUNTIME)
foreach(zelka_lib "libc\\+\\+" "libc\\+\\+abi" "libcompiler_rt")
  string(REGEX MATCH " ([^ ]*/${zelka_lib}\\.a)" zelka_found "${zelka_link_line}")
  if(NOT zelka_found)
    message(FATAL_ERROR "no ${zelka_lib}.a on zig's link line:${zelka_link_line}")
  endif()
  list(APPEND ZELKA_MACOS_RUNTIME ${CMAKE_MATCH_1})
endforeach()
list(JOIN ZELKA_MACOS_RUNTIME " " zelka_runtime)

# libSystem of the oldest macOS the build is for; newer ones keep its symbols.
string(REGEX MATCH "^[0-9]+" zelka_min_major ${ZELKA_MACOS_MIN})
get_filename_component(zelka_zig_dir ${ZELKA_ZIG} DIRECTORY)
set(zelka_sysroot ${CMAKE_BINARY_DIR}/macos-sysroot)
file(MAKE_DIRECTORY ${zelka_sysroot}/usr/lib)
file(COPY_FILE ${zelka_zig_dir}/lib/libc/darwin/libSystem.${zelka_min_major}.tbd ${zelka_sysroot}/usr/lib/libSystem.tbd
     ONLY_IF_DIFFERENT)

set(CMAKE_CXX_CREATE_SHARED_MODULE
  "${ZELKA_LD64} -arch ${CMAKE_SYSTEM_PROCESSOR} -platform_version macos ${ZELKA_MACOS_MIN} ${ZELKA_MACOS_MIN} -bundle -undefined dynamic_lookup -dead_strip -S -syslibroot ${zelka_sysroot} <LINK_FLAGS> -o <TARGET> <OBJECTS> <LINK_LIBRARIES> ${zelka_runtime} -lSystem")
# -S leaves out the debug map, which would name every object file of the
# build by its path on this machine. The linker is called directly, so its
# options go without -Wl,.
set(CMAKE_CXX_LINK_LIBRARY_USING_WHOLE_ARCHIVE "-force_load <LIB_ITEM>")
set(CMAKE_CXX_LINK_LIBRARY_USING_WHOLE_ARCHIVE_SUPPORTED TRUE)

set(ZELKA_MACOS_FIX ${ZELKA_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/macho.py fix-header)
