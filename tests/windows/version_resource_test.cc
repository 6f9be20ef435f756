// update.exe's version resource: the fixed version numbers and the version texts carry the
// version of the build (the VERSION file).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/win32_api.h"
#include "tests/windows/win_test_util.h"

#include <winver.h>

namespace {

// Reads update.exe from the test program's own directory; a size of zero means the file has no
// version resource at all, so the test stops there.
TEST(VersionResourceTest, UpdateExeCarriesTheBuildsVersion) {
  const std::string exe = win_test::BinDir() + "update.exe";
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(exe.c_str(), &ignored);
  ASSERT_NE(size, 0u) << "update.exe has no version resource";
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(exe.c_str(), 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The path "\\" asks for the root block, which is the VS_FIXEDFILEINFO with the numeric
  // versions.
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  // Only the first three parts are compared, so a fixed version with MS 0x00010004 and LS
  // 0x00020007 gives "1.4.2" and the fourth part is not checked.
  const std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(HIWORD(fixed->dwFileVersionLS));
  EXPECT_EQ(numbers, VANDREL_VERSION);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);

  for (const char* key : {"FileVersion", "ProductVersion"}) {
    char* text = nullptr;
    // Only the string table for 040904B0 is searched, so a resource with its texts under another
    // language or code page fails here.
    const std::string path = std::string("\\StringFileInfo\\040904B0\\") + key;
    ASSERT_TRUE(
        VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void**>(&text), &length))
        << key;
    EXPECT_EQ(std::string(text), VANDREL_VERSION) << key;
  }
}

}  // namespace
