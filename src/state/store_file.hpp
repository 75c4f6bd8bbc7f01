#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/credential_store.hpp"
#include "runtime/clock.hpp"
#include "support/files.hpp"

namespace brisel::state {

// A store that could not be saved: which file, and why (the file system's error, or the
// credential store's for the token kept beside secrets.json). It is put into words where it is
// shown, in the UI language of that moment, and in English for the log.
struct SaveError {
  std::filesystem::path file;
  std::variant<support::IoError, platform::CredentialError> cause;
};

// "Could not save <file>: There is no space left on the disk." in the current UI language (or in
// `language`); the file and a message of the system or the credential store are isolated, so
// that they keep their own direction in a right-to-left sentence.
std::string save_error_text(const SaveError& error);
std::string save_error_text_in(std::string_view language, const SaveError& error);

// The same in English without isolates, for the log.
std::string save_error_log(const SaveError& error);

// What a failed file operation means, as a sentence in `language`: the common causes (a full
// disk, a refused permission, a read-only disk, a missing folder, a failing disk) from the locale
// tables, any other as the system describes it in English, isolated. A save error's cause is
// worded so as well.
std::string io_error_text_in(std::string_view language, const support::IoError& error);

// The same in English without isolates, for the log.
std::string io_error_log(const support::IoError& error);

enum class StoreAccess {
  shared,   // settings.json: the permissions a new file gets by default
  private_  // every other store: owner read and write only (0600) from creation on
};

// Replaces a JSON store whole: the text goes to "<name>.json.tmp" beside it, which one atomic
// rename then moves over the file. A failure leaves the previous file untouched and names the
// final file, never the temporary one.
std::expected<void, SaveError> write_store_file(const std::filesystem::path& path,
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

}  // namespace brisel::state
