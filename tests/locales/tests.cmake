# The locale tables are checked with Node (plural categories come from Intl.PluralRules).
find_program(NODE_PROGRAM node REQUIRED)
add_test(NAME locales.check
         COMMAND "${NODE_PROGRAM}" "${CMAKE_SOURCE_DIR}/tests/locales/check_locales.mjs")
add_test(NAME locales.checker_catches_faults
         COMMAND "${NODE_PROGRAM}" "${CMAKE_SOURCE_DIR}/tests/locales/check_locales.mjs" --self-test)
