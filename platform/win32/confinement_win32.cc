// The confinement of the file work to the application directory on Windows. A path is
// judged by where it really leads: where the handle of what it opens lies, following links
// and junctions, or of its folder when the name does not exist yet. Paths compare without
// regard to letter case, as the file system names them.
//
// Where a handle lies is read from the handle itself, in two forms. The final path
// (GetFinalPathNameByHandleW) is the full form, with the volume's letter and every name
// expanded. Some systems (wine) cannot give it for a path of MAX_PATH characters or more;
// then the handle's volume (its serial number) and its path on that volume
// (GetFileInformationByHandleEx, FileNameInfo), which has no such limit, stand in. Each
// form is compared only with the same form of the application directory, so a file is
// inside only when one form shows it there.
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/path_under.h"
#include "platform/win32/win32_api.h"

namespace platform {
namespace {

// Where a folder lies, in both forms. Paths are lower case, with '\' separators and no
// final '\' (a volume's root is the empty text, as PathIsUnder takes it).
struct Location {
  bool has_final = false;
  std::wstring final_path;  // the final path, without the "\\?\" prefix
  bool has_name = false;
  DWORD volume = 0;   // the volume's serial number
  std::wstring name;  // the path on that volume
};

struct Confinement {
  std::wstring dir;  // as the run names it, in the usual form, lower case, without a final '\'
  Location real;     // where it really is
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
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  return path;
}

// The final path of an open handle without the "\\?\" prefix; false when it cannot be read.
bool ReadFinalPath(HANDLE file, std::wstring* out) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return false;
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
  *out = Folded(buffer);
  return true;
}

// The handle's volume and its path on that volume; false when either cannot be read.
bool ReadVolumeName(HANDLE file, DWORD* volume, std::wstring* out) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return false;
  // A name has at most 32,767 characters.
  std::vector<char> buffer(sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t));
  auto* name = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
  if (!GetFileInformationByHandleEx(file, FileNameInfo, name, static_cast<DWORD>(buffer.size()))) {
    return false;
  }
  *volume = info.dwVolumeSerialNumber;
  *out = Folded(std::wstring(name->FileName, name->FileNameLength / sizeof(wchar_t)));
  return true;
}

// Whether the open handle `file` lies under the confined directory: by the final path when
// both have one, else by the volume and the path on it.
bool HandleInside(HANDLE file) {
  const Location& root = Confined().real;
  std::wstring final_path;
  if (root.has_final && ReadFinalPath(file, &final_path)) {
    return PathIsUnder<wchar_t>(final_path, root.final_path, L'\\');
  }
  DWORD volume = 0;
  std::wstring name;
  return root.has_name && ReadVolumeName(file, &volume, &name) && volume == root.volume &&
         PathIsUnder<wchar_t>(name, root.name, L'\\');
}

// Opens what `path` names, following links and junctions, for its attributes only. On
// failure returns INVALID_HANDLE_VALUE, with the reason as the last error.
HANDLE OpenToJudge(const std::wstring& path) {
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Whether the existing `path` lies under the confined directory; false when it cannot be
// opened, with the reason in `*error`.
bool PathInside(const std::wstring& path, DWORD* error) {
  HANDLE file = OpenToJudge(path);
  if (file == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return false;
  }
  *error = 0;
  const bool inside = HandleInside(file);
  CloseHandle(file);
  return inside;
}

bool NamesConfined(const std::string& path) {
  const Confinement& c = Confined();
  // Compared in the usual form: a long path may come in its verbatim form.
  return c.on &&
         PathIsUnder<wchar_t>(Folded(win32::PlainPath(win32::WidePath(path))), c.dir, L'\\');
}

}  // namespace

void ConfineFilesTo(const std::string& dir) {
  Confinement& c = Confined();
  if (dir.empty()) {
    c = Confinement{};
    return;
  }
  c = Confinement{};
  c.dir = Folded(win32::PlainPath(win32::WidePath(dir)));
  HANDLE folder = OpenToJudge(win32::WidePath(dir));
  if (folder == INVALID_HANDLE_VALUE) return;
  c.real.has_final = ReadFinalPath(folder, &c.real.final_path);
  c.real.has_name = ReadVolumeName(folder, &c.real.volume, &c.real.name);
  CloseHandle(folder);
  c.on = c.real.has_final || c.real.has_name;
}

bool InsideConfinement(const std::string& path) {
  if (!NamesConfined(path)) return true;
  const std::wstring wide = win32::WidePath(path);
  DWORD error = 0;
  if (PathInside(wide, &error)) return true;
  if (error != ERROR_FILE_NOT_FOUND) return false;
  // A link or junction whose target is missing leads nowhere inside.
  if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  // A name not there yet: the folder it would be made in decides.
  const size_t separator = wide.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return false;
  return PathInside(wide.substr(0, separator + 1), &error);
}

namespace win32 {

bool OpenedInsideConfinement(const std::string& path, HANDLE file) {
  if (!NamesConfined(path)) return true;
  return HandleInside(file);
}

}  // namespace win32
}  // namespace platform
