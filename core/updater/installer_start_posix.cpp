/*
 * Starts a program by its absolute path with posix_spawn and returns without waiting for it.
 * make_system_installer_starter hands the starter out behind the InstallerStarter interface, so
 * the launching code need not know the system. mark_runnable has to come before start_child for a
 * file that lacks the execute permission, since the spawn fails without it.
 */
#include "core/updater/installer_start.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

extern char** environ;

namespace tarvine {

namespace {

class PosixInstallerStarter final : public InstallerStarter {
 public:
  Status start_child(const std::filesystem::path& program,
                     const std::vector<std::string>& arguments) override {
    if (!program.is_absolute()) return fail("the installer path is not absolute");
    std::vector<std::string> argv_text;
    argv_text.reserve(arguments.size() + 1);
    argv_text.push_back(program.string());
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    // These are bare pointers into argv_text, which must be complete before the loop and outlive
    // the spawn. The null entry ends the list.
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The setup outlives the feeder: it must not keep the feeder's sockets
    // (the plugin port) or files open, whatever their close-on-exec flag.
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return fail(std::strerror(ENOMEM));
    // Each step runs only while rc is 0, so the first failure is the one reported. Descriptors 1
    // and 2 stay shared with the feeder.
    int rc = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    // posix_spawn, not posix_spawnp: no search path, no shell.
    if (rc == 0) {
      rc = posix_spawn(&pid, argv_text[0].c_str(), &actions, nullptr, argv.data(), environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number instead of setting errno.
    if (rc != 0) return fail(std::strerror(rc));
    return ok_status();
  }

  std::intptr_t start_elevated(const std::filesystem::path&, const std::string&) override {
    // The launcher counts only results above 32 as started, so 0 reads as a failure.
    return 0;  // no elevation prompt on this system
  }
};

}  // namespace

std::unique_ptr<InstallerStarter> make_system_installer_starter() {
  return std::make_unique<PosixInstallerStarter>();
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

Status mark_runnable(const std::filesystem::path& program) {
  std::error_code ec;
  // Adding keeps the other permission bits; the default would replace them all with this one.
  std::filesystem::permissions(program, std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add, ec);
  if (ec) return fail(ec.message());
  return ok_status();
}

}  // namespace tarvine
