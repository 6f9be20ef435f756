// The old installation of the whole-program tests, laid out and dumped.
#include "tests/support/installation.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "platform/text.h"
#include "tests/support/databases.h"
#include "tests/support/temp_dir.h"

namespace test_support {

namespace fs = std::filesystem;

const std::vector<std::pair<std::string, std::vector<std::string>>>& RunDatabases() {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> databases = {
      {"order.dba", {"code", "itemlt", "itemp", "report", "sendn", "shou", "tuser", "userid"}},
      {"backup.dba", {"jxc_citem", "sheng", "shou"}},
      {"report.dbn", {"report"}},
      {"code.dbn", {"code"}},
  };
  return databases;
}

const std::vector<std::string>& RunSettingsFiles() {
  static const std::vector<std::string> files = {"notice.ini", "noticet.ini", "vsxut.dba"};
  return files;
}

std::string ApplicationText(const std::string& utf8) {
  std::string crlf;
  for (char c : utf8) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return platform::Utf8ToCp936(crlf);
}

std::string ReadableText(const std::string& cp936) {
  std::string utf8 = platform::Cp936ToUtf8(cp936);
  utf8.erase(std::remove(utf8.begin(), utf8.end(), '\r'), utf8.end());
  if (!utf8.empty() && utf8.back() != '\n') utf8 += '\n';
  return utf8;
}

std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void WriteExecutable(const std::string& path, const std::string& text) {
  WriteFile(path, text);
  fs::permissions(path, fs::perms{0755});
}

void MakeOldInstallation(const std::string& app_dir, const std::string& config_dir) {
  MakeInstallation(app_dir, "full_run");
  for (const std::string& name : RunSettingsFiles()) {
    WriteFile(app_dir + name, ApplicationText(ReadFile(FixturePath("full_run/files/" + name))));
  }
  fs::create_directories(config_dir + "Vandrel");
  WriteFile(config_dir + "Vandrel/international.ini",
            ApplicationText(ReadFile(FixturePath("full_run/files/international.ini"))));
  WriteFile(app_dir + "print.dll", "print");
}

std::string DumpInstallation(const std::string& app_dir, const std::string& config_dir,
                             SettingsText settings_text) {
  auto settings = [settings_text](const std::string& path) -> std::string {
    std::optional<std::string> bytes = ReadFileIfExists(path);
    if (!bytes) return "(absent)\n";
    return settings_text == SettingsText::kReadable ? ReadableText(*bytes) : *bytes;
  };

  std::string out = "== files in the application directory\n";
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(app_dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) out += name + "\n";

  for (const auto& [file, tables] : RunDatabases()) {
    out += "\n== " + file + "\n";
    if (!fs::exists(app_dir + file)) {
      out += "(absent)\n";
      continue;
    }
    auto db = OpenDatabase(app_dir + file, file == "backup.dba" ? BackupPassword() : "");
    out += ReviewDump(*db, tables);
  }

  for (const std::string& name : RunSettingsFiles()) {
    out += "\n== " + name + "\n" + settings(app_dir + name);
  }
  out += "\n== user's international.ini\n" + settings(config_dir + "Vandrel/international.ini");
  return out;
}

}  // namespace test_support
