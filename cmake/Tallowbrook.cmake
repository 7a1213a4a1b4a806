# Helpers shared by every folder of the tree.

# tb_library(NAME): a static library of the *.cpp files in the calling folder.
# Headers are included from the project root: #include "platform/ini/ini.h".
function(tb_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  tb_stack_member(${name})
endfunction()

# tb_stack_member(NAME): the library is one of the stack that tests/library_stack.py checks links
# one way.
function(tb_stack_member name)
  set_property(GLOBAL APPEND PROPERTY TB_LIBRARIES ${name})
endfunction()

# tb_tests(NAME LIBS lib...): one GoogleTest program of the *_test.cpp files in the calling
# folder, linked with the libraries it tests; every test case is registered with CTest.
# Tests find fixture tools and data through TB_SOURCE_DIR and TB_BINARY_DIR.
# OWN_DESKTOP runs each test on a display, session bus and runtime folder of its own
# (tests/support/own_desktop.sh): no other program's window takes the focus from the windows it
# types into, and it runs beside any other test.
function(tb_tests name)
  cmake_parse_arguments(ARG "ALONE;OWN_DESKTOP" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_support.cpp)
  if(NOT sources)
    return()
  endif()
  set(lock "")
  # ALONE: with no other test running (the global hotkeys' tests, whose grabbed presses a loaded
  # machine held back until the next key).
  if(ARG_ALONE)
    list(APPEND lock RUN_SERIAL TRUE)
  endif()
  add_executable(${name} ${sources} ${support})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tb_test_support GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    TB_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TB_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(labels "")
  if(name IN_LIST TB_THREADED_TESTS)
    set(labels LABELS threaded)
    add_dependencies(threaded_tests ${name})
  endif()
  if(ARG_OWN_DESKTOP)
    # The test command, and the listing of the tests at build time, go through it.
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/support/own_desktop.sh)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ${lock} ${labels})
endfunction()
