# The embedding tool is run by its test.
add_dependencies(brisel_tests brisel_embed)
brisel_test_path(BRISEL_EMBED_PATH "$<TARGET_FILE:brisel_embed>")
