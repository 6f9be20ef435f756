// The old installation of the whole-program tests (tests/fixtures/full_run) as a test lays
// it out in an application directory, and everything a run may change in it as one text:
// the files in the directory, the tables the run touches, the settings files and the
// user's regional settings.
//
// The fixtures keep settings files as UTF-8 with LF line ends; the application keeps them
// in code page 936 with CRLF line ends.
#ifndef VANDREL_TESTS_SUPPORT_INSTALLATION_H_
#define VANDREL_TESTS_SUPPORT_INSTALLATION_H_

#include <string>
#include <utility>
#include <vector>

namespace test_support {

// The tables a run touches, by database file.
const std::vector<std::pair<std::string, std::vector<std::string>>>& RunDatabases();

// The settings files a run reads and writes in the application directory.
const std::vector<std::string>& RunSettingsFiles();

// A text kept in the fixtures (UTF-8, LF) as the application keeps it (CP936, CRLF).
std::string ApplicationText(const std::string& utf8);

// The reverse, for a reviewer: UTF-8 with LF line ends, ending in a line end.
std::string ReadableText(const std::string& cp936);

// `text` in single quotes for the shell, a quote inside written as '\''.
std::string ShellQuoted(const std::string& text);

// Writes `text` to `path` and makes it executable.
void WriteExecutable(const std::string& path, const std::string& text);

// Lays out the old installation in `app_dir`: the databases of tests/fixtures/full_run,
// its settings files in application text and "print.dll"; and the user's regional
// settings ("Vandrel/international.ini") under `config_dir`, the XDG_CONFIG_HOME of the
// run. The programs (update, vandex.exe, vandex.dll) are the caller's to put there.
// REQUIRES: both directories exist and end in the directory separator.
void MakeOldInstallation(const std::string& app_dir, const std::string& config_dir);

// How a dump shows the settings files: as a reviewer reads them (ReadableText), or byte
// for byte, so that a line end or an encoding that changed shows too.
enum class SettingsText { kReadable, kExact };

// Everything a run may change, as text: the names of the files in `app_dir`, the tables
// of RunDatabases() in the reviewed form (ReviewDump), the settings files and the user's
// international.ini under `config_dir`; what is missing is "(absent)". Two dumps compare
// equal when nothing a run changes differs.
std::string DumpInstallation(const std::string& app_dir, const std::string& config_dir,
                             SettingsText settings_text);

}  // namespace test_support

#endif  // VANDREL_TESTS_SUPPORT_INSTALLATION_H_
