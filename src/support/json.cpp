/*
 * Turns JSON text into a Json value and back, and words the errors for members of the wrong type.
 * Parsing feeds the library's events to a builder that keeps the open containers on a stack: a
 * finished value goes into the container on top, and a value with no container around it becomes
 * the result. A callback that answers false stops the parse, and the text it left in `error`
 * becomes the JsonError.
 */
#include "support/json.hpp"

#include <set>
#include <vector>

namespace brisel::support {
namespace {

// Builds the document on nlohmann's SAX interface so that a key seen twice in one object is
// an error instead of silently replacing the first value.
class StrictBuilder final : public nlohmann::json_sax<Json> {
 public:
  Json result;
  std::string error;

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool value) override { return put(Json(value)); }
  bool number_integer(number_integer_t value) override { return put(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return put(Json(value)); }
  // An integer too large for 64 bits also arrives here, as a float.
  bool number_float(number_float_t value, const string_t&) override { return put(Json(value)); }
  bool string(string_t& value) override { return put(Json(std::move(value))); }
  bool binary(binary_t&) override {
    error = "binary values are not JSON";
    return false;
  }

  bool start_object(std::size_t) override {
    open(Json::object());
    keys_.emplace_back();
    return true;
  }
  bool key(string_t& value) override {
    // insert() copies the key, so it is still whole for the message here and for the move below.
    if (!keys_.back().insert(value).second) {
      error = "duplicate key \"" + value + "\"";
      return false;
    }
    pending_key_ = std::move(value);
    return true;
  }
  bool end_object() override {
    keys_.pop_back();
    return close();
  }
  bool start_array(std::size_t) override {
    open(Json::array());
    // Arrays have no keys; the unused set keeps `keys_` as deep as `stack_`, so that both end
    // handlers can pop.
    keys_.emplace_back();
    return true;
  }
  bool end_array() override {
    keys_.pop_back();
    return close();
  }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    error = ex.what();
    // nlohmann prefixes its messages with "[json.exception.parse_error.101] "; keep the rest.
    if (const auto end = error.find("] ");
        error.starts_with("[json.exception") && end != std::string::npos) {
      // The prefix tested above also matches out_of_range errors, such as a float too large for a
      // double.
      error.erase(0, end + 2);
    }
    return false;
  }

 private:
  std::vector<Json> stack_;
  std::vector<std::set<std::string>> keys_;
  std::string pending_key_;
  // The key each open container goes under in its parent object: members read inside the
  // container overwrite `pending_key_` before the container is closed.
  std::vector<std::string> container_keys_;

  void open(Json container) {
    container_keys_.push_back(std::move(pending_key_));
    stack_.push_back(std::move(container));
  }

  // Restores the container's own key before storing it in its parent. In {"a":{"b":1}} opening the
  // inner object saves "a", reading the member sets `pending_key_` to "b", and closing brings back
  // "a" for put(). In an array or at the top the restored key is ignored.
  bool close() {
    Json done = std::move(stack_.back());
    stack_.pop_back();
    pending_key_ = std::move(container_keys_.back());
    container_keys_.pop_back();
    return put(std::move(done));
  }

  bool put(Json value) {
    if (stack_.empty()) {
      result = std::move(value);
    } else if (stack_.back().is_object()) {
      // key() has refused duplicates, so this adds a member at the end and replaces none.
      stack_.back()[pending_key_] = std::move(value);
    } else {
      stack_.back().push_back(std::move(value));
    }
    return true;
  }
};

}  // namespace

std::expected<Json, JsonError> parse_json(std::string_view text) {
  // The parser would skip a UTF-8 byte order mark; it is neither JSON nor white space.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return std::unexpected(JsonError{"a byte order mark precedes the JSON value"});
  }
  StrictBuilder builder;
  const bool ok = Json::sax_parse(text.begin(), text.end(), &builder,
                                  nlohmann::detail::input_format_t::json, /*strict=*/true,
                                  /*ignore_comments=*/false);
  if (!ok) {
    return std::unexpected(JsonError{builder.error.empty() ? "invalid JSON" : builder.error});
  }
  // A member of a local is not moved implicitly; without std::move the whole document would be
  // copied.
  return std::move(builder.result);
}

std::string write_json_pretty(const Json& value) {
  // Ill-formed UTF-8 is written as U+FFFD; the default handler would throw.
  return value.dump(2, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

std::string write_json_compact(const Json& value) {
  // A negative indent selects the form without line breaks.
  return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

std::string json_quote(std::string_view text) {
  return write_json_compact(Json(std::string(text)));
}

std::string_view json_type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "an integer";
    case Json::value_t::number_float:
      return "a number";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    // Binary and discarded values end up here; parse_json yields neither.
    default:
      return "a value";
  }
}

std::string json_member_error(std::string_view key, std::string_view expected, const Json& value) {
  std::string text = "\"";
  text += key;
  text += "\" must be ";
  text += expected;
  text += ", not ";
  text += json_type_name(value);
  return text;
}

Json json_text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

}  // namespace brisel::support
