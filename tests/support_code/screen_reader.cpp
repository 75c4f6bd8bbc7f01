/*
 * Reads other programs' accessibility trees through libatspi and collects what a screen reader
 * would announce. The tree methods search afresh on each call: desktop, applications, window by
 * title, then its "document web" object. Events take two steps: on_event queues them as the
 * default main context is iterated, and read_heard later queries the objects and turns some of
 * them into announcements. Take announcements_mark before the action under test and pass it to
 * wait_for_announcement, so that older announcements are not matched.
 */
#include "support_code/screen_reader.hpp"

#include <atspi/atspi.h>

#include <deque>
#include <thread>
#include <utility>

namespace brisel::test {
namespace {

using namespace std::chrono_literals;

// Stands in an object's text where a child object is embedded; reading puts the child's words
// there.
constexpr std::string_view object_replacement_utf8 = "\xEF\xBF\xBC";

// An object reference that libatspi handed over.
struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Owned = std::unique_ptr<T, Unref>;

// Where libatspi reports a failed call; a failed call reads as nothing.
class ErrorSlot {
 public:
  ErrorSlot() = default;
  ~ErrorSlot() {
    if (error_ != nullptr) g_error_free(error_);
  }
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  // Use a new slot for each call: GLib expects the pointer to be null on entry, and the destructor
  // frees a single error.
  GError** out() { return &error_; }

 private:
  GError* error_ = nullptr;
};

std::string take_string(gchar* value) {
  std::string text = value != nullptr ? value : "";
  g_free(value);
  return text;
}

std::string role_of(AtspiAccessible* object) {
  ErrorSlot error;
  return take_string(atspi_accessible_get_role_name(object, error.out()));
}

std::string name_of(AtspiAccessible* object) {
  ErrorSlot error;
  return take_string(atspi_accessible_get_name(object, error.out()));
}

// Nothing means the object has no text interface, while an empty string means it has one without
// characters or the count failed. reading treats the two differently.
std::optional<std::string> text_of(AtspiAccessible* object) {
  Owned<AtspiText> text(atspi_accessible_get_text_iface(object));
  if (!text) return std::nullopt;
  ErrorSlot error;
  const gint count = atspi_text_get_character_count(text.get(), error.out());
  if (count <= 0) return std::string();
  ErrorSlot read_error;
  return take_string(atspi_text_get_text(text.get(), 0, count, read_error.out()));
}

std::map<std::string, std::string> attributes_of(AtspiAccessible* object) {
  std::map<std::string, std::string> attributes;
  ErrorSlot error;
  GHashTable* table = atspi_accessible_get_attributes(object, error.out());
  if (table == nullptr) return attributes;
  GHashTableIter entries;
  gpointer key = nullptr;
  gpointer value = nullptr;
  g_hash_table_iter_init(&entries, table);
  while (g_hash_table_iter_next(&entries, &key, &value) != FALSE) {
    attributes.emplace(static_cast<const char*>(key), static_cast<const char*>(value));
  }
  g_hash_table_unref(table);
  return attributes;
}

std::set<std::string> states_of(AtspiAccessible* object) {
  std::set<std::string> names;
  Owned<AtspiStateSet> states(atspi_accessible_get_state_set(object));
  if (!states) return names;
  GArray* list = atspi_state_set_get_states(states.get());
  auto* kinds = static_cast<GEnumClass*>(g_type_class_ref(atspi_state_type_get_type()));
  for (guint i = 0; i < list->len; ++i) {
    // A value this libatspi's enum does not know gives null and is left out. The names are the
    // enum's nicknames, such as "focused".
    if (const GEnumValue* kind = g_enum_get_value(kinds, g_array_index(list, gint, i))) {
      names.insert(kind->value_nick);
    }
  }
  g_type_class_unref(kinds);
  g_array_free(list, TRUE);
  return names;
}

std::vector<Owned<AtspiAccessible>> children_of(AtspiAccessible* object) {
  std::vector<Owned<AtspiAccessible>> children;
  ErrorSlot error;
  const gint count = atspi_accessible_get_child_count(object, error.out());
  for (gint i = 0; i < count; ++i) {
    ErrorSlot child_error;
    Owned<AtspiAccessible> child(atspi_accessible_get_child_at_index(object, i, child_error.out()));
    if (child) children.push_back(std::move(child));
  }
  return children;
}

// Deep enough for any page; a loop in a broken tree ends here.
constexpr int deepest = 64;

// Copies the object and what lies below it into plain values, with the root at depth 0; nodes at
// depth 64 are still read but their children are not. Each property is its own query, so a page
// that changes meanwhile can give a mixed picture.
AccessibleNode read_node(AtspiAccessible* object, int depth = 0) {
  AccessibleNode node{.role = role_of(object),
                      .name = name_of(object),
                      .text = text_of(object),
                      .attributes = attributes_of(object),
                      .states = states_of(object),
                      .children = {}};
  if (depth < deepest) {
    for (const auto& child : children_of(object))
      node.children.push_back(read_node(child.get(), depth + 1));
  }
  return node;
}

// The first object below `object` (itself included) with this role.
Owned<AtspiAccessible> find_role(AtspiAccessible* object, std::string_view role, int depth = 0) {
  if (role_of(object) == role) {
    // The caller keeps its own reference, so the result needs one more; without it both owners
    // would release the same one.
    return Owned<AtspiAccessible>(static_cast<AtspiAccessible*>(g_object_ref(object)));
  }
  if (depth >= deepest) return nullptr;
  for (auto& child : children_of(object)) {
    if (auto found = find_role(child.get(), role, depth + 1)) return found;
  }
  return nullptr;
}

// Searches depth first, each object before its children, so of several objects with the same role
// and name the first in tree order wins.
Owned<AtspiAccessible> find_object(AtspiAccessible* object, std::string_view role,
                                   std::string_view name, int depth = 0) {
  if (role_of(object) == role && name_of(object) == name) {
    return Owned<AtspiAccessible>(static_cast<AtspiAccessible*>(g_object_ref(object)));
  }
  if (depth >= deepest) return nullptr;
  for (auto& child : children_of(object)) {
    if (auto found = find_object(child.get(), role, name, depth + 1)) return found;
  }
  return nullptr;
}

// The top-level window with this title, in whichever application has it.
Owned<AtspiAccessible> window_named(std::string_view title) {
  Owned<AtspiAccessible> desktop(atspi_get_desktop(0));
  if (!desktop) return nullptr;
  for (auto& application : children_of(desktop.get())) {
    // Read afresh: the program's pages change under a cache that trusts their events.
    atspi_accessible_clear_cache(application.get());
    for (auto& window : children_of(application.get())) {
      // window is a reference into the list, so it has to be moved out before the list releases
      // its elements.
      if (name_of(window.get()) == title) return std::move(window);
    }
  }
  return nullptr;
}

Owned<AtspiAccessible> document_of(std::string_view title) {
  auto window = window_named(title);
  return window ? find_role(window.get(), "document web") : nullptr;
}

// The live politeness of an object inside a live region, or empty.
std::string live_of(const std::map<std::string, std::string>& attributes) {
  // container-live, which gives the politeness of the enclosing region, is asked first. "off"
  // counts as absent, so "off" there and "polite" in live gives "polite".
  for (const char* key : {"container-live", "live"}) {
    const auto found = attributes.find(key);
    if (found != attributes.end() && found->second != "off") return found->second;
  }
  return {};
}

}  // namespace

// --- Reading a tree ----------------------------------------------------------------------------

std::string AccessibleNode::reading() const {
  // An object without text reads as its name and then its children, one per line, skipping empty
  // ones: name "Menu" with children "Open", "" and "Quit" gives "Menu", "Open" and "Quit" on three
  // lines.
  if (!text) {
    std::string out = name;
    for (const auto& child : children) {
      const auto part = child.reading();
      if (part.empty()) continue;
      if (!out.empty()) out += '\n';
      out += part;
    }
    return out;
  }
  std::string out;
  std::size_t next_child = 0;
  std::string_view rest = *text;
  while (!rest.empty()) {
    // Each placeholder is replaced by the next child's reading, so "See ", a placeholder and "
    // now" with a child reading "help" give "See help now". A placeholder beyond the last child is
    // dropped.
    const auto at = rest.find(object_replacement_utf8);
    out += rest.substr(0, at);
    if (at == std::string_view::npos) break;
    if (next_child < children.size()) out += children[next_child++].reading();
    rest.remove_prefix(at + object_replacement_utf8.size());
  }
  // Children that the text does not place are read after it.
  for (; next_child < children.size(); ++next_child) out += '\n' + children[next_child].reading();
  return out;
}

const AccessibleNode* AccessibleNode::find(
    const std::function<bool(const AccessibleNode&)>& wanted) const {
  if (wanted(*this)) return this;
  for (const auto& child : children) {
    if (const auto* found = child.find(wanted)) return found;
  }
  return nullptr;
}

// --- Events ------------------------------------------------------------------------------------

struct ScreenReader::Events {
  // An event as it came; read into an announcement (or dropped) once the test waits.
  struct Heard {
    std::string type;
    Owned<AtspiAccessible> source;
    Owned<AtspiAccessible> child;  // children-changed
    std::string inserted;          // text-changed
  };

  Owned<AtspiEventListener> listener;
  bool connected = false;
  std::deque<Heard> heard;
  // Only appended to, so an index taken as a mark stays valid.
  std::vector<Announcement> announcements;

  // libatspi calls this with the Events pointer given in the constructor. It only copies the event
  // into the queue; the queries wait for read_heard, outside the callback.
  static void on_event(AtspiEvent* event, void* self) {
    auto& events = *static_cast<Events*>(self);
    Heard one{
        .type = event->type != nullptr ? event->type : "",
        .source = Owned<AtspiAccessible>(
            event->source != nullptr ? static_cast<AtspiAccessible*>(g_object_ref(event->source))
                                     : nullptr),
        .child = nullptr,
        .inserted = {}};
    if (G_VALUE_HOLDS(&event->any_data, ATSPI_TYPE_ACCESSIBLE)) {
      if (auto* child = g_value_get_object(&event->any_data)) {
        one.child.reset(static_cast<AtspiAccessible*>(g_object_ref(child)));
      }
    } else if (G_VALUE_HOLDS_STRING(&event->any_data)) {
      if (const char* text = g_value_get_string(&event->any_data)) one.inserted = text;
    }
    events.heard.push_back(std::move(one));
    // The listener owns the event it gets; freeing it drops the event's references, which is why
    // source and child took their own.
    g_boxed_free(ATSPI_TYPE_EVENT, event);
  }

  // What a screen reader announces of what was heard: objects added to a live region or alerts
  // added, and text inserted into a live region.
  void read_heard() {
    while (!heard.empty()) {
      auto one = std::move(heard.front());
      heard.pop_front();
      if (!one.source) continue;
      const auto live = live_of(attributes_of(one.source.get()));
      if (one.type.starts_with("object:children-changed:add") && one.child) {
        const auto child = read_node(one.child.get());
        const bool alert = child.role == "notification" || child.role == "alert";
        const auto child_live = live_of(child.attributes);
        // Outside a live region only an alert counts; a child's own live attribute is not enough.
        if (live.empty() && !alert) continue;
        // The region's politeness comes first, then the child's own; an alert with neither is
        // "assertive".
        announcements.push_back(
            {.event = "object:children-changed:add",
             .live = !live.empty() ? live : (child_live.empty() ? "assertive" : child_live),
             .added = child.reading()});
      } else if (one.type.starts_with("object:text-changed:insert") && !live.empty()) {
        announcements.push_back(
            {.event = "object:text-changed:insert", .live = live, .added = one.inserted});
      }
    }
  }
};

ScreenReader::ScreenReader() : events_(std::make_unique<Events>()) {
  // atspi_init gives 0 on success and 1 when already initialized; a larger result leaves the
  // reader unconnected and the destructor with nothing to undo.
  if (atspi_is_initialized() == FALSE && atspi_init() > 1) return;
  events_->connected = true;
  // The listener keeps a raw pointer to Events, so Events sits behind a unique_ptr at a fixed
  // address and must outlive the registration.
  events_->listener.reset(atspi_event_listener_new(&Events::on_event, events_.get(), nullptr));
  for (const char* type : {"object:children-changed", "object:text-changed"}) {
    ErrorSlot error;
    atspi_event_listener_register(events_->listener.get(), type, error.out());
  }
}

ScreenReader::~ScreenReader() {
  if (!events_->connected) return;
  for (const char* type : {"object:children-changed", "object:text-changed"}) {
    ErrorSlot error;
    atspi_event_listener_deregister(events_->listener.get(), type, error.out());
  }
  // The deregistrations go to the registry without waiting for its answers; a call that the
  // registry answers after them returns once they have come, so that none is left waiting.
  Owned<AtspiAccessible> desktop(atspi_get_desktop(0));
  if (desktop) {
    // Without this the child count could be answered from the cache, with no call to the registry.
    atspi_accessible_clear_cache(desktop.get());
    ErrorSlot error;
    (void)atspi_accessible_get_child_count(desktop.get(), error.out());
  }
  while (g_main_context_iteration(nullptr, FALSE) != FALSE) {
  }
  // The queued events hold references to accessibles, which are released before atspi_exit.
  events_->heard.clear();
  events_->listener.reset();
  // libatspi's connection and cache go with it.
  atspi_exit();
}

bool ScreenReader::connected() const { return events_->connected; }

std::optional<AccessibleNode> ScreenReader::document(std::string_view window_title) {
  auto document = document_of(window_title);
  if (!document) return std::nullopt;
  return read_node(document.get());
}

bool ScreenReader::activate(std::string_view window_title, std::string_view role,
                            std::string_view name) {
  auto document = document_of(window_title);
  auto object = document ? find_object(document.get(), role, name) : nullptr;
  if (!object) return false;
  Owned<AtspiAction> action(atspi_accessible_get_action_iface(object.get()));
  if (!action) return false;
  ErrorSlot error;
  // Action 0 is the object's first action. True says that the request succeeded, not that the page
  // has finished reacting.
  return atspi_action_do_action(action.get(), 0, error.out()) != FALSE;
}

bool ScreenReader::focus(std::string_view window_title, std::string_view role,
                         std::string_view name) {
  auto document = document_of(window_title);
  auto object = document ? find_object(document.get(), role, name) : nullptr;
  if (!object) return false;
  Owned<AtspiComponent> component(atspi_accessible_get_component_iface(object.get()));
  if (!component) return false;
  ErrorSlot error;
  return atspi_component_grab_focus(component.get(), error.out()) != FALSE;
}

// Handles the pending events without blocking, then returns the number of announcements so far,
// which is the index the next one will get.
std::size_t ScreenReader::announcements_mark() {
  while (g_main_context_iteration(nullptr, FALSE) != FALSE) {
  }
  events_->read_heard();
  return events_->announcements.size();
}

std::optional<Announcement> ScreenReader::wait_for_announcement(
    const std::function<bool(const Announcement&)>& wanted, std::size_t from,
    std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // The search comes before the deadline test, so a zero timeout still looks once at what has
    // been queued. Each pass starts again at `from`, so `wanted` may see the same announcement
    // repeatedly.
    events_->read_heard();
    for (std::size_t i = from; i < events_->announcements.size(); ++i) {
      if (wanted(events_->announcements[i])) return events_->announcements[i];
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    // Events come in through the default main context; wait for the next one a little while.
    if (g_main_context_iteration(nullptr, FALSE) == FALSE) std::this_thread::sleep_for(20ms);
  }
}

std::vector<Announcement> ScreenReader::announcements_from(std::size_t from) {
  (void)announcements_mark();
  if (from >= events_->announcements.size()) return {};
  return {events_->announcements.begin() + static_cast<std::ptrdiff_t>(from),
          events_->announcements.end()};
}

}  // namespace brisel::test
