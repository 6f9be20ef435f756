// update.exe's application manifest: present in its resources where the loader looks for
// it, well-formed enough for the system to build an activation context from it, and
// asking for no elevation (a program named "update" without one is taken for an
// installer and raised to administrator), with long paths and DPI awareness declared.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/win32_api.h"
#include "tests/windows/win_test_util.h"

namespace {

// The manifest resource (type RT_MANIFEST, id 1) of `exe`; empty when it has none.
std::string ManifestOf(const std::string& exe) {
  HMODULE module = LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return std::string();
  std::string text;
  if (HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24))) {
    if (HGLOBAL loaded = LoadResource(module, found)) {
      text.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
    }
  }
  FreeLibrary(module);
  return text;
}

TEST(ManifestTest, UpdateExeRunsAsInvokerAndDeclaresWhatItSupports) {
  const std::string exe = win_test::BinDir() + "update.exe";
  const std::string manifest = ManifestOf(exe);
  ASSERT_FALSE(manifest.empty()) << "update.exe has no application manifest";
  EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"),
            std::string::npos);
  EXPECT_EQ(manifest.find("requireAdministrator"), std::string::npos);
  EXPECT_EQ(manifest.find("highestAvailable"), std::string::npos);
  // Windows 10 and 11, and Windows 7, the oldest the program is built for.
  EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);
  EXPECT_NE(manifest.find("{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"), std::string::npos);
  EXPECT_NE(manifest.find(">true</longPathAware>"), std::string::npos);
  EXPECT_NE(manifest.find(">true</dpiAware>"), std::string::npos);
  // The manifest's version is the build's.
  EXPECT_NE(manifest.find("version=\"" VANDREL_VERSION ".0\""), std::string::npos);

  // The system takes it: a manifest it cannot read stops the program from starting.
  ACTCTXA context{};
  context.cbSize = sizeof context;
  context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  context.lpSource = exe.c_str();
  context.lpResourceName = MAKEINTRESOURCEA(1);
  HANDLE activation = CreateActCtxA(&context);
  EXPECT_NE(activation, INVALID_HANDLE_VALUE) << "error " << GetLastError();
  if (activation != INVALID_HANDLE_VALUE) ReleaseActCtx(activation);
}

}  // namespace
