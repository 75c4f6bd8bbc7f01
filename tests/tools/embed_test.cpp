// The embedding tool, run as the build runs it, on files whose names a shell would misread.
#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "build_paths.hpp"
#include "support/files.hpp"
#include "support_code/temp_dir.hpp"

namespace brisel::tools {
namespace {

// Runs the tool with no PATH at all (so no command-line encoder could be found); its exit code.
int run_embed(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{BRISEL_EMBED_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> args;
  for (auto& arg : argv) {
    args.push_back(arg.data());
  }
  args.push_back(nullptr);
  std::string no_path = "PATH=/nonexistent";
  char* env[] = {no_path.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), env) != 0) {
    return -1;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The bytes of the first string literal of the generated source after `marker`: its pieces
// joined, octal escapes decoded.
std::string literal_after(const std::string& source, const std::string& marker) {
  std::size_t at = source.find(marker);
  EXPECT_NE(at, std::string::npos) << marker;
  std::string bytes;
  at = source.find('"', at);
  while (at != std::string::npos && source[at] == '"') {
    for (++at; source[at] != '"'; ++at) {
      if (source[at] == '\\') {
        bytes.push_back(static_cast<char>(std::stoi(source.substr(at + 1, 3), nullptr, 8)));
        at += 3;
      } else {
        bytes.push_back(source[at]);
      }
    }
    at = source.find_first_not_of(" \n", at + 1);
  }
  return bytes;
}

std::string brotli_decode(const std::string& compressed, std::size_t size) {
  std::string out(size, '\0');
  std::size_t decoded = size;
  const auto result = BrotliDecoderDecompress(
      compressed.size(), reinterpret_cast<const std::uint8_t*>(compressed.data()), &decoded,
      reinterpret_cast<std::uint8_t*>(out.data()));
  EXPECT_EQ(result, BROTLI_DECODER_RESULT_SUCCESS);
  out.resize(decoded);
  return out;
}

TEST(Embed, CompressesInProcessWhateverTheFileIsCalled) {
  test::TempDir dir;
  std::mt19937 random(3);
  std::string contents = "<html>embedded page</html>\n";
  for (int i = 0; i < 5000; ++i) {
    contents.push_back(static_cast<char>(random() % 7 == 0 ? random() : 'a' + random() % 3));
  }
  const auto input = dir.path() / "it's $(page) `x`.html";
  std::ofstream(input, std::ios::binary) << contents;
  const auto output = dir.path() / "out" / "pages.cpp";

  ASSERT_EQ(run_embed({output.string(), "ns", "pages", "BROTLI", input.string()}), 0);
  const std::string source = support::read_file(output).value_or("");
  EXPECT_NE(source.find("it's $(page) `x`.html"), std::string::npos);
  EXPECT_EQ(brotli_decode(literal_after(source, "file_0[] ="), contents.size() * 2), contents);
}

}  // namespace
}  // namespace brisel::tools
