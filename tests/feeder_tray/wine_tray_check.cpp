// A Windows check of the tray host, run under Wine by wine_tray_check.sh:
// the hidden window of its class, clicks on the icon reaching the link and
// restoring the feeder window, and WM_CLOSE ending the loop and releasing
// everything. Prints "tray check passed" and exits 0 when all held.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "feeder/tray/tray_host.h"
#include "feeder/tray/tray_model.h"

namespace {

using namespace tarvine;

struct Recorder {
  std::mutex mutex;
  std::vector<TrayCommand> commands;
  int repaints = 0;
};

struct Checks {
  int failures = 0;
  void operator()(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++failures;
  }
};

// WM_CLOSE reaching the feeder window, which stays open for the next check.
LRESULT CALLBACK feeder_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_CLOSE) {
    SetPropW(w, L"closes", reinterpret_cast<HANDLE>(GetPropW(w, L"closes") ? 2 : 1));
    return 0;
  }
  return DefWindowProcW(w, m, wp, lp);
}

// Runs this thread's messages until `done` holds, for at most ten seconds.
template <class F>
bool pump_until(F done) {
  for (int i = 0; i < 1000; ++i) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) return true;
    Sleep(10);
  }
  return false;
}

struct MenuSeen {
  int items = -1;
  std::wstring first, last;
  UINT default_id = 0;
  UINT separator_type = 0;
};

// Opens the icon's menu, notes what it holds and works it with keys, as a
// user would.
bool use_menu(HWND tray, std::initializer_list<WPARAM> keys, MenuSeen* seen = nullptr) {
  PostMessageW(tray, kTrayCallbackMessage, 0, 0x0205);  // WM_RBUTTONUP
  HWND menu = nullptr;
  if (!pump_until([&] { return (menu = FindWindowW(L"#32768", nullptr)) && IsWindowVisible(menu); })) {
    return false;
  }
  if (seen) {
    HMENU items = reinterpret_cast<HMENU>(SendMessageW(menu, 0x01E1 /* MN_GETHMENU */, 0, 0));
    seen->items = GetMenuItemCount(items);
    wchar_t text[64] = {};
    GetMenuStringW(items, 0, text, 64, MF_BYPOSITION);
    seen->first = text;
    GetMenuStringW(items, 2, text, 64, MF_BYPOSITION);
    seen->last = text;
    seen->default_id = GetMenuDefaultItem(items, FALSE, 0);
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE;
    GetMenuItemInfoW(items, 1, TRUE, &info);
    seen->separator_type = info.fType;
  }
  for (WPARAM key : keys) {
    PostMessageW(tray, WM_KEYDOWN, key, 0);
    PostMessageW(tray, WM_KEYUP, key, 0);
  }
  return pump_until([&] { return !IsWindowVisible(menu); });
}

std::vector<TrayCommand> commands_of(Recorder& recorder) {
  std::lock_guard lock(recorder.mutex);
  return recorder.commands;
}

LRESULT CALLBACK plain_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

HWND make_window(const wchar_t* title, HWND owner, WNDPROC proc = plain_proc,
                 const wchar_t* class_name = L"TarvineCheckWindow") {
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = class_name;
  RegisterClassW(&wc);
  return CreateWindowExW(0, wc.lpszClassName, title, WS_OVERLAPPEDWINDOW, 10, 10, 400, 300, owner,
                         nullptr, wc.hInstance, nullptr);
}

void click(HWND tray, std::uint64_t lparam) {
  SendMessageW(tray, kTrayCallbackMessage, 0, static_cast<LPARAM>(lparam));
}

}  // namespace

int main(int argc, char** argv) {
  Checks check;
  std::vector<unsigned char> png;
  if (argc > 1) {
    std::ifstream in(argv[1], std::ios::binary);
    png.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  check(!png.empty() || argc <= 1, "icon file read");

  // The feeder's window, minimized, behind an unrelated window and an owned
  // dialog whose title also holds the word.
  HWND other = make_window(L"Unrelated", nullptr);
  HWND feeder = make_window(L"Tarvine v0 \x2014 check", nullptr, feeder_proc, L"TarvineCheckFeeder");
  HWND dialog = make_window(L"Tarvine dialog", feeder);
  check(other && feeder && dialog, "test windows created");
  ShowWindow(feeder, SW_SHOWMINNOACTIVE);
  check(IsIconic(feeder), "feeder window minimized");

  auto recorder = std::make_shared<Recorder>();
  std::unique_ptr<TrayHost> host = make_system_tray_host(png);
  std::promise<std::uintptr_t> created;
  std::future<std::uintptr_t> handle = created.get_future();
  std::thread thread([&host, &created, recorder]() mutable {
    name_tray_thread();
    const std::uintptr_t window = host->create_window();
    created.set_value(window);
    if (window == 0) return;
    host->add_icon(TrayLink(
        [recorder](TrayCommand c) {
          std::lock_guard lock(recorder->mutex);
          recorder->commands.push_back(c);
        },
        [recorder] {
          std::lock_guard lock(recorder->mutex);
          ++recorder->repaints;
        }));
    recorder.reset();
    host->run();
    host.reset();
  });

  HWND tray = reinterpret_cast<HWND>(handle.get());
  check(tray != nullptr, "tray window created");
  check(FindWindowW(L"TarvineDataFeedTrayClass", L"TarvineTrayHidden") == tray,
        "tray window found by class and title");
  check(!IsWindowVisible(tray), "tray window hidden");

  // A sent message is handled once the tray thread runs its loop, so the
  // icon and its state are in place by then.
  click(tray, 0x0200);  // WM_MOUSEMOVE
  check(commands_of(*recorder).empty(), "mouse move does nothing");
  click(tray, 0x0202);  // WM_LBUTTONUP
  check(commands_of(*recorder) == std::vector<TrayCommand>{TrayCommand::Show}, "left click sends Show");
  check(!IsIconic(feeder) && IsWindowVisible(feeder), "left click restores the feeder window");
  check(IsIconic(dialog) == FALSE && !IsWindowVisible(dialog), "owned dialog left alone");
  check(!IsWindowVisible(other), "unrelated window left alone");
  click(tray, (std::uint64_t{7} << 32) | 0x0203);  // WM_LBUTTONDBLCLK, high bits set
  check(commands_of(*recorder).size() == 2, "double click sends Show (low 32 bits of lParam)");
  {
    std::lock_guard lock(recorder->mutex);
    check(recorder->repaints == 2, "a repaint per command");
  }

  MenuSeen seen;
  check(use_menu(tray, {VK_ESCAPE}, &seen), "menu opened and closed with Escape");
  check(seen.items == 3 && seen.first == L"Show Tarvine ZuriZure" && seen.last == L"Exit" &&
            (seen.separator_type & MFT_SEPARATOR) != 0,
        "menu holds Show, a separator and Exit");
  check(seen.default_id == 1001, "Show is the default item");
  check(use_menu(tray, {VK_DOWN, VK_RETURN}), "menu opened, first item chosen");
  // The command follows the menu's closing; a command from the Escape would
  // show up here as one too many.
  check(pump_until([&] { return commands_of(*recorder).size() >= 3; }) &&
            commands_of(*recorder) == std::vector<TrayCommand>(3, TrayCommand::Show),
        "Show Tarvine ZuriZure sends Show; Escape sent nothing");
  check(use_menu(tray, {VK_DOWN, VK_DOWN, VK_RETURN}), "menu opened, last item chosen");
  check(pump_until([&] { return commands_of(*recorder).size() >= 4; }) &&
            commands_of(*recorder).size() == 4 && commands_of(*recorder).back() == TrayCommand::Exit,
        "Exit sends Exit");
  check(pump_until([&] { return GetPropW(feeder, L"closes") != nullptr; }),
        "Exit asks the feeder window to close");
  check(IsWindow(tray), "the tray window outlives Exit");

  PostMessageW(tray, WM_CLOSE, 0, 0);
  thread.join();
  check(!IsWindow(tray), "WM_CLOSE destroyed the tray window");
  check(recorder.use_count() == 1, "the link was released with the window");

  DestroyWindow(dialog);
  DestroyWindow(feeder);
  DestroyWindow(other);
  if (check.failures == 0) std::printf("tray check passed\n");
  return check.failures == 0 ? 0 : 1;
}
