# The pages' unit tests (Vitest) and page tests (the built pages in Debian's Chromium behind a
# fake shell, screenshots in test-artifacts/pages). node_modules comes from the page build's npm ci.
find_program(NPM_PROGRAM npm)
find_program(CHROMIUM_PROGRAM chromium)
if(NPM_PROGRAM)
  add_test(NAME FrontendVitest
    COMMAND "${NPM_PROGRAM}" run test --silent
    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}/frontend")
  set_tests_properties(FrontendVitest PROPERTIES TIMEOUT 120 ENVIRONMENT "CI=true;NO_COLOR=1")
  # Chromium comes from scripts/packages/pages.txt; without it this test fails rather than vanish.
  if(NOT CHROMIUM_PROGRAM)
    set(CHROMIUM_PROGRAM /usr/bin/chromium)
  endif()
  add_test(NAME FrontendPages
    COMMAND "${NPM_PROGRAM}" run test:pages --silent
    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}/frontend")
  # About 7.5 minutes here on a busy machine, 3 of them the check of every window in every
  # language, and up to 13.5 on two cores that a CPU load shares; the ceiling only ends a hung
  # run, and leaves room for a slower machine than that.
  set_tests_properties(FrontendPages PROPERTIES TIMEOUT 1800 PROCESSORS 2 COST 900
    ENVIRONMENT "CI=true;NO_COLOR=1;BRISEL_CHROMIUM=${CHROMIUM_PROGRAM};BRISEL_PAGE_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts/pages")
endif()
