// The old installation of the whole-program tests (tests/fixtures/full_run) as a test lays
// it out in an application directory, and everything a run may change in it as one text:
// the files in the directory, the tables the run touches, the settings files and the
// user's regional settings.
//
// The fixtures keep settings files as UTF-8 with LF line ends; the application keeps them
// in code page 936 with CRLF line ends.
#ifndef VANDREL_TESTS_SUPPORT_INSTALLATION_H_
#define VANDREL_TESTS_SUPPORT_INSTALLATION_H_

#include <map>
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

// Whether the order tables (shou of order.dba and of backup.dba) have the counter key 编号.
enum class OrderKey { kKeyed, kKeyless };

// Replaces shou in order.dba and backup.dba of `app_dir` by tables of the same columns and
// types (with 编号 as their counter key, or without it), holding a few hundred orders that
// exercise the order move. 订单号 begins with a letter that names the order's kind:
//   D  in backup.dba, due to move: printed before 2010, or printed when it was created;
//   N  in backup.dba, not due (printed later, created at another time or never printed);
//   O  order.dba's own orders, some printed out before 2010 (outb 2);
//   W  twins inside backup.dba, equal in every column but the key, due (V: not due);
//   T  twins across the databases, equal in every column but the key: in order.dba (an
//      earlier move copied it) and in backup.dba, due now (U: not due);
//   S  (keyed) same key and contents in both: an earlier move copied it and left the
//      backup copy, which is due;
//   X  (keyed) a due backup order whose key order.dba gives to a different order.
// No order due to move is printed out before 2010, so that a run on the result of a run
// changes nothing.
// REQUIRES: both databases exist with a table shou of the current columns (an old
// installation after one run).
void ReplaceOrders(const std::string& app_dir, OrderKey key);

// Every order of both shou tables as a multiset of whole rows: each row's values over the
// columns both tables have (in order.dba's order), joined by " | ", with how often it occurs
// across the two databases. A database that is missing counts no order.
std::map<std::string, int> OrderRows(const std::string& app_dir);

}  // namespace test_support

#endif  // VANDREL_TESTS_SUPPORT_INSTALLATION_H_
