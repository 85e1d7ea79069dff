# Helpers that make every library and test target the same way.
# Sources are globbed per folder so that a new file needs no edit here.

# skanvo_library(NAME TYPE DIR [DIRS...] LIBS ...)
# Builds the .cpp files directly inside each DIR into one library. Every target
# includes the repository root, so headers are named by their path: "platform/dispatch/Queue.h".
function(skanvo_library name type)
  cmake_parse_arguments(ARG "" "" "DIRS;LIBS" ${ARGN})
  set(sources)
  foreach(dir ${ARG_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    # A deliverable that has no code yet is still built, so the layout links from the start.
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${empty} "// ${name} has no sources yet.\n")
    set(sources ${empty})
  endif()
  add_library(${name} ${type} ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  if(type STREQUAL "SHARED")
    # Installed beside the program (cmake/SkanvoInstall.cmake).
    set_property(GLOBAL APPEND PROPERTY SKANVO_SHARED_LIBRARIES ${name})
  endif()
endfunction()

# skanvo_tests(NAME DIR LIBS ... [PROPERTIES ...])
# One GoogleTest executable from DIR/tests/*.cpp, registered with CTest. Tests find their
# fixtures through SKANVO_SOURCE_DIR and the built tools through SKANVO_BINARY_DIR. PROPERTIES
# replace the default test properties (a 300-second timeout).
function(skanvo_tests name dir)
  if(NOT SKANVO_TESTS)
    return()
  endif()
  if(SKANVO_TEST_TARGETS AND NOT name IN_LIST SKANVO_TEST_TARGETS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS;PROPERTIES" ${ARGN})
  if(NOT ARG_PROPERTIES)
    set(ARG_PROPERTIES TIMEOUT 300)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources} ${CMAKE_SOURCE_DIR}/platform/testing/LeakSuppressions.cpp
    ${CMAKE_SOURCE_DIR}/platform/testing/TestMain.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} platform_dispatch GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    SKANVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" SKANVO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # Listing the tests of a sanitizer build can take a while on a busy machine.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES ${ARG_PROPERTIES})
endfunction()
