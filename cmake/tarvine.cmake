# Helpers shared by every folder: one static library per core module, one
# GoogleTest program per test folder, one benchmark program per bench file.

function(tarvine_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  # g++ 12 at -O3 (the release builds) reports overlaps inside std::string
  # concatenation that cannot happen (GCC bug 105329).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-Wno-restrict>)
  endif()
endfunction()

# tarvine_library(name SOURCES ... DEPS ...)
function(tarvine_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  tarvine_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY TARVINE_CORE_MODULES ${name})
endfunction()

# tarvine_test(name SOURCES ... DEPS ... [PROPERTIES ...])
function(tarvine_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PROPERTIES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main)
  tarvine_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "TARVINE_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data" ${A_PROPERTIES})
endfunction()

# tarvine_bench(name SOURCES ... DEPS ...)
function(tarvine_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
  tarvine_warnings(${name})
endfunction()

# Adds every child folder of `dir` that has a CMakeLists.txt, in name order.
function(tarvine_add_children dir)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${dir} ${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${dir}/${child} AND EXISTS ${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()

# tarvine_embed_file(out_var NAME function FILE path DIR folder [GENERATED])
# Adds a generated C++ source whose function `function`() returns the bytes of
# `path` and appends it to `out_var`. GENERATED: the file is made by a rule of
# this folder (a missing plain file is embedded empty).
function(tarvine_embed_file out_var)
  cmake_parse_arguments(A "GENERATED" "NAME;FILE;DIR" "" ${ARGN})
  set(script ${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake)
  set(out ${A_DIR}/${A_NAME}.cpp)
  set(depends ${script})
  if(A_GENERATED OR EXISTS "${A_FILE}")
    list(APPEND depends ${A_FILE})
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${A_FILE} -DOUT=${out} -DNAME=${A_NAME} -P ${script}
    DEPENDS ${depends}
    COMMENT "Embedding ${A_NAME}"
    VERBATIM)
  set(${out_var} ${${out_var}} ${out} PARENT_SCOPE)
endfunction()
