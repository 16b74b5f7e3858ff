# Fuzz targets. Each one is a source defining LLVMFuzzerTestOneInput, built
# together with the real code it feeds (compiled in, not linked from the
# folder's library, so that the fuzzing build compiles only what it fuzzes)
# and a seed corpus folder beside it:
#   brivane_fuzz(<name> SOURCES <target and code under test> [SOURCES_OF <library>...]
#                LIBS <outside libraries> CORPUS <folder>)
# SOURCES_OF compiles in every source of one of the tree's libraries, named by
# its target rather than by where its files are.
# The normal build makes `<name>_replay`, which the test run calls once on
# every seed (test `<name>_corpus`); the fuzzing build (BRIVANE_FUZZ, clang
# with libFuzzer, AddressSanitizer and UBSan; `make fuzz`) makes `<name>_fuzz`
# and notes its corpus for scripts/run-fuzz. The fuzzing build compiles no
# coroutine code: clang 14 cannot put it together with the sanitizers.
option(BRIVANE_FUZZ "build the libFuzzer targets (clang only)" OFF)
if(BRIVANE_FUZZ AND NOT TARGET fuzz_targets)
  add_custom_target(fuzz_targets)
endif()

function(brivane_fuzz name)
  cmake_parse_arguments(arg "" "CORPUS" "SOURCES;SOURCES_OF;LIBS" ${ARGN})
  set(corpus ${CMAKE_SOURCE_DIR}/${arg_CORPUS})
  list(TRANSFORM arg_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)
  foreach(library IN LISTS arg_SOURCES_OF)
    if(NOT TARGET ${library})
      if(BRIVANE_STRICT)
        message(FATAL_ERROR "fuzz target ${name}: no library ${library}")
      endif()
      message(WARNING "skipping fuzz target ${name}: no library ${library}")
      return()
    endif()
    get_target_property(library_sources ${library} SOURCES)
    get_target_property(library_dir ${library} SOURCE_DIR)
    foreach(source IN LISTS library_sources)
      if(NOT IS_ABSOLUTE "${source}")
        set(source "${library_dir}/${source}")
      endif()
      list(APPEND arg_SOURCES "${source}")
    endforeach()
  endforeach()
  if(BRIVANE_FUZZ)
    add_executable(${name}_fuzz EXCLUDE_FROM_ALL ${arg_SOURCES})
    target_include_directories(${name}_fuzz PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    # Asio does not see clang 14's coroutine support with libstdc++; the
    # awaitable types are needed for declarations only.
    target_compile_definitions(${name}_fuzz PRIVATE ASIO_STANDALONE ASIO_NO_DEPRECATED
      ASIO_HAS_CO_AWAIT=1 ASIO_HAS_STD_COROUTINE=1)
    target_compile_options(${name}_fuzz PRIVATE
      -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name}_fuzz PRIVATE Threads::Threads fmt::fmt nlohmann_json::nlohmann_json tl::expected ${arg_LIBS})
    set_target_properties(${name}_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${name}.corpus "${corpus}\n")
    add_dependencies(fuzz_targets ${name}_fuzz)
  else()
    brivane_sources_exist(ok ${arg_SOURCES})
    if(NOT ok)
      return()
    endif()
    add_executable(${name}_replay ${arg_SOURCES} ${CMAKE_SOURCE_DIR}/platform/fuzz/replay_main.cpp)
    target_link_libraries(${name}_replay PRIVATE brivane_options ${arg_LIBS})
    add_test(NAME ${name}_corpus COMMAND ${name}_replay ${corpus})
    set_tests_properties(${name}_corpus PROPERTIES LABELS unit TIMEOUT 120)
  endif()
endfunction()
