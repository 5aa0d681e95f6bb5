# Fails when a C++ source of the project differs from what clang-format
# makes of it (.clang-format at the top). Every C++ source: .cpp, .h and the
# included .inc (the generated tables among them, which the generator marks
# as not to be formatted).
set(sources)
foreach(dir engine noise external tools tests bench fuzz ppc targets)
  file(GLOB_RECURSE found ${ROOT}/${dir}/*.cpp ${ROOT}/${dir}/*.h ${ROOT}/${dir}/*.inc)
  list(APPEND sources ${found})
endforeach()
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${sources}
  RESULT_VARIABLE rc ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "not formatted (clang-format -i on these files):\n${out}")
endif()
