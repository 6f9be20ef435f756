// The confinement of the file work to the application directory on Windows. A path is
// judged by where it really leads: the final path (GetFinalPathNameByHandleW) of what it
// opens, following links and junctions, or of its folder when the name does not exist yet.
// Paths compare without regard to letter case, as the file system names them.
#include <string>

#include "platform/files.h"
#include "platform/win32/win32_api.h"

namespace platform {
namespace {

struct Confinement {
  std::wstring dir;   // as the run names it, lower case, with '\' separators and a final '\'
  std::wstring real;  // where it really is, lower case, without a final '\'
  bool on = false;
};

Confinement& Confined() {
  static Confinement confinement;
  return confinement;
}

std::wstring Folded(std::wstring path) {
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  if (!path.empty()) CharLowerBuffW(path.data(), static_cast<DWORD>(path.size()));
  return path;
}

// The final path of an open handle, lower case, without the "\\?\" prefix or a final '\';
// empty when it cannot be read.
std::wstring FinalPath(HANDLE file) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return std::wstring();
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(length + 1);
  }
  if (buffer.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    buffer = L"\\\\" + buffer.substr(8);
  } else if (buffer.rfind(L"\\\\?\\", 0) == 0) {
    buffer = buffer.substr(4);
  }
  while (buffer.size() > 3 && buffer.back() == L'\\') buffer.pop_back();
  return Folded(buffer);
}

// The final path of what `path` names, following links and junctions; empty when it cannot
// be opened (`*error` tells why).
std::wstring FinalPathOf(const std::wstring& path, DWORD* error) {
  HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return std::wstring();
  }
  std::wstring real = FinalPath(file);
  CloseHandle(file);
  *error = real.empty() ? ERROR_INVALID_NAME : 0;
  return real;
}

bool NamesConfined(const std::string& path) {
  const Confinement& c = Confined();
  // Compared in the usual form: a long path may come in its verbatim form.
  return c.on &&
         Folded(win32::PlainPath(win32::WidePath(path))).compare(0, c.dir.size(), c.dir) == 0;
}

bool RealInside(const std::wstring& real) {
  const std::wstring& root = Confined().real;
  if (real.empty()) return false;
  return real == root || real.compare(0, root.size() + 1, root + L"\\") == 0;
}

}  // namespace

void ConfineFilesTo(const std::string& dir) {
  Confinement& c = Confined();
  if (dir.empty()) {
    c = Confinement{};
    return;
  }
  c.dir = Folded(win32::PlainPath(win32::WidePath(dir)));
  if (c.dir.empty() || c.dir.back() != L'\\') c.dir += L'\\';
  DWORD error = 0;
  c.real = FinalPathOf(win32::WidePath(dir), &error);
  c.on = !c.real.empty();
}

bool InsideConfinement(const std::string& path) {
  if (!NamesConfined(path)) return true;
  const std::wstring wide = win32::WidePath(path);
  DWORD error = 0;
  const std::wstring real = FinalPathOf(wide, &error);
  if (!real.empty()) return RealInside(real);
  if (error != ERROR_FILE_NOT_FOUND) return false;
  // A link or junction whose target is missing leads nowhere inside.
  if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  // A name not there yet: the folder it would be made in decides.
  const size_t separator = wide.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return false;
  return RealInside(FinalPathOf(wide.substr(0, separator + 1), &error));
}

namespace win32 {

bool OpenedInsideConfinement(const std::string& path, HANDLE file) {
  if (!NamesConfined(path)) return true;
  return RealInside(FinalPath(file));
}

}  // namespace win32
}  // namespace platform
