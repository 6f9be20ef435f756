// The application object on a real message loop. The loop keeps one window-system timer
// (SetTimer on the application window) set to the earliest due TTimer, so the form's
// timers tick through WM_TIMER while paint, settings-change and quit messages are handled
// between ticks. A handler runs to completion before the next message is read, so a long
// tick (the upgrade run) leaves the window unpainted until it returns.
#include <algorithm>
#include <chrono>

#include "platform/application.h"
#include "platform/exception.h"
#include "platform/form.h"
#include "platform/user_locale.h"
#include "platform/win32/win32_api.h"
// After windows.h.
#include <objbase.h>

namespace platform {

namespace {

// The id of the loop's window-system timer on the application window.
constexpr UINT_PTR kLoopTimer = 1;

}  // namespace

void TApplication::Initialize() {
  // The database components expect COM in a single-threaded apartment on this thread.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ReloadProcessFormats(DefaultUserLocale());
}

void TApplication::Run() {
  ::HWND application_window = win32::ApplicationHandle();
  SetWindowTextW(application_window, win32::WideText(Title).c_str());
  ShowWindow(application_window, SW_SHOWNA);
  ::HWND form_window = nullptr;
  if (main_form_ != nullptr) form_window = win32::CreateFormWindow(*main_form_);

  while (!terminated_) {
    // Point the loop's timer at the earliest armed TTimer.
    const TTimer* next = nullptr;
    for (const TTimer* timer : timers_) {
      if (timer->Armed() && (next == nullptr || timer->Due() < next->Due())) next = timer;
    }
    if (next != nullptr) {
      auto wait = std::chrono::ceil<std::chrono::milliseconds>(next->Due() - clock_.Now());
      UINT milliseconds = static_cast<UINT>(std::max<long long>(wait.count(), USER_TIMER_MINIMUM));
      SetTimer(application_window, kLoopTimer, milliseconds, nullptr);
    } else {
      KillTimer(application_window, kLoopTimer);
    }

    MSG message;
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      // WM_QUIT (or a broken queue): the application ends, as the class library's does.
      terminated_ = true;
      break;
    }
    if (message.message == WM_TIMER && message.hwnd == application_window &&
        message.wParam == kLoopTimer) {
      KillTimer(application_window, kLoopTimer);
      if (next != nullptr && clock_.Now() >= next->Due()) ProcessNextTick();
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  KillTimer(application_window, kLoopTimer);
  // The form's window goes with the loop; the application window stays until the process
  // ends (hiding it would wait on the display for nothing).
  if (form_window != nullptr) DestroyWindow(form_window);
}

}  // namespace platform
