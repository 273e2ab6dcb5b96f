/*
 * Gives the plugin host its Linux services: loading a shared library, counting posted messages,
 * and finding and copying the running program. No real window exists here; the handle given out is
 * the address of the counters. The exported hook compares that address with the one the
 * constructor published in g_window, then adds to one of two atomic counters, which the accessors
 * read.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <thread>

#include "tests/fakes/plugin_host/host_platform.h"

namespace tarvine::fakes {

struct MessageWindow::Impl {
  std::atomic<int> updates{0};
  std::atomic<int> others{0};
};

namespace {
// Every window this process created, so the hook can tell a real one from a
// stray pointer.
std::atomic<MessageWindow::Impl*> g_window{nullptr};
}  // namespace

}  // namespace tarvine::fakes

// The Linux plugin resolves this hook in place of PostMessageA.
extern "C" __attribute__((visibility("default"))) int tarvine_host_post_message(void* window, unsigned message,
                                                                               std::uintptr_t wparam,
                                                                               std::intptr_t lparam) {
  // Loaded once, so the null test, the comparison and the increment all use the same pointer.
  auto* impl = tarvine::fakes::g_window.load();
  if (impl == nullptr || window != impl) return 0;
  if (message == 14024 && wparam == 0 && lparam == 0) {
    impl->updates.fetch_add(1);
  } else {
    impl->others.fetch_add(1);
  }
  return 1;
}

namespace tarvine::fakes {

bool PluginLibrary::load(const std::string& path) {
  // RTLD_NOW makes an unresolved function fail here, not at its first call.
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  return handle_ != nullptr;
}

void* PluginLibrary::symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

// Pointers obtained through symbol() are invalid after this. A second call does nothing, because
// the handle is cleared.
void PluginLibrary::unload() {
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
}

MessageWindow::MessageWindow() : impl_(new Impl) { g_window.store(impl_); }
MessageWindow::~MessageWindow() {
  // Withdrawn before the delete, so a later post finds null and returns 0.
  g_window.store(nullptr);
  delete impl_;
}
void* MessageWindow::handle() const { return impl_; }
int MessageWindow::updates() const { return impl_->updates.load(); }
int MessageWindow::others() const { return impl_->others.load(); }

std::string own_executable_path() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

bool register_install_dir(const std::string&) { return false; }
bool unregister_install_dir() { return false; }
std::string local_app_data() { return {}; }

std::string feeder_file_name() { return "TarvineFeeder"; }

bool plant_feeder_copy(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const auto target = std::filesystem::path(dir) / feeder_file_name();
  // An existing folder is no error above; a folder that could not be made shows up here as a
  // failed copy.
  return std::filesystem::copy_file(own_executable_path(), target,
                                    std::filesystem::copy_options::overwrite_existing, ec);
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace tarvine::fakes
