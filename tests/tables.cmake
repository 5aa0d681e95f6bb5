# The two tables the CTest tree is made from, read once: hosts/hosts.tsv (the
# Pds the tests run in) and tests/host/cases.tsv (the host cases and what each
# needs). Editing either reconfigures the build.
#
#   ZELKA_HOSTS          the rows' names, in table order
#   ZELKA_HOST_<NAME>_TARGET, _PD, _FLOAT, _FROM, _RUNNER   the row's columns
#   ZELKA_MACHINE_HOST   the row of this machine's Pd
#   ZELKA_CASES          the cases' names, in table order
#   ZELKA_CASE_<CASE>_PD, _FLOAT, _MULTICHANNEL, _WHERE        the row's columns
#   zelka_cases_in(PLACE OUT [HOST])   the cases that run in PLACE (build,
#                        hosts, sanitized, zig); with HOST only those whose
#                        needs that row's Pd meets
#   zelka_test(NAME LABELS TIMEOUT [REQUIRES FIXTURE...] [SETUP FIXTURE]
#              [LOCK RESOURCE...] COMMAND ...)   one CTest test with its
#                        labels, timeout, fixtures and resource locks
set(ZELKA_HOSTS_TSV ${PROJECT_SOURCE_DIR}/hosts/hosts.tsv)
set(ZELKA_CASES_TSV ${PROJECT_SOURCE_DIR}/tests/host/cases.tsv)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${ZELKA_HOSTS_TSV} ${ZELKA_CASES_TSV} ${PROJECT_SOURCE_DIR}/targets/targets.sh)

# The rows of FILE that are not comments, each as a list of its fields.
function(zelka_read_table file columns prefix)
  file(STRINGS ${file} lines REGEX "^[^#]")
  set(names "")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
    list(LENGTH fields n)
    list(LENGTH columns want)
    math(EXPR want "${want} + 1")
    if(NOT n EQUAL want)
      message(FATAL_ERROR "${file}: '${line}' has ${n} fields, not ${want}")
    endif()
    list(GET fields 0 name)
    list(APPEND names ${name})
    set(i 1)
    foreach(column IN LISTS columns)
      list(GET fields ${i} value)
      set(${prefix}_${name}_${column} ${value} PARENT_SCOPE)
      math(EXPR i "${i} + 1")
    endforeach()
  endforeach()
  set(${prefix}_NAMES ${names} PARENT_SCOPE)
endfunction()

zelka_read_table(${ZELKA_HOSTS_TSV} "TARGET;PD;FLOAT;FROM;SUITE;PACKAGE;RUNNER" ZELKA_HOST)
set(ZELKA_HOSTS ${ZELKA_HOST_NAMES})
set(ZELKA_MACHINE_HOST "")
foreach(host ${ZELKA_HOSTS})
  if(ZELKA_HOST_${host}_FROM STREQUAL "machine" AND ZELKA_HOST_${host}_RUNNER STREQUAL "machine"
     AND NOT ZELKA_MACHINE_HOST)
    set(ZELKA_MACHINE_HOST ${host})
  endif()
endforeach()
if(NOT ZELKA_MACHINE_HOST)
  message(FATAL_ERROR "${ZELKA_HOSTS_TSV} has no row of this machine's Pd run as it is (from and run: machine)")
endif()

zelka_read_table(${ZELKA_CASES_TSV} "PD;FLOAT;MULTICHANNEL;WHERE" ZELKA_CASE)
set(ZELKA_CASES ${ZELKA_CASE_NAMES})

function(zelka_cases_in place out)
  set(host ${ARGN})
  set(result "")
  foreach(case ${ZELKA_CASES})
    string(REPLACE "," ";" in "${ZELKA_CASE_${case}_WHERE}")
    if(NOT "${place}" IN_LIST in)
      continue()
    endif()
    if(host)
      set(pd ${ZELKA_HOST_${host}_PD})
      set(float ${ZELKA_HOST_${host}_FLOAT})
      if(NOT ZELKA_CASE_${case}_PD STREQUAL "-" AND pd VERSION_LESS ZELKA_CASE_${case}_PD)
        continue()
      endif()
      if(NOT ZELKA_CASE_${case}_FLOAT STREQUAL "any" AND NOT float EQUAL ZELKA_CASE_${case}_FLOAT)
        continue()
      endif()
      # Multichannel signals came with Pd 0.54.
      if(ZELKA_CASE_${case}_MULTICHANNEL STREQUAL "yes" AND pd VERSION_LESS 0.54)
        continue()
      endif()
    endif()
    list(APPEND result ${case})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(zelka_test name labels timeout)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "SETUP" "REQUIRES;LOCK;COMMAND")
  add_test(NAME ${name} COMMAND ${arg_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${timeout})
  if(arg_REQUIRES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${arg_REQUIRES}")
  endif()
  if(arg_SETUP)
    set_tests_properties(${name} PROPERTIES FIXTURES_SETUP ${arg_SETUP})
  endif()
  if(arg_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${arg_LOCK}")
  endif()
endfunction()
