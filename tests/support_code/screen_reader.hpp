#pragma once

// What a screen reader gets of the program's windows: their accessibility trees and the events
// it announces from, read through libatspi on the test's accessibility bus (see
// accessibility_bus.hpp), as a screen reader reads them.
//
// libatspi connects once per process, to the bus that AT_SPI_BUS_ADDRESS names when the
// ScreenReader is made, and lets go of it when the ScreenReader goes (before the applications it
// reads and the bus do, so that nothing of theirs is left waiting for an answer). Events are
// taken in only while the test waits for them or reads a tree (libatspi lets them in during its
// calls), on the thread that made the ScreenReader.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brisel::test {

// One object of a window's accessibility tree.
struct AccessibleNode {
  std::string role;  // libatspi's name of the role: "push button", "radio button", "entry"
  std::string name;
  // The text of the Text interface, where the object has one: its children stand in it as
  // U+FFFC, in their order.
  std::optional<std::string> text;
  std::map<std::string, std::string> attributes;  // "live", "container-live", "tag"...
  std::set<std::string> states;                   // "focused", "checked", "showing"...
  std::vector<AccessibleNode> children;

  // What a screen reader reads of the object in reading order: its text with each child's
  // reading where the child stands, else its name and then its children's readings.
  [[nodiscard]] std::string reading() const;
  // The first object of this subtree (this one included) that satisfies `wanted`.
  [[nodiscard]] const AccessibleNode* find(
      const std::function<bool(const AccessibleNode&)>& wanted) const;
};

// Something a screen reader speaks without the user moving to it: an object added to a live
// region or an alert added anywhere (`added` is its reading), or text inserted into a live
// region (`added` is the text).
struct Announcement {
  std::string event;  // "object:children-changed:add", "object:text-changed:insert"
  std::string live;   // the politeness: "polite", "assertive"
  std::string added;
};

class ScreenReader {
 public:
  ScreenReader();
  ~ScreenReader();
  ScreenReader(const ScreenReader&) = delete;
  ScreenReader& operator=(const ScreenReader&) = delete;

  // Whether libatspi connected to an accessibility bus.
  [[nodiscard]] bool connected() const;

  // The web document of the shown top-level window with this title, read afresh; none when no
  // application on the bus has such a window.
  std::optional<AccessibleNode> document(std::string_view window_title);

  // Performs the first action of the object of `role` and `name` in that window's document, as
  // a screen reader's "activate" does; false when there is no such object or it has no action.
  bool activate(std::string_view window_title, std::string_view role, std::string_view name);
  // Gives the keyboard focus to that object, as a screen reader's focus command does.
  bool focus(std::string_view window_title, std::string_view role, std::string_view name);

  // How many announcements have come so far; the index of the next one.
  std::size_t announcements_mark();
  // The first announcement from `from` on that satisfies `wanted`, waiting up to `timeout`.
  std::optional<Announcement> wait_for_announcement(
      const std::function<bool(const Announcement&)>& wanted, std::size_t from,
      std::chrono::milliseconds timeout);
  // The announcements from `from` on, as they were heard.
  std::vector<Announcement> announcements_from(std::size_t from);

 private:
  struct Events;
  std::unique_ptr<Events> events_;
};

}  // namespace brisel::test
