# The checks of the build-time settings run in CMake's script mode.
add_test(NAME build_settings_checks
         COMMAND "${CMAKE_COMMAND}" -P "${CMAKE_CURRENT_LIST_DIR}/build_settings_checks_test.cmake")

# Every folder of src/ includes only the folders below it (scripts/check-layers has the order).
add_test(NAME layers COMMAND "${CMAKE_SOURCE_DIR}/scripts/check-layers")

# No co_await holds a temporary that g++ 12 destroys twice (scripts/check-co-await and
# src/runtime/asio.hpp), and the check itself reports what it should and nothing else.
find_program(NODE_PROGRAM node REQUIRED)
add_test(NAME co_await_temporaries COMMAND "${NODE_PROGRAM}" "${CMAKE_SOURCE_DIR}/scripts/check-co-await")
add_test(NAME co_await_check_cases
         COMMAND "${NODE_PROGRAM}" "${CMAKE_CURRENT_LIST_DIR}/check_co_await_test.js")

# The sanitizer build's program run by hand: a library without type information that releases
# shared_ptrs does not kill it, and the project's own type faults are still reported.
if(BRISEL_SANITIZE)
  add_library(foreign_shared_ptr SHARED "${CMAKE_CURRENT_LIST_DIR}/foreign_shared_ptr.cpp")
  # Built as the system's JavaScriptCore is: no sanitizers, no type information, its inline
  # functions exported.
  target_compile_options(foreign_shared_ptr PRIVATE -fno-sanitize=all -fno-rtti
                                                    -fno-visibility-inlines-hidden)
  target_link_options(foreign_shared_ptr PRIVATE -fno-sanitize=all)
  add_executable(vptr_fault "${CMAKE_CURRENT_LIST_DIR}/vptr_fault.cpp")
  execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=libasan.so
                  OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(REAL_PATH "${asan_runtime}" asan_runtime)
  add_test(NAME sanitizer_reports
           COMMAND "${CMAKE_CURRENT_LIST_DIR}/sanitizer_reports_test.sh"
                   $<TARGET_FILE:parlwise-brisel> $<TARGET_FILE:foreign_shared_ptr>
                   "${asan_runtime}" $<TARGET_FILE:vptr_fault>)
endif()
