// The whole program on an old installation: the built `update` runs with "9800" in a
// temporary application directory holding every database and settings file, and the
// databases and settings files afterwards must equal a reviewed, readable dump checked in
// under tests/fixtures/full_run. A second run on the result must equal its own dump, which
// differs from the first only where the steps repeat by design. Both runs must start the
// stand-in main application.
//
// Setting VANDREL_REGENERATE_EXPECTED=1 writes the dumps of this run over the checked-in
// ones (review the difference before committing it).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/database.h"
#include "platform/text.h"
#include "tests/support/databases.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::FixturePath;
using test_support::ReadFile;
using test_support::WriteFile;

// The tables the run touches, by database file; a table that does not exist is dumped
// as absent.
const std::vector<std::pair<std::string, std::vector<std::string>>> kDatabases = {
    {"order.dba", {"code", "itemlt", "itemp", "report", "sendn", "shou", "tuser", "userid"}},
    {"backup.dba", {"jxc_citem", "sheng", "shou"}},
    {"report.dbn", {"report"}},
    {"code.dbn", {"code"}},
};
const std::vector<std::string> kSettingsFiles = {"notice.ini", "noticet.ini", "vsxut.dba"};

// A settings file kept in the fixtures as UTF-8 with LF line ends, as the application
// keeps it: code page 936 with CRLF line ends.
std::string ApplicationText(const std::string& utf8) {
  std::string crlf;
  for (char c : utf8) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return platform::Utf8ToCp936(crlf);
}

// The reverse, for the dump.
std::string ReadableText(const std::string& cp936) {
  std::string utf8 = platform::Cp936ToUtf8(cp936);
  utf8.erase(std::remove(utf8.begin(), utf8.end(), '\r'), utf8.end());
  if (!utf8.empty() && utf8.back() != '\n') utf8 += '\n';
  return utf8;
}

// The stand-in main application: records each start (its name, arguments and whether it
// was started in the application directory) in `log`.
std::string StandIn(const std::string& name, const std::string& app_dir, const std::string& log) {
  return "#!/bin/sh\n"
         "if [ \"$(pwd)/\" = \"" +
         app_dir +
         "\" ]; then where=appdir; else where=elsewhere; fi\n"
         "echo \"" +
         name + " started in $where with [$*]\" >> \"" + log + "\"\n";
}

void WriteExecutable(const std::string& path, const std::string& text) {
  WriteFile(path, text);
  ::chmod(path.c_str(), 0755);
}

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class FullUpgradeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("VANDREL_BIN_DIR");
    if (bin == nullptr || !fs::exists(fs::path(bin) / "update")) {
      GTEST_SKIP() << "the built update program is not available (VANDREL_BIN_DIR)";
    }
    fs::copy_file(fs::path(bin) / "update", app_.File("update"));
    ::chmod(app_.File("update").c_str(), 0755);

    test_support::MakeInstallation(app_.path(), "full_run");
    for (const std::string& name : kSettingsFiles) {
      WriteFile(app_.File(name), ApplicationText(ReadFile(FixturePath("full_run/files/" + name))));
    }
    fs::create_directories(config_.File("Vandrel"));
    WriteFile(config_.File("Vandrel/international.ini"),
              ApplicationText(ReadFile(FixturePath("full_run/files/international.ini"))));

    WriteExecutable(app_.File("vandex.exe"), StandIn("old vandex", app_.path(), Log()));
    WriteExecutable(app_.File("vandex.dll"), StandIn("new vandex", app_.path(), Log()));
    WriteFile(app_.File("print.dll"), "print");
  }

  std::string Log() const { return config_.File("started.log"); }

  // Runs `update 9800` in the application directory and waits for it to end; then waits
  // a little for the stand-in it started to record its start.
  void RunUpdate(size_t expected_starts) {
    std::string command = "cd " + Quoted(app_.path()) +
                          " && XDG_CONFIG_HOME=" + Quoted(config_.path()) +
                          " timeout 60 ./update 9800 >" + Quoted(config_.File("stdout")) + " 2>" +
                          Quoted(config_.File("stderr"));
    int status = std::system(command.c_str());
    ASSERT_EQ(status, 0) << "update failed; stderr: " << ReadFile(config_.File("stderr"));
    for (int i = 0; i < 100 && Starts().size() < expected_starts; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  std::vector<std::string> Starts() const {
    std::vector<std::string> lines;
    if (!test_support::FileExists(Log())) return lines;
    std::ifstream in(Log());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Everything the run may change, as readable text.
  std::string Dump() const {
    std::string out = "== files in the application directory\n";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(app_.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) out += name + "\n";

    for (const auto& [file, tables] : kDatabases) {
      out += "\n== " + file + "\n";
      if (!fs::exists(app_.File(file))) {
        out += "(absent)\n";
        continue;
      }
      auto db = test_support::OpenDatabase(
          app_.File(file), file == "backup.dba" ? test_support::BackupPassword() : "");
      out += test_support::ReviewDump(*db, tables);
    }

    for (const std::string& name : kSettingsFiles) {
      out += "\n== " + name + "\n";
      out += fs::exists(app_.File(name)) ? ReadableText(ReadFile(app_.File(name))) : "(absent)\n";
    }
    out += "\n== user's international.ini\n";
    out += ReadableText(ReadFile(config_.File("Vandrel/international.ini")));
    return out;
  }

  // Compares the dump with the checked-in one, or replaces the checked-in one.
  void ExpectDump(const std::string& expected_name) {
    std::string actual = Dump();
    std::string path = FixturePath("full_run/" + expected_name);
    if (const char* regenerate = std::getenv("VANDREL_REGENERATE_EXPECTED");
        regenerate != nullptr && std::string(regenerate) == "1") {
      WriteFile(path, actual);
    }
    std::string saved = (fs::temp_directory_path() / ("vandrel-" + expected_name)).string();
    WriteFile(saved, actual);
    EXPECT_EQ(actual, ReadFile(path)) << "this run's dump is in " << saved;
  }

  test_support::TempDir app_{"vandrel-app-"};
  test_support::TempDir config_{"vandrel-config-"};
};

TEST_F(FullUpgradeTest, OldInstallationTwice) {
  RunUpdate(1);
  EXPECT_EQ(Starts(), (std::vector<std::string>{"new vandex started in appdir with []"}));
  ExpectDump("expected_first_run.txt");

  // The next release delivers its main executable again; the run repeats on the result.
  // What differs from the first dump is what the steps repeat or complete by design: the
  // template addresses and imports that needed the columns the first run added, the empty
  // did written over a missing one, the moved printed-out order deleted, the admin account
  // typed and the marketplace label of an account with a session, notice.ini marked
  // updated, and the grid columns shifted once more.
  WriteExecutable(app_.File("vandex.dll"), StandIn("newer vandex", app_.path(), Log()));
  RunUpdate(2);
  EXPECT_EQ(Starts(), (std::vector<std::string>{"new vandex started in appdir with []",
                                                "newer vandex started in appdir with []"}));
  ExpectDump("expected_second_run.txt");
}

}  // namespace
