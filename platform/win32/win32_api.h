// The Windows headers for the backend, with the few ANSI name macros that would rename the
// platform layer's own methods (GetWindowText, DeleteFile, CopyFile, ReplaceFile) taken
// back out. The
// backend calls the ...A functions by their full names.
#ifndef VANDREL_PLATFORM_WIN32_WIN32_API_H_
#define VANDREL_PLATFORM_WIN32_WIN32_API_H_

// The platform headers come first: windows.h defines macros (DEFAULT_CHARSET) that would
// replace names the platform layer declares.
#include "platform/form.h"
// clang-format off
#include <windows.h>
// clang-format on

#undef GetWindowText
#undef DeleteFile
#undef CopyFile
#undef MessageBox
#undef ReplaceFile

#include <chrono>
#include <functional>
#include <string>

namespace platform::win32 {

// The application's own top-level window (the owner of the taskbar button), made on first
// use: hidden, zero-sized, titled by TApplication::Title once the message loop starts.
::HWND ApplicationHandle();

// Makes the real window of `form` from its properties (border, client size, position,
// colour, labels) and shows it when the form is visible. Returns the window.
::HWND CreateFormWindow(TForm& form);

// UTF-8 text (a title, a caption, a message) as UTF-16 for the wide window functions.
// Bytes that are not UTF-8 become replacement characters, so that a text is always shown.
std::wstring WideText(const std::string& utf8);

// Paths inside the program are UTF-8, as the engine takes them. The backend hands them to
// the wide file functions as UTF-16; a path for an ANSI function is in the ANSI code
// page. Bytes that are not UTF-8 are converted as far as they go. A long absolute path
// (MAX_PATH - 12 characters or more, the most a folder's name may have) comes out in its
// verbatim form, "\\?\C:\..." or "\\?\UNC\server\...", which the wide functions take
// up to 32,767 characters; a shorter one as it is.
std::wstring WidePath(const std::string& utf8);
// VerbatimPath gives any absolute path that form, '/' turned into '\' and "." and ".."
// resolved first (the verbatim form takes every character literally); a path already in
// it, a device name ("\\.\") or a relative path is returned as it is.
std::wstring VerbatimPath(const std::wstring& path);
// The usual form of a verbatim path ("\\?\C:\..." as "C:\...", "\\?\UNC\s\..." as
// "\\s\..."), for the functions that do not take verbatim names (the shell); any other
// path as it is.
std::wstring PlainPath(const std::wstring& path);
// The characters the longest name the run makes in its folder may add to the folder's
// path ("backup.dba-mj" and nine digits, "rept\dict.rmd.new"), with room to spare.
inline constexpr size_t kLongestRunName = 32;

// Calls `attempt` again, pausing a little longer each time, while it fails (returns false)
// with an error that another program's open handle causes: a sharing violation, a lock
// violation and, when `access_denied_counts`, an access denial (a file replaced while
// another handle has it open). Gives up after kHeldFileWait; returns the last attempt's
// result, with its error as the last error.
bool RetryWhileHeld(const std::function<bool()>& attempt, bool access_denied_counts = true);
inline constexpr std::chrono::milliseconds kHeldFileWait{4000};

// The ANSI form of a path; empty when a character has no form in the ANSI code page.
std::string AnsiPath(const std::string& utf8);
// A path from the wide functions as UTF-8.
std::string Utf8Path(const std::wstring& wide);

// Creates the new file that will replace `target`, beside it, for writing without sharing:
// CREATE_NEW, with FILE_FLAG_OPEN_REPARSE_POINT so that no link or junction found under
// the name is followed. The name is "<target>.new" once whatever file stands there has been
// deleted (a deletion removes a link, not what it names); when that name stays taken (a
// folder, or an entry put there again in between) the file gets a name of this process's
// own, "<target>.<pid>.<n>.new". On success returns the handle, with the name in `*temp`;
// on failure INVALID_HANDLE_VALUE.
HANDLE CreateReplacementFile(const std::wstring& target, std::wstring* temp);

// Whether the handle `file`, opened by the name `path`, is a file that really lies in the
// confined directory, when `path` names something there (true otherwise): see
// platform::ConfineFilesTo.
bool OpenedInsideConfinement(const std::string& path, HANDLE file);

}  // namespace platform::win32

#endif  // VANDREL_PLATFORM_WIN32_WIN32_API_H_
