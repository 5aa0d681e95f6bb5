# How this project builds a flext external for Pd: flext 0.6 compiled in from
# its sources (FLEXT_INLINE, single-threaded, no libflext-pd.so), loaded by Pd
# as NAME${ZELKA_PLUGIN_SUFFIX} from ${CMAKE_BINARY_DIR}/pd. Included by
# external/ for zelka~ and by tests/host/ for the probe externals. Pd's and
# flext's headers are the same on every architecture, so a cross build takes
# them from this machine's packages too.
find_path(PD_INCLUDE_DIR m_pd.h PATH_SUFFIXES pd NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_path(FLEXT_INCLUDE_DIR flext.h PATH_SUFFIXES flext NO_CMAKE_FIND_ROOT_PATH REQUIRED)

function(flext_compile_options target)
  # USE_BLOCKING_CAS2: flext's lock-free containers otherwise swap a pointer
  # and a tag with one double-width atomic that needs an 8-byte aligned pair
  # (ldrexd on ARMv7), while the pair is only 4-byte aligned there: Pd dies of
  # SIGBUS when the plug-in loads. Nothing here runs threads, so the plain
  # compare-and-swap that the switch selects costs nothing that matters; it
  # is set for every target so that all builds run the same flext.
  # flext announces that choice with a #warning, which says nothing new here.
  # FLEXT_NOATTREDIT: these objects have no attributes to edit, and flext's
  # editor sends its Tcl script to the GUI at class set-up; a Pd without a GUI
  # (-nogui, -batch) from 0.55 on prints that script to the console instead.
  target_compile_definitions(${target} PRIVATE PD FLEXT_INLINE USE_BLOCKING_CAS2 FLEXT_NOATTREDIT)
  # Pd with 64-bit floats: t_float and t_sample are double in Pd's headers,
  # and so in flext's signal and message interfaces.
  if(ZELKA_PD_FLOATSIZE EQUAL 64)
    target_compile_definitions(${target} PRIVATE PD_FLOATSIZE=64)
  endif()
  target_compile_options(${target} PRIVATE -Wno-cpp)
  # flext's and Pd's headers are not ours to keep warning-free.
  target_include_directories(${target} SYSTEM PRIVATE ${FLEXT_INCLUDE_DIR} ${PD_INCLUDE_DIR})
  if(WIN32)
    target_link_libraries(${target} PRIVATE pd_import)
  endif()
endfunction()

# Windows plug-ins link against pd.exe's companion pd.dll through an import
# library made from the list of what Pd provides to them.
if(WIN32 AND NOT TARGET pd_import)
  set(pd_import_lib ${CMAKE_BINARY_DIR}/pd-import/libpd.dll.a)
  set(pd_def ${PROJECT_SOURCE_DIR}/targets/pd.def)
  add_custom_command(OUTPUT ${pd_import_lib}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/pd-import
    COMMAND ${CMAKE_DLLTOOL} -d ${pd_def} -D pd.dll -l ${pd_import_lib}
    DEPENDS ${pd_def}
    COMMENT "Import library of pd.dll"
    VERBATIM)
  add_custom_target(pd_import_lib DEPENDS ${pd_import_lib})
  add_library(pd_import INTERFACE)
  target_link_libraries(pd_import INTERFACE ${pd_import_lib})
  add_dependencies(pd_import pd_import_lib)
endif()

# A Pd plug-in NAME${ZELKA_PLUGIN_SUFFIX}, written to DIR (default
# ${CMAKE_BINARY_DIR}/pd, where the project's own plug-in lives). MAP, when
# given, is the linker version script that decides its exports; on Windows a
# .def file with the same exports is made from it and from the symbols of the
# static library EXPORTS_FROM.
function(pd_plugin target name)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "MAP;DIR;EXPORTS_FROM" "")
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_BINARY_DIR}/pd)
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME "${name}" SUFFIX "${ZELKA_PLUGIN_SUFFIX}"
    LIBRARY_OUTPUT_DIRECTORY ${ARG_DIR} RUNTIME_OUTPUT_DIRECTORY ${ARG_DIR})
  if(ARG_MAP AND WIN32)
    set(def ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
    add_custom_command(OUTPUT ${def}
      COMMAND ${CMAKE_COMMAND} -DMAP=${ARG_MAP} -DNM=${CMAKE_NM}
              -DARCHIVE=$<TARGET_FILE:${ARG_EXPORTS_FROM}> -DOUT=${def}
              -P ${PROJECT_SOURCE_DIR}/targets/def_from_map.cmake
      DEPENDS ${ARG_MAP} ${ARG_EXPORTS_FROM} ${PROJECT_SOURCE_DIR}/targets/def_from_map.cmake
      COMMENT "Exports of ${name}${ZELKA_PLUGIN_SUFFIX} from ${ARG_MAP}"
      VERBATIM)
    target_sources(${target} PRIVATE ${def})
  elseif(ARG_MAP AND APPLE)
    # The map made into the linker's exported symbols list, as for Windows.
    set(list ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports)
    add_custom_command(OUTPUT ${list}
      COMMAND ${CMAKE_COMMAND} -DMAP=${ARG_MAP} -DNM=${CMAKE_NM} -DFORMAT=macho
              -DARCHIVE=$<TARGET_FILE:${ARG_EXPORTS_FROM}> -DOUT=${list}
              -P ${PROJECT_SOURCE_DIR}/targets/def_from_map.cmake
      DEPENDS ${ARG_MAP} ${ARG_EXPORTS_FROM} ${PROJECT_SOURCE_DIR}/targets/def_from_map.cmake
      COMMENT "Exports of ${name}${ZELKA_PLUGIN_SUFFIX} from ${ARG_MAP}"
      VERBATIM)
    add_custom_target(${target}_exports DEPENDS ${list})
    add_dependencies(${target} ${target}_exports)
    target_link_options(${target} PRIVATE -exported_symbols_list ${list})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${list})
  elseif(ARG_MAP)
    target_link_options(${target} PRIVATE -Wl,--version-script=${ARG_MAP})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ARG_MAP})
  endif()
  if(APPLE)
    add_custom_command(TARGET ${target} POST_BUILD COMMAND ${ZELKA_MACOS_FIX} $<TARGET_FILE:${target}> VERBATIM)
  endif()
endfunction()
