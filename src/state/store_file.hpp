#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "support/files.hpp"

namespace brisel::state {

enum class StoreAccess {
  shared,   // settings.json: the permissions a new file gets by default
  private_  // every other store: owner read and write only (0600) from creation on
};

// Replaces a JSON store whole: the text goes to "<name>.json.tmp" beside it, which one atomic
// rename then moves over the file. A failure leaves the previous file untouched and answers
// the localized save error, which names the final file, never the temporary one.
std::expected<void, std::string> write_store_file(const std::filesystem::path& path,
                                                  std::string_view json_text, StoreAccess access);

// The store's temporary file: its extension replaced by "json.tmp".
std::filesystem::path temporary_store_path(const std::filesystem::path& path);

// Removes the temporary files that saves of these stores left when the program was killed or
// the machine lost power before the rename; the stores themselves are untouched. Only for the one
// running instance, before it writes any store: another instance's save in progress would lose
// its temporary file. A folder or anything that cannot be removed stays; nothing is reported.
void remove_store_temporaries(std::span<const std::filesystem::path> stores);

// The localized "error.save" text: English "Could not save {file}: {error}".
std::string save_error(const support::IoError& error, const std::filesystem::path& path);

}  // namespace brisel::state
