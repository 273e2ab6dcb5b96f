#pragma once
// What the stand-in for AmiBroker needs from its operating system.

#include <string>

namespace tarvine::fakes {

class PluginLibrary {
 public:
  bool load(const std::string& path);
  void* symbol(const char* name) const;
  void unload();
  bool loaded() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
};

// A window that counts streaming-update messages (14024 with both parameters
// 0) and every other message posted to it.
class MessageWindow {
 public:
  MessageWindow();
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  void* handle() const;  // what the host hands the plugin as its main window
  int updates() const;
  int others() const;

  struct Impl;

 private:
  Impl* impl_;
};

std::string own_executable_path();
// Registers `dir` as the feeder's installation folder the way the setup
// program does; false where the platform has no such registry.
bool register_install_dir(const std::string& dir);
bool unregister_install_dir();
// The local application-data folder; empty where there is none.
std::string local_app_data();
// Copies this program to `dir` under the feeder's file name.
bool plant_feeder_copy(const std::string& dir);
// The feeder's file name on this platform.
std::string feeder_file_name();
void sleep_ms(int ms);

}  // namespace tarvine::fakes
