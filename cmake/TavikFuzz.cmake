# Fuzz harnesses.
#
# A fuzz build tree (TAVIK_FUZZ=ON, clang) compiles every library with
# AddressSanitizer, UBSan and libFuzzer's coverage instrumentation and builds
# the harnesses under fuzz/ (target "fuzzers"). The sanitizer runtime is the
# shared one, so shared libraries keep their production link options
# (--no-undefined) and still link.
#
# The ordinary build tree registers one CTest test per harness (label "fuzz")
# that runs the fuzz tree's binary over its seeds for a bounded number of
# inputs; scripts/test builds both trees. A test whose binary was not built is
# skipped.
option(TAVIK_FUZZ "Build the fuzz harnesses with clang and sanitizers instead of the product" OFF)
set(TAVIK_FUZZ_DIR ${CMAKE_SOURCE_DIR}/build-fuzz CACHE PATH
  "Fuzz build tree whose harnesses the ordinary tree's fuzz tests run")
set(TAVIK_FUZZ_RUNS 10000 CACHE STRING "Inputs each fuzz test tries beyond its seeds")

if(TAVIK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT CMAKE_C_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TAVIK_FUZZ=ON needs clang: configure with CC=clang CXX=clang++")
  endif()
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
    OUTPUT_VARIABLE _tavik_asan_so OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT EXISTS "${_tavik_asan_so}")
    message(FATAL_ERROR "clang's sanitizer runtime is missing (Debian package libclang-rt-14-dev)")
  endif()
  get_filename_component(_tavik_rt_dir ${_tavik_asan_so} DIRECTORY)
  # libFuzzer itself is linked by name after the harness's objects: linked
  # through -fsanitize=fuzzer it would put the C++ library ahead of the
  # sanitizer runtime, which must be loaded first.
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.fuzzer-x86_64.a
    OUTPUT_VARIABLE TAVIK_FUZZ_LIBFUZZER OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(TAVIK_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  add_compile_options(${TAVIK_FUZZ_SANITIZERS} -fsanitize=fuzzer-no-link -fno-omit-frame-pointer)
  add_link_options(${TAVIK_FUZZ_SANITIZERS} -shared-libsan "LINKER:-rpath,${_tavik_rt_dir}")
  add_custom_target(fuzzers)
endif()

# tavik_add_fuzzer(<name> SOURCES <files...> LIBS <targets...> [ISOLATED] [RUNS <n>])
# A libFuzzer harness fuzz/<name> seeded from fuzz/seeds/<name>/. RUNS
# overrides the number of inputs its test tries; ISOLATED runs it inside
# scripts/isolate, for harnesses that use the system's fixed paths.
function(tavik_add_fuzzer name)
  cmake_parse_arguments(F "ISOLATED" "RUNS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_RUNS)
    set(F_RUNS ${TAVIK_FUZZ_RUNS})
  endif()
  if(TAVIK_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_libraries(${name} PRIVATE ${TAVIK_FUZZ_LIBFUZZER})
    add_dependencies(fuzzers ${name})
  else()
    set(command ${CMAKE_SOURCE_DIR}/scripts/fuzz --check ${name} ${F_RUNS})
    set(labels fuzz)
    if(F_ISOLATED)
      list(PREPEND command ${TAVIK_ISOLATE})
      list(APPEND labels isolated)
    endif()
    add_test(NAME fuzz.${name} COMMAND ${command})
    set_tests_properties(fuzz.${name} PROPERTIES
      LABELS "${labels}" TIMEOUT 300 SKIP_RETURN_CODE 77
      ENVIRONMENT "TAVIK_FUZZ_DIR=${TAVIK_FUZZ_DIR}")
  endif()
endfunction()
