#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "state/store_file.hpp"
#include "support/files.hpp"

namespace brisel::state {

// What the stores tell the user, kept as what happened and where rather than as words, so that
// it is worded where it is shown, in the UI language of that moment, and in English for the log.

// history.json did not read whole: where it is kept now, and the audio folder with the
// recordings its entries may name, when there was one.
struct HistoryKeptAside {
  std::filesystem::path file;
  std::optional<std::filesystem::path> recordings;
};

// settings.json did not read at all: where it is kept now; the defaults are used.
struct SettingsKeptAside {
  std::filesystem::path file;
};

// Members of settings.json that could not be read and took their defaults ("playSounds",
// "snippets[1].trigger"); the others are kept.
struct SettingsUnread {
  std::vector<std::string> members;
};

// A copy of settings.json as it was, made before the first save over members it could not read.
struct SettingsCopyKept {
  std::filesystem::path file;
};

// scratchpad.json did not read: where it is kept now; the scratchpad starts empty.
struct ScratchpadKeptAside {
  std::filesystem::path file;
};

// A store that did not read could not be kept aside either, so nothing is saved over it.
struct NotKeptAside {
  std::filesystem::path file;
  support::IoError error;
};

// A store's saves fail: told at the first failure, with its file and cause.
struct SavesFailing {
  SaveError error;
};

// The first save of a store (its file, or the audio folder) that works after failing ones.
struct SavesWork {
  std::filesystem::path store;
};

using StoreNotice =
    std::variant<HistoryKeptAside, SettingsKeptAside, SettingsUnread, SettingsCopyKept,
                 ScratchpadKeptAside, NotKeptAside, SavesFailing, SavesWork>;

// The notice in the current UI language (or in `language`); paths, setting names and the words
// of the system or the credential store are isolated, so that they keep their own direction in
// a right-to-left sentence.
std::string store_notice_text(const StoreNotice& notice);
std::string store_notice_text_in(std::string_view language, const StoreNotice& notice);

// The same in English without isolates, for the log.
std::string store_notice_log(const StoreNotice& notice);

}  // namespace brisel::state
