// One feeder per user: a second claim finds the first and asks it to come
// forward; the lock goes with the first.
#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "feeder/single_instance.h"
#include "tests/fakes/temp_folder.h"

namespace tarvine::test {
namespace {

using TempFolder = testing::TempFolder;

TEST(SingleInstance, SecondClaimAsksTheFirstToComeForward) {
#ifdef _WIN32
  // GTEST_SKIP returns from the test, so on Windows nothing below it runs.
  GTEST_SKIP() << "a later feeder on Windows brings the first one's window forward itself instead of "
                  "calling it back (WindowsSecondProcessBringsTheFirstForward)";
#endif
  TempFolder temp;
  // Declared before `first` so that they outlive its guard; the callback refers to all three and
  // may run on another thread.
  std::mutex mutex;
  std::condition_variable raised_cv;
  int raised = 0;
  InstanceClaim first = claim_single_instance(temp.path(), "title", [&] {
    std::lock_guard lock(mutex);
    ++raised;
    raised_cv.notify_all();
  });
  ASSERT_TRUE(first.guard);
  EXPECT_FALSE(first.another_running);

  // Its own callback is empty, so a raise counted below can only have come through the first
  // claim.
  InstanceClaim second = claim_single_instance(temp.path(), "title", [] {});
  EXPECT_TRUE(second.another_running);
  EXPECT_FALSE(second.guard);
  {
    std::unique_lock lock(mutex);
    // The predicate is checked before waiting, so a raise that came earlier is not missed. If none
    // comes within 10 seconds, the check below fails with 0 instead of hanging.
    raised_cv.wait_for(lock, std::chrono::seconds(10), [&] { return raised > 0; });
    EXPECT_EQ(raised, 1);
  }

  // The second claim got no guard, so this was the only holder and the third claim must succeed.
  first.guard.reset();  // the first feeder ends
  InstanceClaim third = claim_single_instance(temp.path(), "title", [] {});
  EXPECT_TRUE(third.guard);
  EXPECT_FALSE(third.another_running);
}

TEST(SingleInstance, NoDataFolderRunsUnguarded) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows lock is a named mutex of the logon session and needs no data folder "
                  "(WindowsGuardsWithoutADataFolder)";
#endif
  // Without a folder there is nowhere to put the lock file: the claim holds no guard, yet must not
  // report another feeder, or the app could not start.
  InstanceClaim claim = claim_single_instance(std::nullopt, "title", [] {});
  EXPECT_FALSE(claim.guard);
  EXPECT_FALSE(claim.another_running);
}

// The Windows cases take the session's real feeder mutex, so they must not
// run beside a feeder of the same Windows user.
constexpr const char* kSecondFeederTitle = "TARVINE_TEST_SECOND_FEEDER_TITLE";
// Skip message of SecondFeederProcess when no title was passed to it.
constexpr const char* kOnlyAsSecondFeeder =
    "runs only as the second feeder's process that WindowsSecondProcessBringsTheFirstForward starts";

TEST(SingleInstance, WindowsGuardsWithoutADataFolder) {
#ifndef _WIN32
  GTEST_SKIP() << "the named-mutex lock is Windows'; Linux locks a file in the data folder";
#else
  InstanceClaim first = claim_single_instance(std::nullopt, "title", [] {});
  ASSERT_TRUE(first.guard);
  EXPECT_FALSE(first.another_running);
  // Made by the same process while `first` is alive; it must be refused just as a claim from
  // another process would be.
  InstanceClaim second = claim_single_instance(std::nullopt, "title", [] {});
  EXPECT_TRUE(second.another_running);
  EXPECT_FALSE(second.guard);
  first.guard.reset();
  // This guard is a temporary and is released at the end of the statement, leaving the mutex free
  // for later tests.
  EXPECT_TRUE(claim_single_instance(std::nullopt, "title", [] {}).guard);
#endif
}

#ifdef _WIN32

// Two calls: the first asks for the length, the second converts. The explicit size means no
// terminator is counted, and empty or failed input gives n = 0 and an empty result. The three
// bytes E2 80 94 become one wide character.
std::wstring wide(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// The first feeder's main window, minimised, on a thread that answers its
// messages as the feeder's window thread does.
class FirstFeederWindow {
 public:
  // Returns only when the thread has tried to create the window, stored its id and made its
  // message queue, so the other methods can be used at once.
  explicit FirstFeederWindow(const std::string& title) {
    ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Windows delivers a window's messages to the thread that created it, so creation, message
    // loop and destruction all stay on this thread.
    pump_ = std::thread([this, title = wide(title)] {
      WNDCLASSW cls{};
      cls.lpfnWndProc = &DefWindowProcW;
      cls.hInstance = GetModuleHandleW(nullptr);
      cls.lpszClassName = L"TarvineSingleInstanceTest";
      RegisterClassW(&cls);
      window_ = CreateWindowExW(0, cls.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                                nullptr, nullptr, cls.hInstance, nullptr);
      // Minimised without taking the focus, which is the state the second feeder has to undo.
      if (window_ != nullptr) ShowWindow(window_, SW_SHOWMINNOACTIVE);
      thread_id_ = GetCurrentThreadId();
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before anyone posts to it
      // Signalled even when the window could not be created, or the constructor would wait
      // forever; exists() then tells the difference. The members written above are read by other
      // threads only after this.
      SetEvent(ready_);
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      // Only the creating thread may destroy a window, so this cannot move to the destructor.
      if (window_ != nullptr) DestroyWindow(window_);
    });
    WaitForSingleObject(ready_, INFINITE);
  }
  FirstFeederWindow(const FirstFeederWindow&) = delete;
  FirstFeederWindow& operator=(const FirstFeederWindow&) = delete;
  ~FirstFeederWindow() {
    // WM_QUIT makes GetMessageW return 0 and ends the loop. The join must follow it, and the event
    // is closed once the thread is done.
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    pump_.join();
    CloseHandle(ready_);
  }

  bool exists() const { return window_ != nullptr; }
  bool minimised() const { return IsIconic(window_) != FALSE; }

 private:
  HANDLE ready_ = nullptr;
  HWND window_ = nullptr;
  DWORD thread_id_ = 0;
  std::thread pump_;
};

// The reverse of wide, with the same two calls and the same empty result when there is nothing to
// convert.
std::string utf8(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                    nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  }
  return out;
}

// This test program again, running only `filter`; its exit code.
int run_this_program(const std::string& filter, const std::string& title) {
  std::wstring self(MAX_PATH, L'\0');
  // The call returns the length without the terminator, which cuts the buffer down to the path
  // itself.
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  // The quotes keep a program path with spaces together as one argument.
  std::wstring command_line = L"\"" + self + L"\" --gtest_filter=" + wide(filter);
  // The child inherits this process's environment, so the title is set just before the start and
  // removed right after it. Left in place, it would make this process's own SecondFeederProcess
  // run as a second feeder.
  SetEnvironmentVariableW(wide(kSecondFeederTitle).c_str(), wide(title).c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // CreateProcessW may write to the command line, so it gets the string's own modifiable buffer.
  const BOOL started = CreateProcessW(self.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                                      nullptr, nullptr, &startup, &info);
  SetEnvironmentVariableW(wide(kSecondFeederTitle).c_str(), nullptr);
  if (!started) return -1;
  CloseHandle(info.hThread);
  // Returned as it is if the child does not end within 120 seconds, because only a finished child
  // overwrites it. The -3 below is just the exit code given to the child that is stopped. A failed
  // start gives -1.
  DWORD code = static_cast<DWORD>(-2);
  if (WaitForSingleObject(info.hProcess, 120000) == WAIT_OBJECT_0) GetExitCodeProcess(info.hProcess, &code);
  else TerminateProcess(info.hProcess, static_cast<UINT>(-3));
  CloseHandle(info.hProcess);
  return static_cast<int>(code);
}

#endif

// The title the first feeder gave the second one (UTF-8; the narrow
// environment of Windows would pass it through the ANSI code page).
std::optional<std::string> second_feeder_title() {
#ifdef _WIN32
  const std::wstring name = wide(kSecondFeederTitle);
  // With no buffer the call returns the size including the terminator, and 0 if the variable is
  // missing. For "abc" that is 4; the second call returns 3, and resize drops the spare character.
  const DWORD n = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  value.resize(GetEnvironmentVariableW(name.c_str(), value.data(), n));
  return utf8(value);
#else
  const char* value = std::getenv(kSecondFeederTitle);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
#endif
}

TEST(SingleInstance, WindowsSecondProcessBringsTheFirstForward) {
#ifndef _WIN32
  GTEST_SKIP() << "finding and restoring the first feeder's window is Windows'; Linux asks over a socket";
#else
  std::random_device random;
  // The random number keeps the title from matching a window of another run. The dash is written
  // as UTF-8 bytes, so the title also checks that non-ASCII text survives the trip to the second
  // process.
  const std::string title = "Tarvine v1 \xE2\x80\x94 single instance " + std::to_string(random());
  InstanceClaim first = claim_single_instance(std::nullopt, title, [] {});
  ASSERT_TRUE(first.guard);
  const FirstFeederWindow window(title);
  // Without a display no window can be made, but the mutex part of the test still runs.
  if (window.exists()) {
    ASSERT_TRUE(window.minimised());
  }

  // The second process sees the first one's mutex and exits.
  EXPECT_EQ(run_this_program("SingleInstance.SecondFeederProcess", title), 0);
  if (!window.exists()) {
    GTEST_SKIP() << "no display for top-level windows here (Wine without an X display; "
                    "TARVINE_WINE_DISPLAY gives it one), so only the mutex was shown across processes";
  }
  // The window changes state on its own thread, possibly after the child has ended, so the test
  // polls for up to 20 seconds.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (window.minimised() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(window.minimised());

  first.guard.reset();  // the first feeder ends: the next one runs
  InstanceClaim next = claim_single_instance(std::nullopt, title, [] {});
  EXPECT_TRUE(next.guard);
  EXPECT_FALSE(next.another_running);
#endif
}

// In an ordinary run the title is missing and the test skips.
// WindowsSecondProcessBringsTheFirstForward starts it by name in a filter, so a rename must be
// made there too.
TEST(SingleInstance, SecondFeederProcess) {
  const auto title = second_feeder_title();
  if (!title) GTEST_SKIP() << kOnlyAsSecondFeeder;
  // The parent holds the mutex while this runs. A failed check gives the process a non-zero exit
  // code, which is how the parent learns of it.
  const InstanceClaim second = claim_single_instance(std::nullopt, *title, [] {});
  EXPECT_TRUE(second.another_running);
  EXPECT_FALSE(second.guard);
}

}  // namespace
}  // namespace tarvine::test
