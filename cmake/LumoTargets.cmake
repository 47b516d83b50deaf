# Compiler settings shared by every Lumo target, and the helpers that declare libraries and tests.

set(CMAKE_C_FLAGS_INIT "")
set(CMAKE_CXX_FLAGS_INIT "")
if(NOT CMAKE_BUILD_TYPE)
  # Optimised, with the debug information crash backtraces need.
  set(CMAKE_BUILD_TYPE Lumo CACHE STRING "" FORCE)
endif()
# Line tables and function names in DWARF 4: Wine's debugger reads DWARF up to version 4 and then
# prints function, source file and line in a crash backtrace (with GCC's default DWARF 5 it printed
# bare addresses). Full information (-g) adds the locals' descriptions, which backtraces do not
# show, at about a quarter more compile time and three times the object size.
set(CMAKE_C_FLAGS_LUMO "-O2 -gdwarf-4 -g1")
set(CMAKE_CXX_FLAGS_LUMO "-O2 -gdwarf-4 -g1")

# Test programs are linked and run only where the tree's Wine loader starts (32-bit Wine needs the
# kernel's ia32 emulation). Elsewhere their sources are still compiled, so the tree's layout checks
# (static assertions, template instantiations included) and warnings stay, but unoptimised and
# without debug information (nothing runs them: that takes a third of the time), no test program
# is linked and GoogleTest's libraries are not built. Only checking their syntax (-fsyntax-only)
# would save a quarter more, but loses the warnings the compiler gives while generating code even
# unoptimised (a missing return, an uninitialised read, an unused static, a buffer overflow).
# Only the warnings that need the optimiser's analysis are left to the tree that runs the tests.
# In a test build, the same holds for the tree's product code: nothing of that tree runs here, so
# it compiles unoptimised too, without debug information and without the run-time checks below
# (about a quarter of its compile time and an eighth of its test sources'). The layout checks and
# warnings are the same; a tree built as shipped (LUMO_CHECKS=off) is always optimised.
set(LUMO_RUN_TESTS AUTO CACHE STRING "Link and run the test programs: AUTO (where Wine starts them), ON or OFF")
if(LUMO_RUN_TESTS STREQUAL "AUTO")
  execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --version
                  RESULT_VARIABLE lumo_wine_status OUTPUT_QUIET ERROR_QUIET)
  if(lumo_wine_status EQUAL 0)
    set(LUMO_LINK_TESTS ON)
  else()
    set(LUMO_LINK_TESTS OFF)
    message(STATUS "${CMAKE_CROSSCOMPILING_EMULATOR} does not start here: test programs are compiled, not linked")
  endif()
else()
  set(LUMO_LINK_TESTS ${LUMO_RUN_TESTS})
endif()

if(LUMO_TEST_BUILD AND NOT LUMO_LINK_TESTS)
  set(CMAKE_C_FLAGS_LUMO "-O0 -g0")
  set(CMAKE_CXX_FLAGS_LUMO "-O0 -g0")
endif()

set(LUMO_DEFINITIONS UNICODE _UNICODE NOMINMAX STRICT _WIN32_WINNT=0x0601 WINVER=0x0601 _WIN32_IE=0x0800)
set(LUMO_WARNINGS -Wall -Wextra)
set(LUMO_CHECKS "")
if(LUMO_TEST_BUILD AND LUMO_LINK_TESTS)
  set(LUMO_CHECKS -D_GLIBCXX_ASSERTIONS -fsanitize=undefined -fsanitize-undefined-trap-on-error)
endif()

# Precompiled headers: the heavy system headers (Windows, the standard library; GoogleTest for test
# programs) are compiled once per tree, and every target made through these helpers reuses them.
# They are force-included first into each source, so a source that needs a macro set before
# <windows.h> (WIN32_LEAN_AND_MEAN, INITGUID) sets it for its whole target, or marks itself with
# the SKIP_PRECOMPILE_HEADERS source property. GCC ignores a precompiled header built with other
# options (-Winvalid-pch says so) and reads the headers as text instead: slower, never wrong.
# The product code of the i686 tree compiles without them, so an include that a product source or
# header lacks, and that the precompiled headers would supply, still fails the build there. Test
# sources use them in both trees: they rely on the product headers' own include checks.
if(LUMO_32BIT)
  set(lumo_pch_default OFF)
else()
  set(lumo_pch_default ON)
endif()
option(LUMO_PRECOMPILED_HEADERS "Precompile the heavy system headers for the product code" ${lumo_pch_default})
option(LUMO_TEST_PRECOMPILED_HEADERS "Precompile the heavy system and test headers for the test sources" ON)
set(LUMO_PCH_HEADERS <winsock2.h> <windows.h> <algorithm> <atomic> <cstdint> <functional> <map>
    <memory> <mutex> <string> <unordered_map> <utility> <vector>)
set(LUMO_TEST_PCH_HEADERS ${LUMO_PCH_HEADERS} <gtest/gtest.h>)
if(LUMO_PRECOMPILED_HEADERS)
  list(APPEND LUMO_WARNINGS -Winvalid-pch)
endif()

function(lumo_compile_settings target)
  target_compile_definitions(${target} PRIVATE ${LUMO_DEFINITIONS})
  target_compile_options(${target} PRIVATE ${LUMO_WARNINGS} ${LUMO_CHECKS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# The two targets that own a tree's precompiled headers (the root CMakeLists.txt makes them once
# GoogleTest is known): lumo_pch for libraries and programs, lumo_test_pch for test sources (built
# with the test sources' own options, which a precompiled header must share).
function(lumo_make_precompiled_headers)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/lumo_pch.cpp CONTENT "// Carries the precompiled headers.\n")
  if(LUMO_PRECOMPILED_HEADERS)
    add_library(lumo_pch OBJECT ${CMAKE_BINARY_DIR}/lumo_pch.cpp)
    lumo_compile_settings(lumo_pch)
    target_precompile_headers(lumo_pch PRIVATE ${LUMO_PCH_HEADERS})
  endif()
  if(LUMO_TEST_PRECOMPILED_HEADERS)
    add_library(lumo_test_pch OBJECT ${CMAKE_BINARY_DIR}/lumo_pch.cpp)
    lumo_compile_settings(lumo_test_pch)
    target_compile_options(lumo_test_pch PRIVATE ${LUMO_TEST_OPTIMIZATION})
    target_link_libraries(lumo_test_pch PRIVATE lumo_gtest_headers)
    target_precompile_headers(lumo_test_pch PRIVATE ${LUMO_TEST_PCH_HEADERS})
  endif()
endfunction()

# libgcc, libstdc++ and winpthread go inside every binary: it runs on a bare Windows. An
# executable's threads reserve 1 MiB of stack unless started with another size, as Windows
# programs usually do (the linker's default is 2 MiB; Util/ThreadStack.h says why 1 MiB).
function(lumo_static_runtime target)
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "EXECUTABLE" OR kind STREQUAL "SHARED_LIBRARY" OR kind STREQUAL "MODULE_LIBRARY")
    target_link_options(${target} PRIVATE -static ${LUMO_CHECKS})
  endif()
  if(kind STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE -Wl,--stack,1048576)
  endif()
endfunction()

# Applies Lumo's definitions, warnings, checks, precompiled headers and static runtime to one target.
function(lumo_target_defaults target)
  lumo_compile_settings(${target})
  if(TARGET lumo_pch)
    target_precompile_headers(${target} REUSE_FROM lumo_pch)
  endif()
  lumo_static_runtime(${target})
endfunction()

# lumo_library(name SOURCES ... [LIBS ...] [TEST_CODE]): a static library of one subsystem; with
# TEST_CODE, helpers that test programs share (see lumo_test_library).
function(lumo_library name)
  cmake_parse_arguments(L "TEST_CODE" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  if(L_TEST_CODE)
    lumo_test_code_defaults(${name})
  else()
    lumo_target_defaults(${name})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PUBLIC ${LUMO_DEFINITIONS})
  if(L_LIBS)
    target_link_libraries(${name} PUBLIC ${L_LIBS})
  endif()
endfunction()

# Test code (the test sources, the test helpers, GoogleTest) is compiled unoptimised where it runs:
# the code under test keeps -O2, and the test code keeps the debug line tables. The tests spend
# their time in the code under test, in Wine and in waits, not in the test code, and -O1 cost a
# sixth more compile time per test source; the warnings that need the optimiser's analysis still
# come from the code under test. Where the tests only compile, see above.
if(LUMO_LINK_TESTS)
  set(LUMO_TEST_OPTIMIZATION -O0)
else()
  set(LUMO_TEST_OPTIMIZATION -O0 -g0)
endif()

# Lumo's settings for test code, with the test sources' precompiled headers (GoogleTest included).
function(lumo_test_code_defaults target)
  lumo_compile_settings(${target})
  target_compile_options(${target} PRIVATE ${LUMO_TEST_OPTIMIZATION})
  target_link_libraries(${target} PRIVATE lumo_gtest_headers)
  if(TARGET lumo_test_pch)
    target_precompile_headers(${target} REUSE_FROM lumo_test_pch)
  endif()
endfunction()

# lumo_test_library(name SOURCES ... [LIBS ...]): helpers that several test programs share (fakes,
# servers, child processes), compiled as test code.
function(lumo_test_library name)
  lumo_library(${name} TEST_CODE ${ARGN})
endfunction()

# A program's test sources (*_unittest.cpp) compile in batches of LUMO_TEST_UNITY_BATCH, one unit
# per batch, in both trees: each source is still compiled whole, with every warning, but the
# precompiled headers, the product headers and GoogleTest's templates are read and instantiated
# once per batch rather than once per source. Test helpers compile on their own. CMake fills the
# batches in the order of the program's sources, so they are the same in both trees and a name
# clash shows in both. A batch needs the names at file scope of its sources (anonymous namespaces
# included) to differ, and a source must not change meaning by what the sources before it in its
# batch declare (a using-directive at file scope reaches them, and so does a helper whose name a
# later source expects from a header); one that cannot share a unit is marked
# SKIP_UNITY_BUILD_INCLUSION beside its program, with the reason. A source that lacks an include
# which a source before it in its batch has still compiles (the precompiled headers hold only the
# common headers), until the batches shift; compiling each source on its own again to catch that
# would take back most of what batching saves, so 0, which does, is the check by hand.
set(LUMO_TEST_UNITY_BATCH 8 CACHE STRING "Test sources per compile unit (0: one unit each)")
function(lumo_unity_test_sources target sources)
  if(NOT LUMO_TEST_UNITY_BATCH)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${LUMO_TEST_UNITY_BATCH})
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "_unittest\\.cpp$")
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# The prepared Wine prefix (lumo.sh makes it) that each test program runs a copy of.
get_filename_component(lumo_default_wine_prefix ${CMAKE_BINARY_DIR}/../wineprefix ABSOLUTE)
set(LUMO_WINE_PREFIX ${lumo_default_wine_prefix} CACHE PATH "Prepared Wine prefix the tests run copies of")

# The 32-bit smoke stage. Where the kernel cannot run 32-bit programs, qemu-user runs the 32-bit
# Wine loader, partly: one thread and no child process, and a start costs about a minute of CPU
# (the emulated loader). The programs whose lumo_test names SMOKE32 tests are linked in such a
# tree (compiled as the tree compiles its tests) and run there through cmake/wine32-under-qemu.sh
# as the CTest entries <program>.smoke32 (label smoke32), each judged like every test program.
find_program(LUMO_QEMU_I386 qemu-i386)
if(LUMO_32BIT AND NOT LUMO_LINK_TESTS AND LUMO_QEMU_I386)
  set(lumo_smoke32_default ON)
else()
  set(lumo_smoke32_default OFF)
endif()
option(LUMO_SMOKE32 "Link and run the SMOKE32 tests under qemu-user where 32-bit programs cannot run" ${lumo_smoke32_default})
set(LUMO_SMOKE32_TIME_LIMIT 1500 CACHE STRING "Seconds one 32-bit smoke program may run under qemu-user")
# The smoke programs and what they load, as one target: lumo.sh starts the smoke tests once it is
# built, while the rest of the tree builds on.
if(LUMO_SMOKE32)
  add_custom_target(lumo_smoke32)
endif()

# lumo_test(name SOURCES ... [LIBS ...] [TIMEOUT s] [COST s] [PARTS part filter ...] [SHARDS n] [SMOKE32 filter]):
# one GoogleTest program. cmake/run-test.sh runs it under Wine (the toolchain's emulator) in its
# own copy of the prepared prefix, stops it after TIMEOUT seconds and passes it only on exit code 0
# with GoogleTest's closing pass line. CTest's own timeout, a little longer, is the backstop.
# COST is about how many seconds the program (each part) runs: CTest starts the costliest programs
# first, and knows their cost only from an earlier run, which a fresh clone lacks.
# A long program can run as parts that CTest runs side by side, each in its own copy of the prefix
# and with its own time limit:
# - PARTS names each part and its GoogleTest filter (fixtures, as in "TrayTest.*:TrayMenuTest.*");
#   the part <name>.rest runs every test that no named part runs, so a new fixture is never left out.
# - SHARDS n runs GoogleTest's shards <name>.1 to <name>.n: each test runs in exactly one of them
#   (for a program of one fixture, such as one test over many parameters).
# - SMOKE32 <filter>: in a 32-bit tree whose programs the kernel cannot run, the tests the filter
#   names still run under qemu-user (see below): tests that need no second thread and no child
#   process, so the 32-bit layouts and calling conventions run, not only compile.
function(lumo_test name)
  cmake_parse_arguments(T "" "TIMEOUT;COST;SHARDS;SMOKE32" "SOURCES;LIBS;PARTS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT ${LUMO_TEST_TIME_LIMIT})
  endif()
  if(NOT LUMO_LINK_TESTS AND T_SMOKE32 AND LUMO_SMOKE32)
    add_executable(${name} ${T_SOURCES})
    lumo_test_code_defaults(${name})
    lumo_static_runtime(${name})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
    lumo_unity_test_sources(${name} "${T_SOURCES}")
    add_dependencies(lumo_smoke32 ${name})
    add_test(NAME ${name}.smoke32
             COMMAND ${PROJECT_SOURCE_DIR}/cmake/run-test.sh ${LUMO_WINE_PREFIX} ${LUMO_SMOKE32_TIME_LIMIT}
                     ${PROJECT_SOURCE_DIR}/cmake/wine32-under-qemu.sh $<TARGET_FILE:${name}> --gtest_color=no
                     --gtest_filter=${T_SMOKE32})
    math(EXPR backstop "${LUMO_SMOKE32_TIME_LIMIT} + 60")
    set_tests_properties(${name}.smoke32 PROPERTIES TIMEOUT ${backstop} LABELS smoke32 ENVIRONMENT
                         "WINESERVER=/usr/lib/wine/wineserver64;LUMO_WINE_START=/usr/lib/wine/wine64;LUMO_WINE_SYSWOW64=/usr/lib/i386-linux-gnu/wine/i386-windows;LUMO_PASS_LINE_DECIDES=1;LUMO_QEMU_I386=${LUMO_QEMU_I386}")
    return()
  endif()
  if(NOT LUMO_LINK_TESTS)
    add_library(${name} OBJECT ${T_SOURCES})
    lumo_test_code_defaults(${name})
    target_link_libraries(${name} PRIVATE ${T_LIBS})
    lumo_unity_test_sources(${name} "${T_SOURCES}")
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  lumo_test_code_defaults(${name})
  lumo_static_runtime(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  lumo_unity_test_sources(${name} "${T_SOURCES}")

  if(T_PARTS)
    set(covered "")
    while(T_PARTS)
      list(POP_FRONT T_PARTS part filter)
      if(NOT filter)
        message(FATAL_ERROR "lumo_test(${name}): PARTS needs a filter after \"${part}\"")
      endif()
      lumo_add_test_run(${name}.${part} ${name} "${T_TIMEOUT}" "${T_COST}" --gtest_filter=${filter})
      string(APPEND covered ":${filter}")
    endwhile()
    string(SUBSTRING "${covered}" 1 -1 covered)
    lumo_add_test_run(${name}.rest ${name} "${T_TIMEOUT}" "${T_COST}" --gtest_filter=-${covered})
  elseif(T_SHARDS)
    foreach(shard RANGE 1 ${T_SHARDS})
      math(EXPR index "${shard} - 1")
      lumo_add_test_run(${name}.${shard} ${name} "${T_TIMEOUT}" "${T_COST}")
      set_tests_properties(${name}.${shard} PROPERTIES
                           ENVIRONMENT "GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${index}")
    endforeach()
  else()
    lumo_add_test_run(${name} ${name} "${T_TIMEOUT}" "${T_COST}")
  endif()
endfunction()

# One CTest entry that runs the test program <program> (with the arguments after <cost>) through
# cmake/run-test.sh.
function(lumo_add_test_run test program timeout cost)
  add_test(NAME ${test}
           COMMAND ${PROJECT_SOURCE_DIR}/cmake/run-test.sh ${LUMO_WINE_PREFIX} ${timeout}
                   ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${program}> --gtest_color=no ${ARGN})
  math(EXPR backstop "${timeout} + 60")
  set_tests_properties(${test} PROPERTIES TIMEOUT ${backstop})
  if(cost)
    set_tests_properties(${test} PROPERTIES COST ${cost})
  endif()
endfunction()

# Sources of a folder: every .cpp except tests (*_unittest.cpp) and benchmarks (*_bench.cpp).
# lumo_folder_sources(out dir [sub-folder...]): the sources of a folder and of the sub-folders
# named (a folder grouped by concept names its concepts' folders).
function(lumo_folder_sources out dir)
  set(patterns ${dir}/*.cpp)
  foreach(sub ${ARGN})
    list(APPEND patterns ${dir}/${sub}/*.cpp)
  endforeach()
  file(GLOB all CONFIGURE_DEPENDS ${patterns})
  list(FILTER all EXCLUDE REGEX "_(unittest|bench)\\.cpp$")
  set(${out} ${all} PARENT_SCOPE)
endfunction()

function(lumo_folder_tests out dir)
  set(patterns ${dir}/*_unittest.cpp)
  foreach(sub ${ARGN})
    list(APPEND patterns ${dir}/${sub}/*_unittest.cpp)
  endforeach()
  file(GLOB all CONFIGURE_DEPENDS ${patterns})
  set(${out} ${all} PARENT_SCOPE)
endfunction()
