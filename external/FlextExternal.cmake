# How this project builds a flext external for Pd on Linux: flext 0.6 compiled
# in from its sources (FLEXT_INLINE, single-threaded, no libflext-pd.so),
# loaded by Pd as NAME.pd_linux from ${CMAKE_BINARY_DIR}/pd. Included by
# external/ for zelka~ and by tests/host/ for the probe externals.
find_path(PD_INCLUDE_DIR m_pd.h PATH_SUFFIXES pd REQUIRED)
find_path(FLEXT_INCLUDE_DIR flext.h PATH_SUFFIXES flext REQUIRED)

function(flext_compile_options target)
  target_compile_definitions(${target} PRIVATE PD FLEXT_INLINE)
  # flext's and Pd's headers are not ours to keep warning-free.
  target_include_directories(${target} SYSTEM PRIVATE ${FLEXT_INCLUDE_DIR} ${PD_INCLUDE_DIR})
endfunction()

# A Pd plug-in NAME.pd_linux, written to DIR (default ${CMAKE_BINARY_DIR}/pd,
# where the project's own plug-in lives); MAP, when given, is the linker
# version script that decides its exports.
function(pd_plugin target name)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "MAP;DIR" "")
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_BINARY_DIR}/pd)
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME "${name}" SUFFIX ".pd_linux"
    LIBRARY_OUTPUT_DIRECTORY ${ARG_DIR})
  if(ARG_MAP)
    target_link_options(${target} PRIVATE -Wl,--version-script=${ARG_MAP})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ARG_MAP})
  endif()
endfunction()
