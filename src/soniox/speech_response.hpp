#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisel::soniox {

// One recognised piece of text of a response.
struct Token {
  std::optional<std::string> text;
  bool is_final = false;
  std::optional<std::string> language;
  std::optional<std::string> translation_status;
};

// One text message of the speech service.
struct Response {
  std::vector<Token> tokens;
  bool finished = false;
  std::optional<std::uint64_t> error_code;
  std::optional<std::string> error_type;
  std::optional<std::string> error_message;
};

// Reads one message. Members not listed in the records are ignored; a member given twice, a
// value of the wrong type or anything but one JSON object is an error with its description.
std::expected<Response, std::string> read_response(std::string_view text);

}  // namespace brisel::soniox
