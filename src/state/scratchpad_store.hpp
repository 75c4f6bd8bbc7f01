#pragma once

#include <expected>
#include <string>

#include "runtime/clock.hpp"
#include "state/app_state.hpp"
#include "state/scratchpad.hpp"
#include "state/store_file.hpp"

namespace brisel::state {

// The scratchpad's file as the pages load and save it.

// The notes read from the file and normalised; empty when it is missing. A file that is there but
// cannot be read is moved aside under a kept-aside name (store_file.hpp) and the user told where;
// when that fails, the user is told why and the file is copied aside before the next save over it.
Notes load_scratchpad(AppState& state, const runtime::Clock& clock = runtime::system_clock());

// Saves as save_notes does, after that copy when one is owed (the save does not go ahead when
// the copy fails); the outcome goes to the state's store notices.
std::expected<void, SaveError> save_scratchpad(
    AppState& state, Notes notes, const runtime::Clock& clock = runtime::system_clock());

}  // namespace brisel::state
