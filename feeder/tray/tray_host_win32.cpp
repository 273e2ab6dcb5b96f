// The Windows tray: a hidden window of its own class that owns the notify
// icon, answers its clicks and shows its menu, on the tray thread.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <string>

#include "feeder/tray/tray_host.h"
#include "feeder/tray/tray_icon.h"
#include "feeder/tray/tray_model.h"

namespace tarvine {

namespace {

// Ties the shared constant to the Windows range for private messages, so it cannot collide with a
// system message.
static_assert(kTrayCallbackMessage == WM_APP + 1);
#ifdef _WIN64
static_assert(sizeof(NOTIFYICONDATAW) == 976, "the notify icon record must be the full one");
#endif

// wchar_t is 16 bits wide on Windows, so the UTF-16 units are copied one for one.
std::wstring wide(std::string_view utf8, std::size_t units = 4096) {
  const std::u16string text = utf16_fitting(utf8, units);
  return std::wstring(text.begin(), text.end());
}

// Owned by the tray window from the icon's addition until WM_DESTROY.
struct TrayWindowState {
  TrayLink link;
  // Kept for the icon's whole life: adding it again and deleting it both use this record.
  NOTIFYICONDATAW notify{};
  HICON icon = nullptr;
  bool icon_owned = false;
  // Broadcast when the taskbar (re)starts: every icon must be added again.
  UINT taskbar_created = 0;
};

// Passes on the shell's answer, so a refused icon is reported as not shown.
void add_notify_icon(TrayWindowState& state) {
  state.link.icon_shown(Shell_NotifyIconW(NIM_ADD, &state.notify) != FALSE);
}

// Can run twice for one icon, from tray_exit and again on WM_DESTROY; the second NIM_DELETE merely
// returns FALSE.
void remove_notify_icon(TrayWindowState& state) {
  Shell_NotifyIconW(NIM_DELETE, &state.notify);
  state.link.icon_shown(false);
}

// Null until add_icon has stored the state, and again once WM_DESTROY has cleared it.
TrayWindowState* state_of(HWND window) {
  return reinterpret_cast<TrayWindowState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

struct MainWindowSearch {
  HWND tray = nullptr;
  HWND found = nullptr;
  DWORD process = 0;
};

// Called by EnumWindows for each top-level window: TRUE continues the search, FALSE ends it.
// Process and owner are tested first, so a title is fetched only from unowned windows of this
// process.
BOOL CALLBACK find_main_window(HWND window, LPARAM param) {
  auto& search = *reinterpret_cast<MainWindowSearch*>(param);
  WindowCandidate candidate;
  candidate.is_tray_window = window == search.tray;
  if (candidate.is_tray_window) return TRUE;
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  candidate.same_process = process == search.process;
  candidate.has_owner = GetWindow(window, GW_OWNER) != nullptr;
  if (!candidate.same_process || candidate.has_owner) return TRUE;
  wchar_t title[kTitleBufferUnits] = {};
  const int length = GetWindowTextW(window, title, static_cast<int>(kTitleBufferUnits));
  if (length <= 0) return TRUE;
  candidate.title.assign(title, title + length);
  if (!is_main_window(candidate)) return TRUE;
  search.found = window;
  return FALSE;
}

// EnumWindows also returns FALSE when the callback stops it, so the result is taken from `found`,
// which stays null without a match.
HWND main_window_of(HWND tray) {
  MainWindowSearch search{tray, nullptr, GetCurrentProcessId()};
  EnumWindows(find_main_window, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Restores the window directly from the tray thread; the command and its repaint request go out
// even if no window was found.
void tray_show(HWND tray, const TrayWindowState& state) {
  if (HWND main = main_window_of(tray)) {
    ShowWindow(main, SW_RESTORE);
    SetForegroundWindow(main);
  }
  state.link.send(TrayCommand::Show);
}

void tray_exit(HWND tray, TrayWindowState& state) {
  remove_notify_icon(state);
  // Posted, not sent, so the tray thread does not wait while the main window closes. The tray
  // window itself stays until it gets its own WM_CLOSE.
  if (HWND main = main_window_of(tray)) PostMessageW(main, WM_CLOSE, 0, 0);
  state.link.send(TrayCommand::Exit);
}

void show_menu(HWND tray, TrayWindowState& state) {
  POINT cursor{};
  GetCursorPos(&cursor);
  // Windows closes a popup menu on an outside click only if its owner window is in the foreground.
  SetForegroundWindow(tray);
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  for (const TrayMenuItem& item : kTrayMenu) {
    if (item.id == 0) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    AppendMenuW(menu, MF_STRING, item.id, wide(item.label).c_str());
    if (item.is_default) SetMenuDefaultItem(menu, item.id, FALSE);
  }
  // TPM_RETURNCMD makes the call return the chosen item's id instead of posting WM_COMMAND; 0
  // means that nothing was chosen. The menu opens up and to the left of the cursor.
  const BOOL chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_BOTTOMALIGN | TPM_RIGHTALIGN,
                                     cursor.x, cursor.y, 0, tray, nullptr);
  DestroyMenu(menu);
  // Lets the menu close properly when the user clicks elsewhere.
  PostMessageW(tray, WM_NULL, 0, 0);
  const std::optional<TrayCommand> command =
      tray_menu_command(static_cast<std::uint32_t>(chosen));
  if (command == TrayCommand::Exit) {
    tray_exit(tray, state);
  } else if (command == TrayCommand::Show) {
    tray_show(tray, state);
  }
}

LRESULT CALLBACK tray_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  TrayWindowState* state = state_of(window);
  // The number of this message is assigned at run time, so it cannot be a case label. The test
  // against 0 matters: a failed registration gives 0, which is WM_NULL, the message show_menu
  // posts.
  if (state && state->taskbar_created != 0 && message == state->taskbar_created) {
    add_notify_icon(*state);
    return 0;
  }
  switch (message) {
    case kTrayCallbackMessage: {
      if (!state) return 0;
      const auto mouse = static_cast<std::uint32_t>(static_cast<std::uint64_t>(lparam) & 0xFFFFFFFFu);
      switch (tray_mouse_action(mouse)) {
        case TrayMouseAction::Menu: show_menu(window, *state); break;
        case TrayMouseAction::Show: tray_show(window, *state); break;
        case TrayMouseAction::None: break;
      }
      return 0;
    }
    case WM_CLOSE:
      // A window can be destroyed only by the thread that created it, so other threads ask for it
      // with WM_CLOSE.
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      if (state) {
        // Cleared first, so a message arriving during the cleanup finds no state. The icon leaves
        // the shell before its handle is destroyed, and the state is deleted last because both
        // steps read it.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        remove_notify_icon(*state);
        if (state->icon_owned && state->icon) DestroyIcon(state->icon);
        delete state;
      }
      // Makes GetMessageW return 0, which ends run().
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

struct LoadedIcon {
  HICON icon = nullptr;
  // True for an icon made by CreateIcon, which must be destroyed; the stock icon is shared and
  // must not be.
  bool owned = false;
};

// Falls back to the stock application icon when the image cannot be decoded or CreateIcon fails.
LoadedIcon load_tray_icon(HINSTANCE instance, std::span<const unsigned char> png) {
  if (const std::optional<TrayIconBits> bits = decode_tray_icon(png)) {
    if (HICON icon = CreateIcon(instance, bits->width, bits->height, 1, 32, bits->and_mask.data(),
                                bits->bgra.data())) {
      return {icon, true};
    }
  }
  return {LoadIconW(nullptr, MAKEINTRESOURCEW(32512)), false};  // IDI_APPLICATION
}

// Expects create_window, add_icon and run in that order. They and the destruction belong on one
// thread, since a window's messages and DestroyWindow are bound to its creator.
class Win32TrayHost final : public TrayHost {
 public:
  explicit Win32TrayHost(std::span<const unsigned char> icon_png) : icon_png_(icon_png) {}

  ~Win32TrayHost() override {
    // A loop that ended on an error leaves the window behind: its WM_DESTROY
    // still removes the icon and frees the state.
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
  }

  std::uintptr_t create_window() override {
    instance_ = GetModuleHandleW(nullptr);
    const std::wstring class_name = wide(kTrayWindowClass);
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = tray_wnd_proc;
    window_class.hInstance = instance_;
    window_class.lpszClassName = class_name.c_str();
    RegisterClassW(&window_class);  // already registered by an earlier tray: fine
    // A top-level window that is never shown, not a message-only one: those receive no broadcasts,
    // and TaskbarCreated is one.
    window_ = CreateWindowExW(0, class_name.c_str(), wide(kTrayWindowTitle).c_str(), 0, 0, 0, 0, 0,
                              nullptr, nullptr, instance_, nullptr);
    return reinterpret_cast<std::uintptr_t>(window_);
  }

  void add_icon(TrayLink link) override {
    if (!window_) return;
    const LoadedIcon icon = load_tray_icon(instance_, icon_png_);
    // From SetWindowLongPtrW on, the window owns this object and WM_DESTROY deletes it.
    auto state = new TrayWindowState{std::move(link), {}, icon.icon, icon.owned,
                                     RegisterWindowMessageW(L"TaskbarCreated")};
    NOTIFYICONDATAW& notify = state->notify;
    notify.cbSize = sizeof(NOTIFYICONDATAW);
    notify.hWnd = window_;
    notify.uID = kTrayIconId;
    notify.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    notify.uCallbackMessage = kTrayCallbackMessage;
    notify.hIcon = icon.icon;
    // The terminator is written at tip.size(), so the fitted text has to be shorter than
    // kTrayTooltipUnits.
    const std::u16string tip = utf16_fitting(kTrayTooltip, kTrayTooltipUnits);
    static_assert(sizeof(notify.szTip) / sizeof(notify.szTip[0]) == kTrayTooltipUnits);
    std::memcpy(notify.szTip, tip.data(), tip.size() * sizeof(char16_t));
    notify.szTip[tip.size()] = L'\0';
    // The state goes in first: adding the icon may already dispatch messages
    // sent to this window, and a click must find it.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    // Refused (no taskbar yet at logon): TaskbarCreated adds it later.
    add_notify_icon(*state);
  }

  void run() override {
    MSG message{};
    // GetMessageW returns -1 on an error, which a plain test for nonzero would take for a message.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // Forgets a destroyed window, as Windows may reuse its handle; one that still exists is left
    // to the destructor.
    if (!IsWindow(window_)) window_ = nullptr;
  }

 private:
  std::span<const unsigned char> icon_png_;
  HINSTANCE instance_ = nullptr;
  HWND window_ = nullptr;
};

}  // namespace

std::unique_ptr<TrayHost> make_system_tray_host(std::span<const unsigned char> icon_png) {
  return std::make_unique<Win32TrayHost>(icon_png);
}

void name_tray_thread() {
  // Windows 10 1607 and later; older systems simply keep the thread unnamed.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  // kernel32 is loaded in every Windows process, and this call takes no reference, so nothing has
  // to be released.
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (!kernel) return;
  // Looked up at run time, because a direct import would stop the program from starting where the
  // function does not exist.
  FARPROC proc = GetProcAddress(kernel, "SetThreadDescription");
  if (!proc) return;
  const auto set = reinterpret_cast<SetDescription>(reinterpret_cast<void (*)()>(proc));
  set(GetCurrentThread(), wide(kTrayThreadName).c_str());
}

}  // namespace tarvine
