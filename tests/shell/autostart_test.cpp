/*
 * Checks autostart against a real directory: enabling writes a desktop entry named after the
 * program's identifier under the config path, disabling removes it, and repeating either call
 * still succeeds. The quoting that the Exec line of such an entry needs is tested apart, on plain
 * strings.
 */
#include "shell/autostart.hpp"

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support_code/temp_dir.hpp"

namespace brisel::shell {
namespace {

TEST(Autostart, EnableWritesAnEntryAndDisableRemovesIt) {
  const test::TempDir dir;
  const Autostart autostart(dir.path() / "config", "/opt/brisel/parlwise-brisel");
  EXPECT_FALSE(autostart.is_enabled());
  ASSERT_TRUE(autostart.enable().has_value());
  EXPECT_TRUE(autostart.is_enabled());
  const auto text = support::read_file(autostart.entry_path()).value();
  EXPECT_NE(text.find("Exec=/opt/brisel/parlwise-brisel\n"), std::string::npos);
  EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
  EXPECT_EQ(autostart.entry_path(),
            dir.path() / "config" / "autostart" / "com.parlwise.brisel.desktop");
  ASSERT_TRUE(autostart.enable().has_value());  // again: still one entry
  ASSERT_TRUE(autostart.disable().has_value());
  EXPECT_FALSE(autostart.is_enabled());
  EXPECT_TRUE(autostart.disable().has_value());  // nothing left to remove
}

TEST(Autostart, ExecArgumentsAreQuoted) {
  EXPECT_EQ(quote_exec_argument("/usr/bin/brisel"), "/usr/bin/brisel");
  EXPECT_EQ(quote_exec_argument("/home/a b/brisel"), "\"/home/a b/brisel\"");
  // The C++ literal stands for two backslashes before the dollar sign. A desktop entry is
  // unescaped twice: the string value turns two backslashes into one, then the Exec quoting reads
  // that one as an escape for the dollar.
  EXPECT_EQ(quote_exec_argument("/x/$HOME"), "\"/x/\\\\$HOME\"");
  // A single percent sign starts a field code in an Exec line, so a literal one is doubled.
  EXPECT_EQ(quote_exec_argument("/x/100%"), "\"/x/100%%\"");
}

}  // namespace
}  // namespace brisel::shell
