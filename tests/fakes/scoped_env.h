#pragma once
// Sets (or clears) one environment variable for a test's lifetime and puts
// the old value back afterwards.

#include <cstdlib>
#include <optional>
#include <string>

namespace tarvine::testing {

inline void set_env(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // An empty value removes the variable on Windows, which is what unset means there.
  _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  if (value) ::setenv(name.c_str(), value->c_str(), 1);
  else ::unsetenv(name.c_str());
#endif
}

class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    set_env(name_, value);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() { set_env(name_, old_); }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace tarvine::testing
