// A stand-in for the main application in the Windows tests: one top-level window titled
// "Vandrel" that ends the program when its thread receives WM_QUIT. Each start and each
// end is recorded as a line in the file VANDEX_LOG names (default: "vandex.log" beside the
// executable):
//   <tag> started in appdir|elsewhere with [<arguments>]
//   <tag> quit
// "appdir" when the working directory is the executable's own directory. The tag tells
// copies apart: a copy may end in a trailer "\nVANDEX-TAG=<tag>\n" (bytes after the image,
// which the loader ignores); without one the tag is "vandex".
// Names go through the wide functions, so the stand-in runs from a folder of any name and
// length. While it runs, the image file is locked by the system, as the real main
// application's is.
// VANDEX_LINGER_MS keeps the process alive that long after the quit message, so a test can
// watch the updater wait for the executable to become deletable.
// VANDEX_EXIT_AT_ONCE (any value) ends it right after its start is recorded, as a stand-in
// that nothing asks to quit must (the crash test's runs under wine).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::wstring ExePath() {
  static wchar_t path[32768] = {};
  GetModuleFileNameW(nullptr, path, 32768);
  return path;
}

std::wstring ExeDirectory() {
  const std::wstring path = ExePath();
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

std::string Tag() {
  std::string tail;
  if (FILE* in = _wfopen(ExePath().c_str(), L"rb")) {
    std::fseek(in, -128, SEEK_END);
    char buffer[128];
    tail.assign(buffer, std::fread(buffer, 1, sizeof buffer, in));
    std::fclose(in);
  }
  const std::string marker = "\nVANDEX-TAG=";
  size_t at = tail.rfind(marker);
  if (at == std::string::npos) return "vandex";
  size_t begin = at + marker.size();
  return tail.substr(begin, tail.find('\n', begin) - begin);
}

void Record(const std::string& line) {
  const wchar_t* named = _wgetenv(L"VANDEX_LOG");
  std::wstring log = named != nullptr && *named != L'\0' ? named : ExeDirectory() + L"vandex.log";
  if (FILE* out = _wfopen(log.c_str(), L"ab")) {
    std::fprintf(out, "%s\r\n", line.c_str());
    std::fclose(out);
  }
}

// The arguments as the command line holds them, without the program name.
std::string Arguments() {
  const char* line = GetCommandLineA();
  bool quoted = false;
  while (*line != '\0' && (quoted || (*line != ' ' && *line != '\t'))) {
    if (*line == '"') quoted = !quoted;
    ++line;
  }
  while (*line == ' ' || *line == '\t') ++line;
  return line;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  static wchar_t cwd[32768] = {};
  GetCurrentDirectoryW(32768, cwd);
  std::wstring here = cwd;
  if (here.empty() || here.back() != L'\\') here += L'\\';
  const bool in_app_dir = lstrcmpiW(here.c_str(), ExeDirectory().c_str()) == 0;
  const std::string tag = Tag();
  Record(tag + " started in " + (in_app_dir ? "appdir" : "elsewhere") + " with [" + Arguments() +
         "]");
  if (_wgetenv(L"VANDEX_EXIT_AT_ONCE") != nullptr) return 0;

  WNDCLASSA window_class{};
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = "VandexStandIn";
  RegisterClassA(&window_class);
  HWND window = CreateWindowExA(0, "VandexStandIn", "Vandrel", WS_OVERLAPPEDWINDOW, 40, 40, 240,
                                120, nullptr, nullptr, instance, nullptr);
  ShowWindow(window, SW_SHOWNOACTIVATE);

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  Record(tag + " quit");
  if (const char* linger = std::getenv("VANDEX_LINGER_MS"))
    Sleep(std::strtoul(linger, nullptr, 10));
  return 0;
}
