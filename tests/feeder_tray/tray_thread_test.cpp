// The tray thread's wiring, with a fake system host in place of the Windows
// window: what the window side gets back, what reaches it, and when the
// thread lets go of everything.
#include "feeder/tray/tray.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "feeder/assets/embedded.h"
#include "feeder/tray/tray_model.h"

namespace tarvine {
namespace {

// The calling thread's name as the system keeps it.
std::string thread_name() {
#ifdef _WIN32
  // Windows 10 1607 and later, like the naming itself.
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  FARPROC proc = kernel ? GetProcAddress(kernel, "GetThreadDescription") : nullptr;
  if (!proc) return "";
  PWSTR wide = nullptr;
  const auto get = reinterpret_cast<GetDescription>(reinterpret_cast<void (*)()>(proc));
  if (FAILED(get(GetCurrentThread(), &wide)) || !wide) return "";
  std::u16string units;
  for (PWSTR p = wide; *p; ++p) units.push_back(static_cast<char16_t>(*p));
  LocalFree(wide);
  return utf8_from_utf16_lossy(units);
#else
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
#endif
}

// What the fake host saw and what the test lets it do.
struct FakeSystem {
  std::uintptr_t window = 0x1234;
  std::vector<TrayCommand> clicks;  // sent from the message loop once `go` is set
  bool icon_accepted = true;        // what the system says to the icon's addition
  std::vector<bool> icon_changes;   // later comings and goings, after the clicks
  std::promise<void> go;
  std::promise<void> clicked;
  std::promise<void> close;  // the window side's WM_CLOSE
  std::promise<void> ended;  // the host went with its thread
  std::string thread_name;
  bool icon_added = false;
  bool ran = false;
  std::atomic<int> repaints{0};
};

class FakeTrayHost final : public TrayHost {
 public:
  explicit FakeTrayHost(FakeSystem& system) : system_(system) {}
  ~FakeTrayHost() override {
    link_.reset();
    system_.ended.set_value();
  }

  std::uintptr_t create_window() override {
    system_.thread_name = thread_name();
    return system_.window;
  }
  void add_icon(TrayLink link) override {
    system_.icon_added = true;
    link_.emplace(std::move(link));
    link_->icon_shown(system_.icon_accepted);
  }
  void run() override {
    system_.ran = true;
    system_.go.get_future().wait();
    for (TrayCommand click : system_.clicks) link_->send(click);
    for (bool shown : system_.icon_changes) link_->icon_shown(shown);
    system_.clicked.set_value();
    system_.close.get_future().wait();
  }

 private:
  FakeSystem& system_;
  std::optional<TrayLink> link_;
};

TrayStart spawn_fake(FakeSystem& system) {
  return spawn_tray(std::make_unique<FakeTrayHost>(system), [&system] { ++system.repaints; });
}

TEST(TrayThread, CommandsArriveInOrderEachWithARepaint) {
  FakeSystem system;
  system.clicks = {TrayCommand::Show, TrayCommand::Exit, TrayCommand::Show};
  std::future<void> clicked = system.clicked.get_future();
  std::future<void> ended = system.ended.get_future();

  TrayStart tray = spawn_fake(system);
  // The handle is there as soon as the tray is: the window side may close it at once.
  EXPECT_EQ(tray.shared->hwnd.load(), 0x1234u);
  ASSERT_TRUE(tray.rx);
  EXPECT_EQ(tray.rx->try_recv(), std::nullopt);

  system.go.set_value();
  clicked.wait();
  EXPECT_EQ(tray.rx->try_recv(), TrayCommand::Show);
  EXPECT_EQ(tray.rx->try_recv(), TrayCommand::Exit);
  EXPECT_EQ(tray.rx->try_recv(), TrayCommand::Show);
  EXPECT_EQ(tray.rx->try_recv(), std::nullopt);
  EXPECT_EQ(system.repaints.load(), 3);

  system.close.set_value();
  ended.wait();
  EXPECT_EQ(system.thread_name, "tarvine-tray");
  EXPECT_TRUE(system.icon_added);
  // The thread's sender went with it; the handle stays for the window side.
  EXPECT_FALSE(tray.rx->has_senders());
  EXPECT_EQ(tray.shared->hwnd.load(), 0x1234u);
  EXPECT_EQ(tray.shared.use_count(), 1);
}

// The window side hides a minimized window only while the icon is there to
// bring it back: refused at first, added when the taskbar came, gone again.
TEST(TrayThread, TheIconsComingsAndGoingsReachTheWindowSide) {
  FakeSystem system;
  system.icon_accepted = false;
  system.icon_changes = {true};
  std::future<void> clicked = system.clicked.get_future();
  std::future<void> ended = system.ended.get_future();

  TrayStart tray = spawn_fake(system);
  ASSERT_TRUE(tray.rx);
  EXPECT_FALSE(tray.shared->icon_shown.load());
  system.go.set_value();
  clicked.wait();
  EXPECT_TRUE(tray.shared->icon_shown.load());
  EXPECT_EQ(system.repaints.load(), 0);  // no command, no repaint

  system.close.set_value();
  ended.wait();
  EXPECT_EQ(tray.shared.use_count(), 1);  // the link held no reference
}

TEST(TrayThread, NoWindowMeansNoTray) {
  FakeSystem system;
  system.window = 0;
  std::future<void> ended = system.ended.get_future();

  TrayStart tray = spawn_fake(system);
  EXPECT_FALSE(tray.rx);  // so a minimized window is never hidden
  ASSERT_TRUE(tray.shared);
  EXPECT_EQ(tray.shared->hwnd.load(), 0u);
  EXPECT_FALSE(tray.shared->icon_shown.load());

  ended.wait();
  EXPECT_FALSE(system.icon_added);
  EXPECT_FALSE(system.ran);
  EXPECT_EQ(system.repaints.load(), 0);
}

TEST(TrayThread, NoSystemTrayMeansNoThreadAndNoTray) {
  std::atomic<int> repaints{0};
  TrayStart tray = spawn_tray(nullptr, [&repaints] { ++repaints; });
  EXPECT_FALSE(tray.rx);
  ASSERT_TRUE(tray.shared);
  EXPECT_EQ(tray.shared->hwnd.load(), 0u);
  EXPECT_EQ(repaints.load(), 0);
}

TEST(TrayThread, OnlyWindowsHasATray) {
#ifdef _WIN32
  EXPECT_NE(make_system_tray_host(embedded_window_icon_png()), nullptr);
#else
  EXPECT_EQ(make_system_tray_host(embedded_window_icon_png()), nullptr);
#endif
}

TEST(TrayThread, CommandsAfterTheWindowSideIsGoneStillRepaint) {
  FakeSystem system;
  system.clicks = {TrayCommand::Exit, TrayCommand::Show};
  std::future<void> clicked = system.clicked.get_future();
  std::future<void> ended = system.ended.get_future();

  TrayStart tray = spawn_fake(system);
  ASSERT_TRUE(tray.rx);
  tray.rx.reset();
  system.go.set_value();
  clicked.wait();
  EXPECT_EQ(system.repaints.load(), 2);

  system.close.set_value();
  ended.wait();
}

}  // namespace
}  // namespace tarvine
