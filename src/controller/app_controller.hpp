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
#include "support/shared_ref.hpp"
#include "text/pipeline_ai.hpp"

namespace brisel::controller {

// What the running program gives the controller. The controller's tasks and the work it hands
// to the blocking pool share what they use, so each part is a shared handle; the runtime that
// runs those tasks and the shell of the main loop are not: the tasks live inside the runtime,
// and the runtime's workers end before the main loop's objects go.
struct AppControllerParts {
  shell::Shell& shell;
  runtime::Runtime& runtime;
  support::SharedRef<state::AppState> state;
  support::SharedRef<const auth::AccountAccess> account;
  support::SharedRef<audio::OutputMute> output_mute;
  support::SharedRef<platform::Permissions> permissions;
  support::SharedRef<TemporaryShortcuts> shortcuts;
  support::SharedRef<audio_host::AudioHost> audio_host;
  support::SharedRef<audio_host::SoundPlayer> sound_player;
  support::SharedRef<text::AiService> ai;
  // The program's one clipboard (pastes, captures of the selection and copies take turns on
  // it) and its one view of the application in front.
  support::SharedRef<platform::Clipboard> clipboard;
  support::SharedRef<platform::FrontmostApp> frontmost;
  // The focused text field for auto-learn; without one the watch ends at once.
  std::shared_ptr<platform::Accessibility> accessibility;
  // The undo record of the last dictation; the floating bar reads its offer.
  support::SharedRef<UndoSlot> undo;
  support::SharedRef<feedback::Overlay> overlay;
  support::SharedRef<feedback::Briselbar> bar;
};

// The controller of the running program with its real services: made once at start-up with
// the sending end of its channel, kept for the life of the runtime. Its loop ends when it is
// stopped or destroyed, and keeps what it uses until then.
class AppController {
 public:
  AppController(AppControllerParts parts, ControllerSender sender);
  ~AppController();
  AppController(const AppController&) = delete;
  AppController& operator=(const AppController&) = delete;

  // Pastes an earlier dictation's text into the frontmost application, on the blocking pool.
  void paste_last(std::string text, bool restore_clipboard);

  // The bar's "Undo AI edit": a task of its own on the runtime.
  void undo_ai_edit();

  // Transcribes the recording of a history entry again; answers the entry's JSON or the error.
  runtime::Task<shell::CommandResult> retry_history_entry(std::string id);

  // Spawns the controller task with the channel's receiving end.
  void start(ControllerReceiver receiver);

  // Ends the controller task while the runtime still runs, so that no receive is left waiting
  // on the channel for an executor that is gone once the last sender goes.
  void stop();

 private:
  class Services;
  struct Machine;
  support::SharedRef<Machine> machine_;
  ControllerSender wake_;
  support::SharedRef<std::atomic<bool>> stopping_;
};

}  // namespace brisel::controller
