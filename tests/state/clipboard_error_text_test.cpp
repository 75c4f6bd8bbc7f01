#include "state/clipboard_error_text.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>

#include "state/i18n.hpp"
#include "support_code/locale_tables.hpp"

namespace brisel::state {
namespace {

using platform::ClipboardError;
using platform::ClipboardFault;

// Each way the clipboard can fail is told in each UI language by that language's own table, by
// a sentence of its own; the log keeps the clipboard's English description of what happened.
TEST(ClipboardErrorText, EveryFaultInEveryLanguageComesFromItsTable) {
  constexpr ClipboardFault every_fault[] = {
      ClipboardFault::unavailable, ClipboardFault::kept_changing, ClipboardFault::refused,
      ClipboardFault::taken,       ClipboardFault::malformed,     ClipboardFault::closing,
  };
  for (const auto language : ui_language_codes) {
    std::set<std::string> sentences;
    for (const auto fault : every_fault) {
      const auto key = clipboard_fault_key(fault);
      const auto sentence = test::table_text(language, key);
      ASSERT_FALSE(sentence.empty()) << language << " has no " << key;
      const ClipboardError error{fault, "the X server said no"};
      EXPECT_EQ(clipboard_error_text_in(language, error), sentence) << language << " " << key;
      EXPECT_EQ(clipboard_error_log(error), "the X server said no");
      sentences.insert(sentence);
    }
    EXPECT_EQ(sentences.size(), std::size(every_fault)) << language << " says two alike";
  }
}

}  // namespace
}  // namespace brisel::state
