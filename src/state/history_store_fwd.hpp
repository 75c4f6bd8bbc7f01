#pragma once

namespace brisel::state {

// The history with its totals and retention, defined with the history store. Application
// state only holds it, so the declaration is enough here.
struct HistoryStore;

}  // namespace brisel::state
