# Compiler settings shared by every Lumo target, and the helpers that declare libraries and tests.

set(CMAKE_C_FLAGS_INIT "")
set(CMAKE_CXX_FLAGS_INIT "")
if(NOT CMAKE_BUILD_TYPE)
  # Optimised with debug info: Wine prints source lines in crash backtraces.
  set(CMAKE_BUILD_TYPE Lumo CACHE STRING "" FORCE)
endif()
set(CMAKE_C_FLAGS_LUMO "-O2 -g")
set(CMAKE_CXX_FLAGS_LUMO "-O2 -g")

set(LUMO_DEFINITIONS UNICODE _UNICODE NOMINMAX STRICT _WIN32_WINNT=0x0601 WINVER=0x0601 _WIN32_IE=0x0800)
set(LUMO_WARNINGS -Wall -Wextra)
set(LUMO_CHECKS "")
if(LUMO_TEST_BUILD)
  set(LUMO_CHECKS -D_GLIBCXX_ASSERTIONS -fsanitize=undefined -fsanitize-undefined-trap-on-error)
endif()

# Applies Lumo's definitions, warnings, checks and static runtime to one target.
function(lumo_target_defaults target)
  target_compile_definitions(${target} PRIVATE ${LUMO_DEFINITIONS})
  target_compile_options(${target} PRIVATE ${LUMO_WARNINGS} ${LUMO_CHECKS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "EXECUTABLE" OR kind STREQUAL "SHARED_LIBRARY" OR kind STREQUAL "MODULE_LIBRARY")
    # libgcc, libstdc++ and winpthread go inside the binary: it runs on a bare Windows.
    target_link_options(${target} PRIVATE -static ${LUMO_CHECKS})
  endif()
endfunction()

# lumo_library(name SOURCES ... [LIBS ...]): a static library of one subsystem.
function(lumo_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  lumo_target_defaults(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PUBLIC ${LUMO_DEFINITIONS})
  if(L_LIBS)
    target_link_libraries(${name} PUBLIC ${L_LIBS})
  endif()
endfunction()

# lumo_test(name SOURCES ... [LIBS ...] [TIMEOUT s]): one GoogleTest program, one CTest entry,
# run under Wine (the toolchain's emulator). Every entry has a timeout so a hang fails the run.
function(lumo_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT ${LUMO_TEST_TIMEOUT})
  endif()
  add_executable(${name} ${T_SOURCES})
  lumo_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()

# Sources of a folder: every .cpp except tests (*_unittest.cpp) and benchmarks (*_bench.cpp).
function(lumo_folder_sources out dir)
  file(GLOB all CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER all EXCLUDE REGEX "_(unittest|bench)\\.cpp$")
  set(${out} ${all} PARENT_SCOPE)
endfunction()

function(lumo_folder_tests out dir)
  file(GLOB all CONFIGURE_DEPENDS ${dir}/*_unittest.cpp)
  set(${out} ${all} PARENT_SCOPE)
endfunction()
