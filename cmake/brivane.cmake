# Shared build settings and the two helpers every folder uses:
#   brivane_library(<name> SOURCES ... DEPS ...)
#   brivane_test(<name> SOURCES ... DEPS ... [LABELS ...])
include(GoogleTest)
find_package(PkgConfig REQUIRED)
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(tl-expected REQUIRED)

add_library(brivane_options INTERFACE)
target_compile_options(brivane_options INTERFACE -Wall -Wextra -Wpedantic)
target_compile_definitions(brivane_options INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_include_directories(brivane_options INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
# "platform/version.hpp": the project version as the code sees it.
configure_file(${CMAKE_SOURCE_DIR}/cmake/version.hpp.in ${CMAKE_BINARY_DIR}/generated/platform/version.hpp @ONLY)
target_link_libraries(brivane_options INTERFACE
  Threads::Threads fmt::fmt nlohmann_json::nlohmann_json tl::expected)
if(BRIVANE_SANITIZE)
  target_compile_options(brivane_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(brivane_options INTERFACE -fsanitize=address,undefined)
endif()
# ThreadSanitizer cannot share a build with AddressSanitizer; scripts/run-tests
# builds the runtime's tests with it on their own. -Wno-tsan: libstdc++'s
# atomic_thread_fence warns on every use and TSan handles it anyway.
option(BRIVANE_SANITIZE_THREAD "build with ThreadSanitizer" OFF)
if(BRIVANE_SANITIZE_THREAD)
  target_compile_options(brivane_options INTERFACE -fsanitize=thread -Wno-tsan)
  target_link_options(brivane_options INTERFACE -fsanitize=thread)
endif()

# While several people edit one tree, a folder may name a source that is not
# written yet; outside strict builds (make build, CI) such a target is skipped
# with a warning instead of breaking everyone's configure.
option(BRIVANE_STRICT "fail when a target names a missing source" OFF)
function(brivane_sources_exist out)
  set(ok TRUE)
  foreach(source IN LISTS ARGN)
    if(NOT IS_ABSOLUTE "${source}")
      set(source "${CMAKE_CURRENT_SOURCE_DIR}/${source}")
    endif()
    if(NOT EXISTS "${source}")
      set(ok FALSE)
    endif()
  endforeach()
  if(NOT ok AND NOT BRIVANE_STRICT)
    message(WARNING "skipping a target of ${CMAKE_CURRENT_SOURCE_DIR}: a source is missing")
  endif()
  if(BRIVANE_STRICT)
    set(ok TRUE)
  endif()
  set(${out} ${ok} PARENT_SCOPE)
endfunction()

function(brivane_library name)
  cmake_parse_arguments(arg "" "" "SOURCES;DEPS" ${ARGN})
  brivane_sources_exist(ok ${arg_SOURCES})
  if(NOT ok)
    return()
  endif()
  add_library(${name} STATIC ${arg_SOURCES})
  target_link_libraries(${name} PUBLIC brivane_options ${arg_DEPS})
endfunction()

function(brivane_test name)
  cmake_parse_arguments(arg "SERIAL" "" "SOURCES;DEPS;LABELS" ${ARGN})
  brivane_sources_exist(ok ${arg_SOURCES})
  if(NOT ok)
    return()
  endif()
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE brivane_options GTest::gtest GTest::gmock GTest::gtest_main ${arg_DEPS})
  set(labels unit)
  if(arg_LABELS)
    set(labels ${arg_LABELS})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${labels}" TIMEOUT 300 RUN_SERIAL ${arg_SERIAL}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

include(${CMAKE_SOURCE_DIR}/platform/fuzz/fuzz.cmake)
