# Optional sanitizer and fuzzing builds (Linux only; both off by default).
#
#   -DTARVINE_SANITIZE=address,undefined   every target built with those
#                                          sanitizers (gcc or clang); also
#                                          thread, or memory with clang
#   -DTARVINE_FUZZ=ON with clang++         the fuzz targets in tests/fuzz,
#                                          with ASan and UBSan
set(TARVINE_SANITIZE "" CACHE STRING
  "Comma-separated sanitizers for every target (e.g. address,undefined)")
option(TARVINE_FUZZ "Build the libFuzzer targets in tests/fuzz (clang only)" OFF)

# tarvine_screenshot_sanitize(test ...): gives tests that drive the real
# window the leak suppressions set below (call beside their add_test).
function(tarvine_screenshot_sanitize)
  if(TARVINE_SCREENSHOT_SANITIZE_ENV)
    set_tests_properties(${ARGN} PROPERTIES ENVIRONMENT "${TARVINE_SCREENSHOT_SANITIZE_ENV}")
  endif()
endfunction()

set(TARVINE_SCREENSHOT_SANITIZE_ENV "")
if(WIN32)
  return()
endif()

if(TARVINE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TARVINE_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14)")
  endif()
  if(TARVINE_SANITIZE STREQUAL "")
    set(TARVINE_SANITIZE "address,undefined")
  endif()
  # Coverage for libFuzzer in every library the targets reach; only the fuzz
  # programs themselves link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(NOT TARVINE_SANITIZE STREQUAL "")
  add_compile_options(-fsanitize=${TARVINE_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${TARVINE_SANITIZE})
  if(TARVINE_SANITIZE MATCHES "undefined")
    # A finding fails the test instead of scrolling past in its output.
    add_compile_options(-fno-sanitize-recover=undefined)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 15)
      # clang 14 fails on coroutines with this check ("Cannot represent a
      # difference across sections").
      add_compile_options(-fno-sanitize=function)
    endif()
  endif()
  if(TARVINE_SANITIZE MATCHES "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Boost.Asio's handlers end in std::atomic_thread_fence, which g++ warns
    # ThreadSanitizer does not model; the warning is about the library.
    add_compile_options(-Wno-tsan)
  endif()
endif()

# Environment for tests that run the real window: the GL driver under Xvfb
# leaks at exit, which is not ours to mend. The driver is unloaded before the
# leak check, which leaves its leaks without a module name to suppress by;
# preloaded, it stays mapped and its allocations stay reachable.
if(TARVINE_SANITIZE MATCHES "address")
  set(TARVINE_SCREENSHOT_SANITIZE_ENV
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitize/lsan.supp:print_suppressions=0")
  find_file(TARVINE_MESA_SWRAST swrast_dri.so PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/dri
    NO_DEFAULT_PATH)
  if(TARVINE_MESA_SWRAST)
    list(APPEND TARVINE_SCREENSHOT_SANITIZE_ENV
      "LD_PRELOAD=${TARVINE_MESA_SWRAST}" "ASAN_OPTIONS=verify_asan_link_order=0")
  endif()
endif()

