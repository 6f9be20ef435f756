// Files as a hostile user of the machine may leave them in a shared application directory,
// on the real Windows file functions: entries planted under the names the replacements use
// for their new files, junctions and links that lead out of the directory, a second
// updater, and a settings file saved as UTF-16, read back through the profile functions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/database.h"
#include "platform/ado/ado.h"
#include "platform/directory_lock.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "tests/windows/win_test_util.h"

// After windows.h (through win_test_util.h), which it needs.
#include <winioctl.h>

namespace {

using win_test::Exists;
using win_test::ReadBytes;
using win_test::ScratchDir;
using win_test::WriteBytes;

// ---- Planted new files -----------------------------------------------------------------

// A folder or a file under "<name>.new": the replacement goes around it, and no new file
// is left beside the target.
TEST(PlantedNewFileWinTest, ReplacementsGoAroundWhatStandsThere) {
  for (const bool folder : {false, true}) {
    ScratchDir dir;
    const std::string ini = dir.File("vsxut.dba");
    const std::string copy = dir.File("copy.rmd");
    WriteBytes(ini, "[pacid]\r\nf2ck2=0\r\n");
    WriteBytes(dir.File("dict.rmd"), "dictionary");
    for (const std::string& planted : {ini + ".new", copy + ".new"}) {
      if (folder) {
        ASSERT_TRUE(CreateDirectoryA(planted.c_str(), nullptr));
      } else {
        WriteBytes(planted, "left by a killed run");
      }
    }
    platform::TIniFile vsxut(ini);
    vsxut.WriteInteger("pacid", "f2ck2", 1);
    vsxut.UpdateFile();
    EXPECT_EQ(ReadBytes(ini), "[pacid]\r\nf2ck2=1\r\n");
    ASSERT_TRUE(platform::DefaultFileSystem().CopyFile(dir.File("dict.rmd"), copy, false));
    EXPECT_EQ(ReadBytes(copy), "dictionary");
    int entries = 0;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(dir.File("*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do {
      if (std::strcmp(found.cFileName, ".") != 0 && std::strcmp(found.cFileName, "..") != 0) {
        ++entries;
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    // vsxut.dba, dict.rmd, copy.rmd, and the two planted folders that cannot be removed.
    EXPECT_EQ(entries, folder ? 5 : 3) << (folder ? "folders" : "files");
  }
}

// ---- Junctions out of the application directory ----------------------------------------

// The reparse data of a junction (a mount point), as FSCTL_SET_REPARSE_POINT takes it.
struct MountPointBuffer {
  DWORD tag;
  WORD data_length;
  WORD reserved;
  WORD substitute_offset;
  WORD substitute_length;
  WORD print_offset;
  WORD print_length;
  wchar_t paths[1024];
};

// Makes the folder `link` a junction to the folder `target` (full paths). False when the
// system cannot (an old wine).
bool MakeJunction(const std::wstring& link, const std::wstring& target) {
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  HANDLE folder = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  const std::wstring substitute = L"\\??\\" + target;
  MountPointBuffer buffer{};
  buffer.tag = IO_REPARSE_TAG_MOUNT_POINT;
  const WORD substitute_bytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  const WORD print_bytes = static_cast<WORD>(target.size() * sizeof(wchar_t));
  buffer.substitute_offset = 0;
  buffer.substitute_length = substitute_bytes;
  buffer.print_offset = static_cast<WORD>(substitute_bytes + sizeof(wchar_t));
  buffer.print_length = print_bytes;
  std::memcpy(buffer.paths, substitute.c_str(), substitute_bytes);
  std::memcpy(reinterpret_cast<char*>(buffer.paths) + buffer.print_offset, target.c_str(),
              print_bytes);
  buffer.data_length = static_cast<WORD>(8 + buffer.print_offset + print_bytes + sizeof(wchar_t));
  DWORD returned = 0;
  const bool made = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, &buffer,
                                    8 + buffer.data_length, nullptr, 0, &returned, nullptr) != 0;
  CloseHandle(folder);
  if (!made) RemoveDirectoryW(link.c_str());
  return made;
}

std::wstring Wide(const std::string& utf8) { return platform::win32::WidePath(utf8); }

class JunctionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBytes(outside_.File("victim"), "[login]\r\nupdate=5\r\n");
    WriteBytes(outside_.File("help.html"), "outside page");
    CreateDirectoryA(app_.File("inner").c_str(), nullptr);
    WriteBytes(app_.File("inner\\help.html"), "inside page");
    WriteBytes(app_.File("dict.rmd"), "dictionary");
    std::wstring out = Wide(outside_.Utf8Path());
    out.pop_back();
    std::wstring in = Wide(app_.Utf8File("inner"));
    if (!MakeJunction(Wide(app_.Utf8File("rept")), out) ||
        !MakeJunction(Wide(app_.Utf8File("help")), out) ||
        !MakeJunction(Wide(app_.Utf8File("rept2")), in)) {
      GTEST_SKIP() << "this system cannot make junctions";
    }
    platform::ConfineFilesTo(app_.Utf8Path());
  }
  void TearDown() override { platform::ConfineFilesTo(""); }

  void ExpectOutsideUntouched() {
    EXPECT_EQ(ReadBytes(outside_.File("victim")), "[login]\r\nupdate=5\r\n");
    EXPECT_EQ(ReadBytes(outside_.File("help.html")), "outside page");
    EXPECT_FALSE(Exists(outside_.File("dict.rmd")));
  }

  ScratchDir app_;
  ScratchDir outside_;
};

// rept a junction out of the directory: the dictionary copy is refused, and no file is
// made there; rept2 a junction to a folder inside: the copy goes through it.
TEST_F(JunctionTest, CopyGoesThroughOnlyJunctionsThatStayInside) {
  platform::FileSystem& files = platform::DefaultFileSystem();
  EXPECT_FALSE(files.CopyFile(app_.Utf8File("dict.rmd"), app_.Utf8File("rept\\dict.rmd"), false));
  EXPECT_TRUE(files.CopyFile(app_.Utf8File("dict.rmd"), app_.Utf8File("rept2\\dict.rmd"), false));
  EXPECT_EQ(ReadBytes(app_.File("inner\\dict.rmd")), "dictionary");
  ExpectOutsideUntouched();
}

// help a junction out of the directory: the page's time is not read and it is not deleted.
TEST_F(JunctionTest, HelpPageBeyondAJunctionIsLeftAlone) {
  platform::FileSystem& files = platform::DefaultFileSystem();
  EXPECT_FALSE(files.LastWriteTime(app_.Utf8File("help\\help.html")).has_value());
  EXPECT_FALSE(files.DeleteFile(app_.Utf8File("help\\help.html")));
  EXPECT_TRUE(files.LastWriteTime(app_.Utf8File("rept2\\help.html")).has_value());
  ExpectOutsideUntouched();
}

// An INI file beyond a junction reads as one that cannot be read, and its write fails as
// an unwritable file's does.
TEST_F(JunctionTest, SettingsBeyondAJunctionAreNeitherReadNorWritten) {
  platform::TIniFile notice(app_.Utf8File("rept\\victim"));
  EXPECT_EQ(notice.ReadInteger("login", "update", 0), 0);
  notice.WriteInteger("login", "update", 1);
  EXPECT_THROW(notice.UpdateFile(), platform::EIniFileException);
  ExpectOutsideUntouched();
}

// A database beyond a junction that leads out is one that cannot be opened, whether it is
// a connection's file or a file a statement names with "in '...'"; beyond a junction to a
// folder inside, it is used.
TEST_F(JunctionTest, DatabasesBeyondAJunctionAreOpenedOnlyInside) {
  for (const std::string& path :
       {outside_.Utf8File("t.dba"), app_.Utf8File("inner\\t.dba"), app_.Utf8File("main.dba")}) {
    auto db = engine::Database::Create(path, "");
    db->Execute("create table t (n int)");
    db->Execute("insert into t (n) values (1)");
  }
  const std::string outside = ReadBytes(outside_.File("t.dba"));
  const std::string jet = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=";
  const auto run = [&](const std::string& connected, const std::string& sql) {
    platform::TADOQuery query;
    query.SetConnectionString(jet + connected);
    query.SQL.Add(sql);
    query.ExecSQL();
  };
  const std::string out = app_.Utf8File("rept\\t.dba");
  const std::string in = app_.Utf8File("rept2\\t.dba");
  const std::string main = app_.Utf8File("main.dba");
  EXPECT_THROW(run(out, "insert into t (n) values (2)"), platform::EDatabaseError);
  EXPECT_THROW(run(main, "insert into t select * from t in '" + out + "'"),
               platform::EDatabaseError);
  EXPECT_THROW(run(main, "insert into t in '" + out + "' select * from t"),
               platform::EDatabaseError);
  EXPECT_EQ(ReadBytes(outside_.File("t.dba")), outside);
  EXPECT_FALSE(Exists(outside_.File("t.dba-wal")));
  EXPECT_NO_THROW(run(in, "insert into t (n) values (2)"));
  EXPECT_NO_THROW(run(main, "insert into t select * from t in '" + in + "'"));
  EXPECT_EQ(engine::Database::Open(main, "")->Query("select * from t").rows.size(), 3u);
}

// ---- One updater per directory ---------------------------------------------------------

// A second lock of the same directory, from another process: update.exe started in a
// directory whose lock is held ends at once and changes nothing.
TEST(DirectoryLockWinTest, UpdaterInALockedDirectoryEndsAtOnce) {
  ScratchDir app;
  ASSERT_TRUE(CopyFileA((win_test::BinDir() + "update_test_build.exe").c_str(),
                        app.File("update.exe").c_str(), FALSE));
  WriteBytes(app.File("vandex.dll"), "new");
  WriteBytes(app.File("notice.ini"), "[news]\r\nitem=1\r\n");
  SetEnvironmentVariableA("VANDREL_TIMER_INTERVAL_MS", "50");
  {
    platform::DirectoryLock first(app.Utf8Path());
    ASSERT_TRUE(first.Held());
    win_test::Process update(app.File("update.exe"), "9800", app.path());
    ASSERT_TRUE(update.Started());
    EXPECT_TRUE(update.Wait(20000)) << "the second updater did not end";
  }
  EXPECT_TRUE(Exists(app.File("vandex.dll")));
  EXPECT_FALSE(Exists(app.File("vandex.exe")));
  EXPECT_EQ(ReadBytes(app.File("notice.ini")), "[news]\r\nitem=1\r\n");
  EXPECT_FALSE(Exists(app.File("vsxut.dba")));
  // Released, the directory's lock can be taken again.
  EXPECT_TRUE(platform::DirectoryLock(app.Utf8Path()).Held());
}

// ---- UTF-16 settings files -------------------------------------------------------------

std::string Utf16File(const std::wstring& text) {
  std::string bytes = "\xFF\xFE";
  for (wchar_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>((unit >> 8) & 0xFF);
  }
  return bytes;
}

// A file saved as UTF-16 is written in UTF-16, and the profile functions read what was
// written, every other key kept.
TEST(Utf16IniWinTest, WrittenAsTheProfileFunctionsReadIt) {
  ScratchDir dir;
  const std::string path = dir.File("vsxut.dba");
  WriteBytes(path, Utf16File(L"[sec]\r\ncount=1\r\nitem0=\u4E2D\u901A\u7535\u5B50\r\n"));
  platform::TIniFile vsxut(path);
  EXPECT_EQ(vsxut.ReadString("sec", "item0", ""), "\xD6\xD0\xCD\xA8\xB5\xE7\xD7\xD3");
  vsxut.WriteInteger("sec", "count", 2);
  vsxut.WriteString("sec", "item1", "\xB5\xE7\xD7\xD3-\xB2\xCB\xC4\xF1");
  vsxut.UpdateFile();
  EXPECT_EQ(ReadBytes(path).substr(0, 2), "\xFF\xFE");
  char value[64] = {};
  GetPrivateProfileStringA("sec", "count", "", value, sizeof value, path.c_str());
  EXPECT_STREQ(value, "2");
  GetPrivateProfileStringA("sec", "item0", "", value, sizeof value, path.c_str());
  EXPECT_STREQ(value, "\xD6\xD0\xCD\xA8\xB5\xE7\xD7\xD3");
  GetPrivateProfileStringA("sec", "item1", "", value, sizeof value, path.c_str());
  EXPECT_STREQ(value, "\xB5\xE7\xD7\xD3-\xB2\xCB\xC4\xF1");
}

}  // namespace
