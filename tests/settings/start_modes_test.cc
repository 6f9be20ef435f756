// The start modes are named once (settings/start_modes.h): no other source file of the
// program, its tools or its benchmarks compares with or passes their values as literals,
// so that a mode changed there is changed everywhere. Comments may name the values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "settings/start_modes.h"

namespace {

namespace fs = std::filesystem;

fs::path SourceRoot() {
  if (const char* source = std::getenv("VANDREL_SOURCE_DIR"); source != nullptr && *source) {
    return source;
  }
  return fs::path(__FILE__).parent_path().parent_path().parent_path();
}

// `line` without its comment: from a "//" outside a string or character literal on.
std::string CodeOf(const std::string& line) {
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      if (c == '\\') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
      return line.substr(0, i);
    }
  }
  return line;
}

// Every "<file>:<line>: <text>" of the sources under `dirs` whose code holds one of the
// start modes as a string literal, start_modes.h left out.
std::vector<std::string> LiteralStartModes(const std::vector<std::string>& dirs) {
  const std::string literals[] = {'"' + std::string(start_mode::kWatchdog) + '"',
                                  '"' + std::string(start_mode::kRelaunch) + '"',
                                  '"' + std::string(start_mode::kReleaseRelaunch) + '"'};
  const fs::path root = SourceRoot();
  std::vector<std::string> found;
  for (const std::string& dir : dirs) {
    for (const auto& entry : fs::recursive_directory_iterator(root / dir)) {
      const fs::path& path = entry.path();
      if (!entry.is_regular_file() || (path.extension() != ".cc" && path.extension() != ".h")) {
        continue;
      }
      if (path.filename() == "start_modes.h") continue;
      std::ifstream in(path);
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        const std::string code = CodeOf(line);
        for (const std::string& literal : literals) {
          if (code.find(literal) != std::string::npos) {
            found.push_back(fs::relative(path, root).string() + ":" + std::to_string(number) +
                            ": " + line);
          }
        }
      }
    }
  }
  return found;
}

TEST(StartModesTest, CommentsAreNotCode) {
  EXPECT_EQ(CodeOf("  if (a == \"9810\") {  // \"9800\""), "  if (a == \"9810\") {  ");
  EXPECT_EQ(CodeOf("  url = \"https://x\"; // y"), "  url = \"https://x\"; ");
  EXPECT_EQ(CodeOf("// \"9810\""), "");
}

TEST(StartModesTest, NamedOnlyInStartModesHeader) {
  const std::vector<std::string> found =
      LiteralStartModes({"app", "settings", "upgrade", "platform", "engine", "tools", "bench"});
  std::string listing;
  for (const std::string& place : found) listing += place + "\n";
  EXPECT_TRUE(found.empty()) << "start modes written as literals; use settings/start_modes.h:\n"
                             << listing;
}

}  // namespace
