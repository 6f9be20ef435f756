// The window system on Win32: the walk over top-level windows (GetWindow), their titles
// (GetWindowTextA), the quit message (PostMessageA), the extended style (SetWindowLongA),
// the standard error box (MessageBoxW), the application's own window and the form's real
// window with its painted labels.
//
// The updater's own windows are Unicode windows and every text it shows goes through the
// wide functions, so a Chinese path in an error box or a caption is shown as it is whatever
// the system's ANSI code page. The form is laid out in pixels at 96 DPI, as it was
// designed; the program declares itself DPI aware (its manifest) and scales the form's
// sizes, positions and fonts to the screen's DPI itself, as the class library does.
//
// The application window stands where the class library keeps its hidden application
// window: an unowned, zero-sized popup that owns the form and carries the taskbar button.
// It has no caption, so the system adds no edge style of its own to the extended style the
// watchdog sets.
// It also receives the system's settings-change announcement.
#include <string>

#include "platform/application.h"
#include "platform/user_locale.h"
#include "platform/win32/win32_api.h"
#include "platform/windows.h"

namespace platform {

namespace win32 {
namespace {

constexpr wchar_t kApplicationClass[] = L"VandrelApplicationWindow";
constexpr wchar_t kFormClass[] = L"VandrelFormWindow";

// The DPI the form was designed at.
constexpr int kDesignDpi = 96;

// `pixels` at the design DPI, in pixels of the screen.
int Scaled(int pixels) {
  static const int dpi = [] {
    HDC screen = GetDC(nullptr);
    const int value = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : kDesignDpi;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return value > 0 ? value : kDesignDpi;
  }();
  return MulDiv(pixels, dpi, kDesignDpi);
}

LRESULT CALLBACK ApplicationProc(::HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SETTINGCHANGE:
      // The class library reloads the process formats when the user's regional settings
      // change, while its option for this is on.
      HandleSettingsChange(DefaultUserLocale());
      return 0;
    case WM_CLOSE:
      // Closing the application window closes the program through its main form.
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

COLORREF ColorRef(TColor color) {
  // A system colour has the high byte set; its low byte is the system colour index.
  if (color < 0) return GetSysColor(color & 0xFF);
  return static_cast<COLORREF>(color);
}

void PaintForm(::HWND window, const TForm& form) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  SetBkMode(dc, TRANSPARENT);
  for (const TLabel* label : form.Labels) {
    if (!label->Visible) continue;
    const TFont& font = label->ParentFont ? form.Font : label->Font;
    HFONT handle =
        CreateFontW(Scaled(font.Height), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                    DEFAULT_PITCH | FF_DONTCARE, WideText(font.Name).c_str());
    HGDIOBJ old = SelectObject(dc, handle);
    SetTextColor(dc, ColorRef(font.Color));
    std::wstring text = WideText(label->Caption);
    RECT box{Scaled(label->Left), Scaled(label->Top), Scaled(label->Left + label->Width),
             Scaled(label->Top + label->Height)};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
              DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX);
    SelectObject(dc, old);
    DeleteObject(handle);
  }
  EndPaint(window, &paint);
}

LRESULT CALLBACK FormProc(::HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE: {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_ERASEBKGND:
      if (form != nullptr) {
        RECT client;
        GetClientRect(window, &client);
        HBRUSH brush = CreateSolidBrush(ColorRef(form->Color));
        FillRect(reinterpret_cast<HDC>(wparam), &client, brush);
        DeleteObject(brush);
        return 1;
      }
      break;
    case WM_PAINT:
      if (form != nullptr) {
        PaintForm(window, *form);
        return 0;
      }
      break;
    case WM_CLOSE:
      if (form != nullptr) form->Close();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void RegisterClasses() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  WNDCLASSW application{};
  application.lpfnWndProc = ApplicationProc;
  application.hInstance = GetModuleHandleW(nullptr);
  application.lpszClassName = kApplicationClass;
  RegisterClassW(&application);
  WNDCLASSW form{};
  form.lpfnWndProc = FormProc;
  form.hInstance = GetModuleHandleW(nullptr);
  form.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  form.lpszClassName = kFormClass;
  RegisterClassW(&form);
}

}  // namespace

std::wstring WideText(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

::HWND ApplicationHandle() {
  static ::HWND window = [] {
    RegisterClasses();
    const int x = GetSystemMetrics(SM_CXSCREEN) / 2;
    const int y = GetSystemMetrics(SM_CYSCREEN) / 2;
    return CreateWindowExW(0, kApplicationClass, L"",
                           WS_POPUP | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX, x, y, 0, 0,
                           nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  }();
  return window;
}

::HWND CreateFormWindow(TForm& form) {
  RegisterClasses();
  DWORD style = WS_CLIPCHILDREN;
  switch (form.BorderStyle) {
    case TFormBorderStyle::bsNone:
      style |= WS_POPUP;
      break;
    case TFormBorderStyle::bsDialog:
    case TFormBorderStyle::bsSingle:
    case TFormBorderStyle::bsToolWindow:
      style |= WS_CAPTION | WS_SYSMENU;
      break;
    case TFormBorderStyle::bsSizeable:
      style |= WS_OVERLAPPEDWINDOW;
      break;
  }
  RECT frame{0, 0, Scaled(form.ClientWidth()), Scaled(form.ClientHeight())};
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  const int width = form.Width() == 0 ? 0 : frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  int left = Scaled(form.Left);
  int top = Scaled(form.Top);
  if (form.Position == TPosition::poScreenCenter || form.Position == TPosition::poDesktopCenter) {
    left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  }
  ::HWND window =
      CreateWindowExW(0, kFormClass, WideText(form.Caption).c_str(), style, left, top, width,
                      height, ApplicationHandle(), nullptr, GetModuleHandleW(nullptr), &form);
  if (window != nullptr && form.Visible) {
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
  }
  return window;
}

}  // namespace win32

namespace {

::HWND Native(HWND window) { return reinterpret_cast<::HWND>(window); }
HWND Handle(::HWND window) { return reinterpret_cast<HWND>(window); }

class Win32WindowSystem : public WindowSystem {
 public:
  HWND FirstTopLevelWindow() override { return Handle(GetWindow(GetDesktopWindow(), GW_CHILD)); }

  HWND NextWindow(HWND window) override { return Handle(GetWindow(Native(window), GW_HWNDNEXT)); }

  int GetWindowText(HWND window, char* buffer, int capacity) override {
    return GetWindowTextA(Native(window), buffer, capacity);
  }

  void PostQuitMessage(HWND window) override { PostMessageA(Native(window), WM_QUIT, 0, 0); }

  void SetExStyle(HWND window, int32_t style) override {
    SetWindowLongA(Native(window), GWL_EXSTYLE, style);
  }

  HWND ApplicationWindow() override { return Handle(win32::ApplicationHandle()); }

  bool ShowErrorBox(const std::string& caption, const std::string& message) override {
    const std::wstring text = win32::WideText(message);
    const std::wstring title = win32::WideText(caption);
    MessageBoxW(win32::ApplicationHandle(), text.c_str(), title.c_str(),
                MB_OK | MB_ICONSTOP | MB_TASKMODAL);
    return true;
  }
};

}  // namespace

WindowSystem& DefaultWindowSystem() {
  static Win32WindowSystem windows;
  return windows;
}

}  // namespace platform
