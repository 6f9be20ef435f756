// CP936 <-> UTF-8 with the system's conversion functions, through UTF-16. Both directions
// refuse input that does not convert exactly, as the iconv conversion of the POSIX backend
// does. Also the path conversions of the backend (UTF-8 inside, UTF-16 or ANSI outside).
#include <cwchar>
#include <cwctype>
#include <string>
#include <string_view>

#include "platform/exception.h"
#include "platform/text.h"
#include "platform/win32/win32_api.h"

namespace platform {
namespace {

constexpr UINT kCp936 = 936;

// Both calls convert the same input: the first, with no buffer, only measures.
// MB_ERR_INVALID_CHARS makes a byte sequence that is not valid in `code_page` give 0 instead of
// replacement characters, and 0 is turned into an Exception naming `what`.
std::wstring ToWide(std::string_view in, UINT code_page, const char* what) {
  // Empty input returns early, because a zero-length call would also give 0 and be read as invalid
  // text.
  if (in.empty()) return std::wstring();
  const int size = static_cast<int>(in.size());
  int length = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, in.data(), size, nullptr, 0);
  if (length <= 0) throw Exception(std::string("Text is not valid ") + what);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, in.data(), size, wide.data(), length);
  return wide;
}

std::string FromWide(const std::wstring& wide, UINT code_page, const char* what) {
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  // For CP936 a character without a form there must fail, not turn into '?'.
  BOOL lost = FALSE;
  // For CP_UTF8 the used-default flag must be null, and WC_ERR_INVALID_CHARS is taken only there.
  // For CP936, WC_NO_BEST_FIT_CHARS stops a lookalike from being chosen, so `lost` reports any
  // character that needed the default.
  BOOL* lost_flag = code_page == CP_UTF8 ? nullptr : &lost;
  DWORD flags = code_page == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  int length =
      WideCharToMultiByte(code_page, flags, wide.data(), size, nullptr, 0, nullptr, lost_flag);
  // The check runs on the measuring call, so nothing is written before the text is known to
  // convert exactly.
  if (length <= 0 || lost) throw Exception(std::string("Text has no ") + what + " form");
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(code_page, flags, wide.data(), size, out.data(), length, nullptr, lost_flag);
  return out;
}

}  // namespace

// Each character goes through one UTF-16 unit or a pair. For example, a Chinese character of three
// UTF-8 bytes becomes one UTF-16 unit, then two CP936 bytes.
std::string Utf8ToCp936(std::string_view utf8) {
  return FromWide(ToWide(utf8, CP_UTF8, "UTF-8"), kCp936, "CP936");
}

// Throws from ToWide when the bytes are not valid CP936, and from FromWide when UTF-16 holds an
// unpaired surrogate.
std::string Cp936ToUtf8(std::string_view cp936) {
  return FromWide(ToWide(cp936, kCp936, "CP936"), CP_UTF8, "UTF-8");
}

namespace win32 {

namespace {

constexpr wchar_t kVerbatim[] = L"\\\\?\\";
constexpr wchar_t kVerbatimUnc[] = L"\\\\?\\UNC\\";

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, wcslen(prefix), prefix) == 0;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

// Only a drive-absolute path ("X:" and a separator) or one starting with two separators is
// changed. GetFullPathNameW turns '/' into '\' and resolves "." and "..". Example: "C:/a/../b"
// becomes "C:\b", then "\\?\C:\b".
std::wstring VerbatimPath(const std::wstring& path) {
  if (StartsWith(path, kVerbatim) || StartsWith(path, L"\\\\.\\")) return path;
  const bool drive =
      path.size() >= 3 && iswalpha(path[0]) && path[1] == L':' && IsSeparator(path[2]);
  const bool unc = path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]);
  if (!drive && !unc) return path;
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  // A length at or above the measured size means the result did not fit; the path is returned
  // unchanged.
  if (length == 0 || length >= size) return path;
  full.resize(length);
  if (drive) return kVerbatim + full;
  // substr(2) drops the two leading separators: "\\srv\sh\x" becomes "\\?\UNC\srv\sh\x".
  return kVerbatimUnc + full.substr(2);
}

std::wstring PlainPath(const std::wstring& path) {
  // The UNC prefix is tested first, since kVerbatim is also its start.
  if (StartsWith(path, kVerbatimUnc)) return L"\\\\" + path.substr(wcslen(kVerbatimUnc));
  if (StartsWith(path, kVerbatim)) return path.substr(wcslen(kVerbatim));
  return path;
}

std::wstring WidePath(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int size = static_cast<int>(utf8.size());
  // Flags 0: invalid UTF-8 is converted as far as it goes rather than refused; a failed conversion
  // yields an empty path.
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  // The length is counted in UTF-16 units against 248 (MAX_PATH - 12).
  if (wide.size() >= MAX_PATH - 12) return VerbatimPath(wide);
  return wide;
}

std::string AnsiPath(const std::string& utf8) {
  // Goes through WidePath, so a long path comes out in verbatim form here too.
  std::wstring wide = WidePath(utf8);
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  BOOL lost = FALSE;
  int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0,
                                   nullptr, &lost);
  if (length <= 0 || lost) return std::string();
  std::string ansi(static_cast<size_t>(length), '\0');
  // `lost` is checked only on the measuring call; the second call converts the same text.
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, ansi.data(), length, nullptr,
                      nullptr);
  return ansi;
}

std::string Utf8Path(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  // Failure gives an empty string, not an exception.
  int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
  }
  return utf8;
}

}  // namespace win32

}  // namespace platform
