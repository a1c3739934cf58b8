# Helpers shared by every module's CMakeLists.txt.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(msgpack 4.1 CONFIG REQUIRED)

set(VARN_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough)

# The leak checker's suppressions (cmake/lsan.supp) compiled into the sanitizer builds' programs.
if(VARN_SANITIZE)
  set(VARN_LSAN_SUPPRESSIONS_FILE ${CMAKE_CURRENT_LIST_DIR}/lsan.supp)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VARN_LSAN_SUPPRESSIONS_FILE})
  file(READ ${VARN_LSAN_SUPPRESSIONS_FILE} VARN_LSAN_SUPPRESSIONS)
  set(VARN_LSAN_SUPPRESSIONS_SOURCE ${CMAKE_BINARY_DIR}/lsan_suppressions.cpp)
  file(CONFIGURE OUTPUT ${VARN_LSAN_SUPPRESSIONS_SOURCE} CONTENT
"// Generated from cmake/lsan.supp.
extern \"C\" const char* __lsan_default_suppressions();
extern \"C\" const char* __lsan_default_suppressions() {
    return R\"supp(@VARN_LSAN_SUPPRESSIONS@)supp\";
}
// The libraries loaded at run time (the GL driver SDL opens) stay mapped until the process ends,
// so that the leak check at exit can still name the library a leak belongs to: unloaded, its
// stacks read as an unknown module, which no suppression can match.
extern \"C\" int dlclose(void*) noexcept;
extern \"C\" int dlclose(void*) noexcept {
    return 0;
}
" @ONLY)
endif()

# Every target of ours gets the same flags; third-party headers come in as SYSTEM.
function(varn_target_defaults target)
  target_compile_options(${target} PRIVATE ${VARN_WARNINGS})
  if(VARN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(VARN_FUZZ)
    # Fuzz builds instrument every target, so coverage guides the fuzzers into our libraries,
    # and any undefined behaviour stops the run as a finding.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined
      -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(VARN_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    # The sanitizers' instrumentation misleads GCC's flow analysis into warnings about moves of
    # initialised variants; the plain build keeps the warning.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
    endif()
    # Every program carries the leak suppressions for system libraries, so tests, the bots and
    # the daemon judge only our own leaks without an environment to set up.
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE ${VARN_LSAN_SUPPRESSIONS_SOURCE})
    endif()
  endif()
  # Includes are rooted at the repository: #include "engine/app/App.h".
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${target} PUBLIC MSGPACK_NO_BOOST
    VARN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()

# varn_library(NAME SOURCES... [LIBS ...]): a static library of ours.
function(varn_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  varn_target_defaults(${name})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# varn_executable(NAME SOURCES... [LIBS ...])
function(varn_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  varn_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()

# varn_test_dir(NAME [RECURSE] [LIBS ...]): every *.cpp of the calling folder (and of its
# subfolders with RECURSE) becomes one GoogleTest executable; each TEST is its own CTest case.
function(varn_test_dir name)
  cmake_parse_arguments(ARG "RECURSE" "" "LIBS" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT sources)
    return()  # a test folder whose first test is still to come
  endif()
  add_executable(${name} ${sources})
  varn_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  include(GoogleTest)
  # No display and no sound card in tests: ./run-tests and .ci/run export SDL's offscreen video
  # and dummy audio drivers, and the tests that open SDL set them themselves.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120)
endfunction()
