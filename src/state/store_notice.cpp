/*
 * Puts notices about the stores into words, for the user or for the log. Each kind of notice picks
 * its own table sentence and fills in file names, setting names or an error. One function serves
 * both forms, and its `isolating` flag decides whether inserted names are isolated and which
 * wording of an error is used. The log form is in English whatever the UI language.
 */
#include "state/store_notice.hpp"

#include "state/i18n.hpp"
#include "state/notice.hpp"
#include "support/overloaded.hpp"

namespace brisel::state {
namespace {

std::string notice_words(std::string_view language, const StoreNotice& notice, bool isolating) {
  const auto name = [isolating](const std::string& text) {
    return isolating ? isolate(text) : text;
  };
  const auto file = [&](const std::filesystem::path& path) { return name(path.string()); };
  // There is no catch-all, so a new kind of notice does not compile until it has its own wording
  // here.
  return std::visit(
      support::Overloaded{
          [&](const HistoryKeptAside& kept) {
            std::string text =
                t_args_in(language, "notice.historyKeptAside", {{"file", file(kept.file)}});
            // The recordings folder gets a second sentence, joined to the first, when it was moved
            // aside too.
            if (kept.recordings) {
              text = join_notice_in(language, text,
                                    t_args_in(language, "notice.recordingsKeptAside",
                                              {{"folder", file(*kept.recordings)}}));
            }
            return text;
          },
          [&](const SettingsKeptAside& kept) {
            return t_args_in(language, "notice.settingsKeptAside", {{"file", file(kept.file)}});
          },
          [&](const SettingsUnread& unread) {
            std::string members;
            // The separator comes before each name but the first: "holdKey" and "mouseButton" give
            // "holdKey, mouseButton". The finished list is isolated as one piece, so its names
            // keep their order in a right-to-left sentence.
            for (const auto& member : unread.members) {
              members += (members.empty() ? "" : ", ") + member;
            }
            return t_args_in(language, "notice.settingsUnread", {{"settings", name(members)}});
          },
          [&](const SettingsCopyKept& kept) {
            return t_args_in(language, "notice.settingsCopyKept", {{"file", file(kept.file)}});
          },
          [&](const ScratchpadKeptAside& kept) {
            return t_args_in(language, "notice.scratchpadKeptAside", {{"file", file(kept.file)}});
          },
          [&](const NotKeptAside& not_kept) {
            // The error does not go through `name`: the text for the user already isolates what
            // needs it, and the log text has no isolates. Isolating it again would wrap a whole
            // sentence of the UI language.
            return t_args_in(language, "notice.notKeptAside",
                             {{"file", file(not_kept.file)},
                              {"error", isolating ? io_error_text_in(language, not_kept.error)
                                                  : io_error_log(not_kept.error)}});
          },
          [&](const SavesFailing& failing) {
            // No file is passed, because the save error's own text names it.
            return t_args_in(language, "notice.savesFailing",
                             {{"error", isolating ? save_error_text_in(language, failing.error)
                                                  : save_error_log(failing.error)}});
          },
          [&](const SavesWork& works) {
            return t_args_in(language, "notice.savesWork", {{"file", file(works.store)}});
          }},
      notice);
}

}  // namespace

std::string store_notice_text(const StoreNotice& notice) {
  return store_notice_text_in(current_ui_language(), notice);
}

std::string store_notice_text_in(std::string_view language, const StoreNotice& notice) {
  return notice_words(language, notice, true);
}

std::string store_notice_log(const StoreNotice& notice) {
  return notice_words("en", notice, false);
}

}  // namespace brisel::state
