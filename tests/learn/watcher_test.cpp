#include "learn/watcher.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace brisel::learn {
namespace {

using namespace std::chrono_literals;

// What the focused field shows; the test changes it between polls.
struct FieldState {
  bool password = false;
  std::optional<std::string> value;
  std::optional<std::size_t> caret;
  int reads = 0;
};

// A handle of element `element`; every handle reads the one field state.
class FakeField final : public platform::AccessibleField {
 public:
  FakeField(FieldState& state, int element) : state_(state), element_(element) {}
  bool is_password() override { return state_.password; }
  std::optional<std::string> text() override {
    ++state_.reads;
    return state_.value;
  }
  std::optional<std::size_t> caret() override { return state_.caret; }
  bool same_element(const platform::AccessibleField& other) const override {
    return static_cast<const FakeField&>(other).element_ == element_;
  }

 private:
  FieldState& state_;
  int element_;
};

class FakeAccessibility final : public platform::Accessibility {
 public:
  std::unique_ptr<platform::AccessibleField> focused_field() override {
    if (!focused_element) return nullptr;
    return std::make_unique<FakeField>(field, *focused_element);
  }

  FieldState field;
  std::optional<int> focused_element = 1;
};

struct Watch {
  FakeAccessibility accessibility;
  runtime::ManualClock clock;
  const runtime::MonotonicTime start = clock.monotonic_now();
  std::uint64_t generation = 7;
  // Runs before each poll's read: the user's edits, in order.
  std::deque<std::function<void()>> script;
  std::vector<std::vector<std::string>> learned;

  void run(const std::string& inserted) {
    const WatchDeps deps{
        .accessibility = accessibility,
        .clock = clock,
        .wait =
            [this](std::chrono::milliseconds d) {
              clock.advance(d);
              if (d == 1'500ms && !script.empty()) {
                script.front()();
                script.pop_front();
              }
              return true;
            },
        .generation = [this] { return generation; },
        .learned = [this](std::vector<std::string> words) { learned.push_back(std::move(words)); }};
    learn_watcher(deps, inserted, 7);
  }
};

const std::string inserted = "I will recieve it tomorrow.";

TEST(LearnWatcher, LearnsACorrectionOnceItHasSettled) {
  Watch w;
  w.accessibility.field.value = "Dear Ann, " + inserted + " Best, Bo";
  w.script = {
      [&] { w.accessibility.field.value = "Dear Ann, I will receive it tomorrow. Best, Bo"; }};
  w.run(inserted);
  EXPECT_EQ(w.learned, (std::vector<std::vector<std::string>>{{"receive"}}));
  EXPECT_EQ(w.accessibility.field.reads, 4) << "the first look, the edit and two stable polls";

  Watch moved;
  moved.accessibility.field.value = inserted;
  moved.script = {[&] {
    moved.accessibility.field.value = "I will receive it tomorrow.";
    moved.accessibility.focused_element = 2;
  }};
  moved.run(inserted);
  EXPECT_EQ(moved.learned, (std::vector<std::vector<std::string>>{{"receive"}}))
      << "leaving the field ends the watch with what it saw";

  Watch spaced;
  spaced.accessibility.field.value = inserted + " ";
  spaced.script = {[&] { spaced.accessibility.field.value = "I will receive it tomorrow. "; }};
  spaced.run(inserted);
  EXPECT_EQ(spaced.learned, (std::vector<std::vector<std::string>>{{"receive"}}))
      << "the space that follows the dictation also occurs inside it";
}

TEST(LearnWatcher, EndsWithoutLearning) {
  struct Case {
    const char* label;
    std::function<void(Watch&)> arrange;
  };
  const Case cases[] = {
      {"password field", [](Watch& w) { w.accessibility.field.password = true; }},
      {"nothing focused", [](Watch& w) { w.accessibility.focused_element.reset(); }},
      {"unreadable field", [](Watch& w) { w.accessibility.field.value.reset(); }},
      {"inserted text not there", [](Watch& w) { w.accessibility.field.value = "other text"; }},
      {"found twice, caret unknown",
       [](Watch& w) { w.accessibility.field.value = inserted + " " + inserted; }},
      {"a newer dictation",
       [](Watch& w) {
         w.script = {[&w] {
           w.accessibility.field.value = "I will receive it tomorrow.";
           w.generation = 8;
         }};
       }},
      {"no change for 45 s", [](Watch&) {}},
      {"anchor deleted",
       [](Watch& w) {
         w.accessibility.field.value = "Dear Ann, " + inserted;
         w.script = {[&w] { w.accessibility.field.value = "I will receive it tomorrow."; }};
       }},
      {"focus moved away unedited",
       [](Watch& w) { w.script = {[&w] { w.accessibility.focused_element = 2; }}; }},
  };
  for (const auto& c : cases) {
    Watch w;
    w.accessibility.field.value = inserted;
    c.arrange(w);
    w.run(inserted);
    EXPECT_TRUE(w.learned.empty()) << c.label;
    EXPECT_LE(w.clock.monotonic_now() - w.start, 47s) << c.label << ": ends within about 45 s";
  }
}

TEST(LearnWatcher, TheCaretPicksOneOfSeveralMatches) {
  EXPECT_EQ(find_char_matches(U"aaaa", U"aa"), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_TRUE(find_char_matches(U"ab", U"abc").empty());
  EXPECT_TRUE(find_char_matches(U"ab", U"").empty());
  EXPECT_EQ(nearest_match({0, 10, 20}, 5, 16), 10u);
  EXPECT_EQ(nearest_match({0, 10}, 5, 10), 0u) << "equal distance: the earlier";

  Watch w;
  const std::string twice = inserted + " " + inserted;
  w.accessibility.field.value = twice;
  w.accessibility.field.caret = twice.size();  // ASCII: bytes are characters
  w.script = {[&] { w.accessibility.field.value = inserted + " I will receive it tomorrow."; }};
  w.run(inserted);
  EXPECT_EQ(w.learned, (std::vector<std::vector<std::string>>{{"receive"}}));
}

}  // namespace
}  // namespace brisel::learn
