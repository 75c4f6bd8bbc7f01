#pragma once

#include <string>
#include <string_view>

namespace brisel::test {

// The text of a key in a UI language's table, read from the tables in the source tree, apart
// from the copy the program embeds; "" when the table has no such key.
std::string table_text(std::string_view language, std::string_view key);

// `table_text` with every "{name}" replaced by its value.
std::string table_text_with(
    std::string_view language, std::string_view key,
    std::initializer_list<std::pair<std::string_view, std::string_view>> args);

}  // namespace brisel::test
