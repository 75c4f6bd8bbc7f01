#pragma once

#include <atomic>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "audio/output_mute.hpp"
#include "audio_host/audio_host.hpp"
#include "audio_host/sound_player.hpp"
#include "auth/account_access.hpp"
#include "controller/controller.hpp"
#include "controller/messaging.hpp"
#include "controller/temporary_shortcuts.hpp"
#include "controller/undo_record.hpp"
#include "feedback/briselbar.hpp"
#include "feedback/overlay.hpp"
#include "platform/accessibility.hpp"
#include "platform/clipboard.hpp"
#include "platform/frontmost_app.hpp"
#include "platform/permissions.hpp"
#include "runtime/executor.hpp"
#include "shell/ipc.hpp"
#include "shell/shell.hpp"
#include "state/app_state.hpp"
#include "text/pipeline_ai.hpp"

namespace brisel::controller {

// What the running program gives the controller.
struct AppControllerParts {
  shell::Shell& shell;
  state::AppState& state;
  runtime::Runtime& runtime;
  const auth::AccountAccess& account;
  audio::OutputMute& output_mute;
  platform::Permissions& permissions;
  TemporaryShortcuts& shortcuts;
  std::shared_ptr<audio_host::AudioHost> audio_host;
  std::shared_ptr<audio_host::SoundPlayer> sound_player;
  text::AiService& ai;
  // The program's one clipboard (pastes, captures of the selection and copies take turns on
  // it) and its one view of the application in front.
  platform::Clipboard& clipboard;
  platform::FrontmostApp& frontmost;
  // The focused text field for auto-learn; without one the watch ends at once.
  platform::Accessibility* accessibility = nullptr;
};

// The controller of the running program with its real services: made once at start-up, kept
// for the life of the runtime.
class AppController {
 public:
  explicit AppController(const AppControllerParts& parts);
  ~AppController();
  AppController(const AppController&) = delete;
  AppController& operator=(const AppController&) = delete;

  // The overlay and the bar exist once the feedback windows are set up.
  void attach_feedback(std::shared_ptr<feedback::Overlay> overlay,
                       std::shared_ptr<feedback::Briselbar> bar);

  // The bar's hooks: the undo offer, the frontmost process and the application under it.
  [[nodiscard]] feedback::BarHooks bar_hooks();

  // Pastes an earlier dictation's text into the frontmost application, on the blocking pool.
  void paste_last(std::string text, bool restore_clipboard);

  // The bar's "Undo AI edit": a task of its own on the runtime.
  void undo_ai_edit();

  // Transcribes the recording of a history entry again; answers the entry's JSON or the error.
  runtime::Task<shell::CommandResult> retry_history_entry(std::string id);

  // Spawns the controller task with the channel's receiving end and a sender of its own.
  void start(ControllerSender sender, ControllerReceiver receiver);

  // Ends the controller task while the runtime still runs, so that no receive is left waiting
  // on the channel for an executor that is gone once the last sender goes.
  void stop();

 private:
  class Services;
  std::unique_ptr<Services> services_;
  UndoSlot undo_;
  std::unique_ptr<Controller> controller_;
  std::optional<ControllerSender> wake_;
  std::atomic<bool> stopping_{false};
};

}  // namespace brisel::controller
