# The embedding tool is run by its test.
add_dependencies(brisel_tests brisel_embed)
target_compile_definitions(brisel_tests PRIVATE BRISEL_EMBED_PATH="$<TARGET_FILE:brisel_embed>")
