# The integration tests of the service client start the development service.
add_dependencies(brisel_tests brisel-devservice)
target_compile_definitions(brisel_tests PRIVATE
  BRISEL_DEVSERVICE_PATH="$<TARGET_FILE:brisel-devservice>")
