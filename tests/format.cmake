# Fails when a C++ source of the project differs from what clang-format
# makes of it (.clang-format at the top).
file(GLOB_RECURSE sources
  ${ROOT}/engine/*.cpp ${ROOT}/engine/*.h ${ROOT}/noise/*.cpp ${ROOT}/noise/*.h
  ${ROOT}/external/*.cpp ${ROOT}/tools/*.cpp ${ROOT}/tests/*.cpp ${ROOT}/tests/*.h
  ${ROOT}/bench/*.cpp ${ROOT}/bench/*.h ${ROOT}/fuzz/*.cpp ${ROOT}/fuzz/*.h ${ROOT}/ppc/*.cpp)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${sources}
  RESULT_VARIABLE rc ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "not formatted (clang-format -i on these files):\n${out}")
endif()
