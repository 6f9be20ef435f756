// Files as a hostile user of the machine may leave them in a shared application directory:
// entries planted under the names the replacements use for their new files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "engine/database.h"
#include "platform/ado/ado.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::ReadFileIfExists;
using test_support::TempDir;
using test_support::WriteFile;

// What may stand under "<name>.new" when a replacement begins.
enum class Planted { kFile, kFifo, kLinkToAFile, kDanglingLink, kFolder };

struct PlantedCase {
  const char* name;
  Planted planted;
};

class PlantedNewFileTest : public testing::TestWithParam<PlantedCase> {
 protected:
  // Puts the case's entry at `path`.
  void Plant(const std::string& path) {
    switch (GetParam().planted) {
      case Planted::kFile:
        WriteFile(path, "left by a killed run");
        break;
      case Planted::kFifo:
        ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
        break;
      case Planted::kLinkToAFile:
        fs::create_symlink(victim_, path);
        break;
      case Planted::kDanglingLink:
        fs::create_symlink(elsewhere_.File("made-through-the-link"), path);
        break;
      case Planted::kFolder:
        fs::create_directory(path);
        break;
    }
  }

  // After a replacement of `path`: no file of the replacement is left beside it, nothing
  // outside was written or made, and only a folder (which cannot be removed as a file)
  // stays under the planted name.
  void ExpectNothingLeftOrReached(const std::string& path) {
    EXPECT_EQ(ReadFileIfExists(victim_).value_or(""), "another user's file");
    EXPECT_FALSE(fs::exists(elsewhere_.File("made-through-the-link")));
    const bool folder = GetParam().planted == Planted::kFolder;
    EXPECT_EQ(fs::is_directory(path + ".new"), folder);
    if (!folder) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(path + ".new")));
    }
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      static_cast<void>(entry);
      ++entries;
    }
    EXPECT_EQ(entries, folder ? 2 : 1) << "a new file was left behind";
  }

  TempDir dir_;
  TempDir elsewhere_;
  std::string victim_ = elsewhere_.File("victim");
  void SetUp() override { WriteFile(victim_, "another user's file"); }
};

TEST_P(PlantedNewFileTest, IniReplacementGoesAroundIt) {
  const std::string path = dir_.File("vsxut.dba");
  WriteFile(path, "[pacid]\r\nf2ck2=0\r\n");
  Plant(path + ".new");
  platform::TIniFile ini(path);
  ini.WriteInteger("pacid", "f2ck2", 1);
  ini.UpdateFile();
  EXPECT_EQ(ReadFileIfExists(path).value_or(""), "[pacid]\r\nf2ck2=1\r\n");
  ExpectNothingLeftOrReached(path);
}

TEST_P(PlantedNewFileTest, CopyGoesAroundIt) {
  const std::string source = dir_.File("dict.rmd");
  const std::string target = dir_.File("copy.rmd");
  WriteFile(source, "dictionary");
  Plant(target + ".new");
  ASSERT_TRUE(platform::DefaultFileSystem().CopyFile(source, target, false));
  EXPECT_EQ(ReadFileIfExists(target).value_or(""), "dictionary");
  fs::remove(source);
  ExpectNothingLeftOrReached(target);
}

INSTANTIATE_TEST_SUITE_P(Entries, PlantedNewFileTest,
                         testing::Values(PlantedCase{"File", Planted::kFile},
                                         PlantedCase{"Fifo", Planted::kFifo},
                                         PlantedCase{"LinkToAFile", Planted::kLinkToAFile},
                                         PlantedCase{"DanglingLink", Planted::kDanglingLink},
                                         PlantedCase{"Folder", Planted::kFolder}),
                         [](const testing::TestParamInfo<PlantedCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

// ---- Links out of the application directory --------------------------------------------

// Plants the link `link` in `dir`, leading to `target`: "out:<name>" names a file or folder
// in `elsewhere`, "in:<name>" one in `dir`.
void PlantLink(const TempDir& dir, const TempDir& elsewhere, const std::string& target,
               const std::string& link) {
  const std::string where = target.substr(target.find(':') + 1);
  fs::create_symlink(target.rfind("out:", 0) == 0 ? elsewhere.File(where) : dir.File(where),
                     dir.File(link));
}

// What the application directory holds besides its own files: a link, at a file or at a
// folder on the way, that leads out of it or stays inside.
struct LinkCase {
  const char* name;
  const char* link;    // the link's name in the application directory
  const char* target;  // where it leads: "out:<name>" in the other folder, or "in:<name>"
  bool works;          // whether the operation may go through the link
};

class ConfinedLinkTest : public testing::TestWithParam<LinkCase> {
 protected:
  void SetUp() override {
    WriteFile(elsewhere_.File("victim"), "[login]\r\nupdate=5\r\n");
    fs::create_directory(elsewhere_.File("folder"));
    WriteFile(elsewhere_.File("folder/help.html"), "outside page");
    WriteFile(dir_.File("real"), "[login]\r\nupdate=5\r\n");
    fs::create_directory(dir_.File("inner"));
    fs::create_directory(dir_.File("rept"));
    WriteFile(dir_.File("inner/help.html"), "inside page");
    PlantLink(dir_, elsewhere_, GetParam().target, GetParam().link);
    platform::ConfineFilesTo(dir_.path());
  }
  void TearDown() override { platform::ConfineFilesTo(""); }

  // The other folder as it was made: nothing in it written, made or removed.
  void ExpectOutsideUntouched() {
    EXPECT_EQ(ReadFileIfExists(elsewhere_.File("victim")).value_or(""), "[login]\r\nupdate=5\r\n");
    EXPECT_EQ(ReadFileIfExists(elsewhere_.File("folder/help.html")).value_or(""), "outside page");
    int entries = 0;
    for (const auto& entry : fs::recursive_directory_iterator(elsewhere_.path())) {
      static_cast<void>(entry);
      ++entries;
    }
    EXPECT_EQ(entries, 3);
  }

  TempDir dir_;
  TempDir elsewhere_;
};

using CopyThroughLinkTest = ConfinedLinkTest;

// dict.rmd copied to rept/dict.rmd, with the link at either end or at the folder rept.
TEST_P(CopyThroughLinkTest, CopyGoesThroughOnlyLinksThatStayInside) {
  if (!fs::exists(fs::symlink_status(dir_.File("dict.rmd")))) {
    WriteFile(dir_.File("dict.rmd"), "dictionary");
  }
  const std::string target =
      GetParam().link == std::string("rept2") ? "rept2/dict.rmd" : "rept/dict.rmd";
  const bool copied =
      platform::DefaultFileSystem().CopyFile(dir_.File("dict.rmd"), dir_.File(target), false);
  EXPECT_EQ(copied, GetParam().works);
  ExpectOutsideUntouched();
}

INSTANTIATE_TEST_SUITE_P(
    Links, CopyThroughLinkTest,
    testing::Values(LinkCase{"TargetLinkedOut", "rept/dict.rmd", "out:victim", false},
                    LinkCase{"TargetFolderLinkedOut", "rept2", "out:folder", false},
                    LinkCase{"SourceLinkedOut", "dict.rmd", "out:victim", false},
                    LinkCase{"TargetLinkedInside", "rept/dict.rmd", "in:real", true},
                    LinkCase{"TargetFolderLinkedInside", "rept2", "in:inner", true},
                    LinkCase{"SourceLinkedInside", "dict.rmd", "in:real", true}),
    [](const testing::TestParamInfo<LinkCase>& param_info) {
      return std::string(param_info.param.name);
    });

using IniThroughLinkTest = ConfinedLinkTest;

// notice.ini as a link: one that leads out reads as a file that cannot be read, and its
// write fails as an unwritable file's does; one that stays inside is read and written.
TEST_P(IniThroughLinkTest, ReadAndWrittenOnlyThroughLinksThatStayInside) {
  const std::string path = dir_.File(GetParam().link);
  platform::TIniFile ini(path);
  EXPECT_EQ(ini.ReadInteger("login", "update", 0), GetParam().works ? 5 : 0);
  ini.WriteInteger("login", "update", 1);
  if (GetParam().works) {
    ini.UpdateFile();
    EXPECT_EQ(ReadFileIfExists(dir_.File("real")).value_or(""), "[login]\r\nupdate=1\r\n");
    EXPECT_TRUE(fs::is_symlink(path));
  } else {
    EXPECT_THROW(ini.UpdateFile(), platform::EIniFileException);
  }
  ExpectOutsideUntouched();
}

INSTANTIATE_TEST_SUITE_P(Links, IniThroughLinkTest,
                         testing::Values(LinkCase{"LinkedOut", "notice.ini", "out:victim", false},
                                         LinkCase{"LinkedInside", "notice.ini", "in:real", true}),
                         [](const testing::TestParamInfo<LinkCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

using HelpPageThroughLinkTest = ConfinedLinkTest;

// help/help.html under a folder link: its time is read, and the page deleted, only when
// the folder stays inside.
TEST_P(HelpPageThroughLinkTest, TimeAndDeletionOnlyThroughLinksThatStayInside) {
  const std::string page = dir_.File("help/help.html");
  EXPECT_EQ(platform::DefaultFileSystem().LastWriteTime(page).has_value(), GetParam().works);
  EXPECT_EQ(platform::DefaultFileSystem().DeleteFile(page), GetParam().works);
  ExpectOutsideUntouched();
}

INSTANTIATE_TEST_SUITE_P(Links, HelpPageThroughLinkTest,
                         testing::Values(LinkCase{"FolderLinkedOut", "help", "out:folder", false},
                                         LinkCase{"FolderLinkedInside", "help", "in:inner", true}),
                         [](const testing::TestParamInfo<LinkCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

// A database reached through a link: the connection's own file, or a file a statement
// names with "in '...'" as its source or its target.
enum class Reached { kConnection, kSource, kTarget };

struct DatabaseLinkCase {
  const char* name;
  const char* link;    // the link's name in the application directory
  const char* target;  // "out:<name>" in the other folder, or "in:<name>"
  Reached reached;
  bool works;
};

void PrintTo(const DatabaseLinkCase& c, std::ostream* os) { *os << c.name; }

class DatabaseThroughLinkTest : public testing::TestWithParam<DatabaseLinkCase> {
 protected:
  static constexpr const char* kJet = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=";

  void SetUp() override {
    fs::create_directory(elsewhere_.File("folder"));
    fs::create_directory(dir_.File("inner"));
    for (const std::string& path :
         {elsewhere_.File("t.dba"), elsewhere_.File("folder/t.dba"), dir_.File("real.dba"),
          dir_.File("inner/t.dba"), dir_.File("main.dba")}) {
      auto db = engine::Database::Create(path, "");
      db->Execute("create table t (n int)");
      db->Execute("insert into t (n) values (1)");
    }
    outside_ = ReadFileIfExists(elsewhere_.File("t.dba")).value_or("");
    PlantLink(dir_, elsewhere_, GetParam().target, GetParam().link);
    platform::ConfineFilesTo(dir_.path());
  }
  void TearDown() override { platform::ConfineFilesTo(""); }

  // The rows of t in the database at `path`, opened with no confinement.
  static std::string Rows(const std::string& path) {
    return std::to_string(engine::Database::Open(path, "")->Query("select * from t").rows.size());
  }

  TempDir dir_;
  TempDir elsewhere_;
  std::string outside_;  // the bytes of the other folder's t.dba
};

// Through a link that leads out, the database is one that cannot be opened: the statement
// fails and the file there is neither written nor given a journal; through a link that
// stays inside, the statement works.
TEST_P(DatabaseThroughLinkTest, OpenedOnlyThroughLinksThatStayInside) {
  const DatabaseLinkCase& c = GetParam();
  // The file the link names, and the file a link inside leads to.
  const std::string file =
      dir_.File(std::string(c.link) + (fs::path(c.link).has_extension() ? "" : "/t.dba"));
  platform::TADOQuery query;
  std::string sql;
  switch (c.reached) {
    case Reached::kConnection:
      query.SetConnectionString(kJet + file);
      sql = "insert into t (n) values (2)";
      break;
    case Reached::kSource:
      query.SetConnectionString(kJet + dir_.File("main.dba"));
      sql = "insert into t select * from t in '" + file + "'";
      break;
    case Reached::kTarget:
      query.SetConnectionString(kJet + dir_.File("main.dba"));
      sql = "insert into t in '" + file + "' select * from t";
      break;
  }
  query.SQL.Add(sql);
  if (c.works) {
    EXPECT_NO_THROW(query.ExecSQL());
    EXPECT_EQ(Rows(c.reached == Reached::kSource ? dir_.File("main.dba") : file), "2");
  } else {
    EXPECT_THROW(query.ExecSQL(), platform::EDatabaseError);
    EXPECT_EQ(Rows(dir_.File("main.dba")), "1");
  }
  query.Close();
  EXPECT_EQ(ReadFileIfExists(elsewhere_.File("t.dba")).value_or(""), outside_);
  int entries = 0;
  for (const auto& entry : fs::recursive_directory_iterator(elsewhere_.path())) {
    static_cast<void>(entry);
    ++entries;
  }
  EXPECT_EQ(entries, 3) << "a file was made in the other folder";
}

INSTANTIATE_TEST_SUITE_P(
    Links, DatabaseThroughLinkTest,
    testing::Values(
        DatabaseLinkCase{"ConnectionLinkedOut", "order.dba", "out:t.dba", Reached::kConnection,
                         false},
        DatabaseLinkCase{"ConnectionFolderLinkedOut", "data", "out:folder", Reached::kConnection,
                         false},
        DatabaseLinkCase{"SourceLinkedOut", "report.dbn", "out:t.dba", Reached::kSource, false},
        DatabaseLinkCase{"TargetLinkedOut", "order.dba", "out:t.dba", Reached::kTarget, false},
        DatabaseLinkCase{"ConnectionLinkedInside", "order.dba", "in:real.dba", Reached::kConnection,
                         true},
        DatabaseLinkCase{"ConnectionFolderLinkedInside", "data", "in:inner", Reached::kConnection,
                         true},
        DatabaseLinkCase{"SourceLinkedInside", "report.dbn", "in:real.dba", Reached::kSource, true},
        DatabaseLinkCase{"TargetLinkedInside", "order.dba", "in:real.dba", Reached::kTarget, true}),
    [](const testing::TestParamInfo<DatabaseLinkCase>& param_info) {
      return std::string(param_info.param.name);
    });

// Paths that name places outside the application directory in the first place (the user's
// own settings) are not judged.
TEST(ConfinementTest, PathsOutsideTheDirectoryAreNotJudged) {
  TempDir dir;
  TempDir user;
  fs::create_symlink(dir.File("x"), user.File("link"));
  platform::ConfineFilesTo(dir.path());
  EXPECT_TRUE(platform::InsideConfinement(user.File("settings.ini")));
  EXPECT_TRUE(platform::InsideConfinement(user.File("link")));
  EXPECT_TRUE(platform::InsideConfinement(dir.File("new-file")));
  EXPECT_FALSE(platform::InsideConfinement(dir.File("missing-folder/new-file")));
  platform::ConfineFilesTo("");
}

}  // namespace
