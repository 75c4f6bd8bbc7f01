#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/clock.hpp"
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

// The name under which a store is kept aside beside itself: "<stem>.kept-<local date and
// time><extension>", e.g. "history.kept-2026-12-17-153012.json" or "audio.kept-2026-12-17-153012";
// from the second `attempt` (counted from 1) on, "-2", "-3"... follow the time.
std::filesystem::path kept_aside_path(const std::filesystem::path& path, std::int64_t wall_millis,
                                      int attempt);

// Moves a store that could not be read (a file, or the audio folder with the recordings its
// entries may name) out of the way, byte for byte, under a kept-aside name, never over an earlier
// one. Answers where it is now; on failure it stays where it is.
std::expected<std::filesystem::path, support::IoError> move_store_aside(
    const std::filesystem::path& path, const runtime::Clock& clock = runtime::system_clock());

// Copies a store file that stays in use, as it is now, beside it under a kept-aside name, before a
// save writes over what it holds that was not read. None when there is no file to copy.
std::expected<std::optional<std::filesystem::path>, support::IoError> copy_store_aside(
    const std::filesystem::path& path, const runtime::Clock& clock = runtime::system_clock());

// The localized "error.save" text: English "Could not save {file}: {error}".
std::string save_error(const support::IoError& error, const std::filesystem::path& path);

}  // namespace brisel::state
