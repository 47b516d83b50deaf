# Dependencies come from the machine (installed by lumo.sh), never from the repository.

# GoogleTest and GoogleMock, built from Debian's sources with the cross compiler.
set(LUMO_GOOGLETEST_DIR /usr/src/googletest CACHE PATH "GoogleTest source tree")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${LUMO_GOOGLETEST_DIR} ${CMAKE_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL)
# Test code, optimised as the test sources are (cmake/LumoTargets.cmake).
foreach(library gtest gtest_main gmock gmock_main)
  target_compile_options(${library} PRIVATE ${LUMO_TEST_OPTIMIZATION})
endforeach()
# GoogleTest's headers and settings alone, for test sources compiled without linking the libraries.
add_library(lumo_gtest_headers INTERFACE)
target_include_directories(lumo_gtest_headers SYSTEM INTERFACE
                           $<TARGET_PROPERTY:gmock,INTERFACE_INCLUDE_DIRECTORIES>
                           $<TARGET_PROPERTY:gtest,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_options(lumo_gtest_headers INTERFACE $<TARGET_PROPERTY:gtest,INTERFACE_COMPILE_OPTIONS>)

# Boost headers (header-only parts). The include folder holds only a link named boost, so the
# host's /usr/include (glibc headers) never reaches the cross compiler.
set(LUMO_BOOST_INCLUDE ${CMAKE_BINARY_DIR}/_deps/boost-include)
if(NOT EXISTS ${LUMO_BOOST_INCLUDE}/boost)
  file(MAKE_DIRECTORY ${LUMO_BOOST_INCLUDE})
  file(CREATE_LINK /usr/include/boost ${LUMO_BOOST_INCLUDE}/boost SYMBOLIC)
endif()
add_library(lumo_boost INTERFACE)
target_include_directories(lumo_boost SYSTEM INTERFACE ${LUMO_BOOST_INCLUDE})
target_compile_definitions(lumo_boost INTERFACE BOOST_ALL_NO_LIB BOOST_USE_WINDOWS_H)
target_link_libraries(lumo_boost INTERFACE ws2_32 mswsock)

# SQLite amalgamation, fetched and checksummed by lumo.sh. Built plainly: it is not our code to warn
# about. Optimised, except in a test build of a tree whose programs never run here (the longest
# single compile of the build, and nothing of it is checked).
if(LUMO_SQLITE_DIR)
  add_library(lumo_sqlite3 STATIC EXCLUDE_FROM_ALL ${LUMO_SQLITE_DIR}/sqlite3.c)
  target_include_directories(lumo_sqlite3 SYSTEM PUBLIC ${LUMO_SQLITE_DIR})
  target_compile_definitions(lumo_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION=1 SQLITE_WIN32_NO_OVERLAPPED=1)
  if(LUMO_TEST_BUILD AND NOT LUMO_LINK_TESTS)
    target_compile_options(lumo_sqlite3 PRIVATE -O0 -g0 -w)
  else()
    target_compile_options(lumo_sqlite3 PRIVATE -O2 -w)
  endif()
endif()
