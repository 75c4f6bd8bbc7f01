/*
 * Reads UI texts from the JSON tables under locales in the source tree and fills their
 * placeholders. Each language is parsed on first use and then kept for the life of the process,
 * guarded by one mutex.
 */
#include "support_code/locale_tables.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "build_paths.hpp"
#include "support/json.hpp"

namespace brisel::test {

std::string table_text(std::string_view language, std::string_view key) {
  static std::mutex mutex;
  static std::map<std::string, support::Json, std::less<>> tables;
  const std::lock_guard lock(mutex);
  auto found = tables.find(language);
  if (found == tables.end()) {
    std::ifstream file(std::filesystem::path(BRISEL_SOURCE_DIR) / "locales" /
                       (std::string(language) + ".json"));
    std::stringstream content;
    content << file.rdbuf();
    found = tables.emplace(std::string(language), support::Json::parse(content.str())).first;
  }
  return found->second.value(std::string(key), std::string());
}

std::string table_text_with(
    std::string_view language, std::string_view key,
    std::initializer_list<std::pair<std::string_view, std::string_view>> args) {
  std::string text = table_text(language, key);
  // Pairs apply in order, so a later one also fills placeholders that an earlier value brought in.
  for (const auto& [name, value] : args) {
    const std::string placeholder = "{" + std::string(name) + "}";
    // The search resumes behind the inserted value, so a value that itself holds "{name}" is not
    // replaced again without end.
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
      text.replace(at, placeholder.size(), value);
    }
  }
  return text;
}

}  // namespace brisel::test
