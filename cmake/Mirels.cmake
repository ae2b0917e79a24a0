# mirels_layer(NAME <target> DIRS <dirs...> DEPS <targets...>)
# A layer is every .cpp in its folders; an empty layer is an interface target,
# so layers can be filled in without touching the build files of others.
function(mirels_layer)
  cmake_parse_arguments(L "" "NAME" "DIRS;DEPS" ${ARGN})
  set(sources)
  foreach(d IN LISTS L_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${d}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(sources)
    add_library(${L_NAME} STATIC ${sources})
    target_link_libraries(${L_NAME} PUBLIC ${L_DEPS})
  else()
    add_library(${L_NAME} INTERFACE)
    target_link_libraries(${L_NAME} INTERFACE ${L_DEPS})
  endif()
endfunction()

option(MIRELS_UNITY_TESTS "Compile each test program's files a few to a unit" ON)

# mirels_test_program(<program> [ENVIRONMENT <var=value>...] [COST <n>] [PCH <header>...])
# Builds a test program as test code is built, and makes it one ctest entry
# that runs it whole, its tests shuffled (scripts/run-test-program.sh): the
# pass needs every test run to pass or skip. Test code is compiled with light
# optimisation and line tables only, over a precompiled header of GoogleTest
# and the standard library: it is most of what a build compiles, and how fast
# it runs matters little. The code under test keeps the build's own flags.
# COST orders the programs for ctest: the longest start first. PCH adds the
# heavy headers that most of a program's files include to its precompiled one.
function(mirels_test_program target)
  cmake_parse_arguments(P "" "COST" "ENVIRONMENT;PCH" ${ARGN})
  if(MIRELS_SANITIZE OR MIRELS_WITH_FUZZ)
    # Under the sanitizers, test code unoptimised and without the fuzzers'
    # coverage instrumentation (of no use outside a fuzz target); it keeps the
    # sanitizers' own checks.
    target_compile_options(${target} PRIVATE -O0)
    if(MIRELS_WITH_FUZZ)
      target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
    endif()
  else()
    target_compile_options(${target} PRIVATE "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O1;-g1>")
  endif()
  # Its files compiled together, a few to a unit, over one precompiled header:
  # the heavy headers and the templates they instantiate are compiled once per
  # unit instead of once per file. A file whose own helpers clash with a
  # neighbour's is compiled on its own (SKIP_UNITY_BUILD_INCLUSION).
  # MIRELS_UNITY_TESTS=OFF compiles every file apart, for quick edits of one.
  if(MIRELS_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # (GCC takes the included test files for headers and warns of their
    # fixtures in anonymous namespaces; each unit is one file in truth.)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <algorithm> <chrono> <cstdint> <cstdlib>
                            <filesystem> <fstream> <functional> <map> <memory> <sstream> <string> <thread> <vector>
                            ${P_PCH})
  set(launcher)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(launcher --launcher ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  add_test(NAME ${target}
           COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/run-test-program.sh ${launcher} $<TARGET_FILE:${target}>)
  set_tests_properties(${target} PROPERTIES
                       ENVIRONMENT "MIRELS_SOURCE_DIR=${CMAKE_SOURCE_DIR};${P_ENVIRONMENT}" TIMEOUT 1200)
  if(P_COST)
    set_tests_properties(${target} PROPERTIES COST ${P_COST})
  endif()
endfunction()

# mirels_tests(NAME <program> DIRS <dirs...> DEPS <targets...> [COST <n>] [PCH <header>...])
# One test program per layer, every .cpp of its folders.
function(mirels_tests)
  cmake_parse_arguments(T "" "NAME;COST" "DIRS;DEPS;PCH" ${ARGN})
  set(sources)
  foreach(d IN LISTS T_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${d}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()
  endif()
  # A layer left out of this build (see the top CMakeLists.txt) leaves its
  # tests out too.
  foreach(dep IN LISTS T_DEPS)
    if(dep MATCHES "^mirels_" AND NOT TARGET ${dep})
      message(STATUS "${T_NAME}: left out (${dep} is not built here)")
      return()
    endif()
  endforeach()
  add_executable(${T_NAME} ${sources})
  target_link_libraries(${T_NAME} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(extra)
  if(T_COST)
    list(APPEND extra COST ${T_COST})
  endif()
  if(T_PCH)
    list(APPEND extra PCH ${T_PCH})
  endif()
  mirels_test_program(${T_NAME} ${extra})
endfunction()

# mirels_fuzz(NAME <target> SOURCES <files...> DEPS <targets...> [SEEDS <dir>])
# A libFuzzer target, built only with MIRELS_WITH_FUZZ (clang). Every target
# is listed in <build>/fuzz-targets.txt (name, program, seed folder) so that
# scripts/fuzz.sh runs each one without knowing them by name.
function(mirels_fuzz)
  cmake_parse_arguments(F "" "NAME;SEEDS" "SOURCES;DEPS" ${ARGN})
  if(NOT MIRELS_WITH_FUZZ)
    return()
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_DEPS})
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  if(NOT TARGET mirels_fuzz_all)
    add_custom_target(mirels_fuzz_all)
  endif()
  add_dependencies(mirels_fuzz_all ${F_NAME})
  set_property(GLOBAL APPEND PROPERTY MIRELS_FUZZ_LINES
               "${F_NAME}\t${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}\t${F_SEEDS}")
endfunction()

# Writes <build>/fuzz-targets.txt from the targets declared above.
function(mirels_write_fuzz_list)
  get_property(lines GLOBAL PROPERTY MIRELS_FUZZ_LINES)
  list(JOIN lines "\n" text)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz-targets.txt "${text}\n")
endfunction()
