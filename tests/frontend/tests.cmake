# The pages' unit tests (Vitest). node_modules comes from the page build's npm ci.
find_program(NPM_PROGRAM npm)
if(NPM_PROGRAM)
  add_test(NAME FrontendVitest
    COMMAND "${NPM_PROGRAM}" run test --silent
    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}/frontend")
  set_tests_properties(FrontendVitest PROPERTIES TIMEOUT 120 ENVIRONMENT "CI=true;NO_COLOR=1")
endif()
