// The silent install waits for the feeder named by --wait-pid, asking
// tasklist.exe every 200 ms, and gives up after about five seconds. Wine 8's
// tasklist.exe is an empty stub (it lists nothing, so the setup would never
// wait), so the prefix gets the probe's stand-in, which answers from the
// process table and logs every question.
#include <gtest/gtest.h>

#include "tests/wine_setup/setup_checks.h"

namespace tarvine::wine_test {
namespace {

using namespace std::chrono_literals;

struct Question {
  std::string args;
  bool alive = false;
  long long tick = 0;
};

std::vector<Question> questions(const WinePrefix& prefix) {
  std::vector<Question> out;
  for (const auto& line : prefix.tasklist_questions()) {
    const auto t1 = line.find('\t');
    const auto t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    if (t2 == std::string::npos) continue;
    out.push_back({line.substr(0, t1), line.substr(t1 + 1, t2 - t1 - 1) == "alive", std::stoll(line.substr(t2 + 1))});
  }
  return out;
}

// A stand-in feeder: the probe copied as TarvineFeeder.exe, running until
// released (or stopped by taskkill.exe /IM TarvineFeeder.exe).
struct RunningFeeder {
  std::unique_ptr<Child> child;
  std::string pid;
};

// Each feeder gets a folder of its own: writing over the program file of one
// that has just ended can fail Wine's next start of it.
RunningFeeder start_feeder(WinePrefix& prefix, const WinePrograms& programs, const std::string& folder) {
  const std::string program = folder + "\\TarvineFeeder.exe";
  const fs::path exe = prefix.unix_path(program);
  fs::create_directories(exe.parent_path());
  fs::copy_file(programs.probe, exe, fs::copy_options::overwrite_existing);
  auto child = prefix.start({program, "hold", "C:\\hold.pid", "C:\\hold.release"}, "old-feeder");
  EXPECT_TRUE(child.ok()) << child.error();
  if (!child) return {};
  const fs::path pid_file = prefix.unix_path("C:\\hold.pid");
  EXPECT_TRUE(wait_until([&] { return !read_file(pid_file).empty(); }, 60s)) << (*child)->output();
  return {std::move(*child), read_file(pid_file)};
}

class WineWaitPid : public ::testing::Test {
 protected:
  void SetUp() override {
    auto found = WinePrograms::from_environment();
    if (!found) GTEST_SKIP() << found.error();
    programs_ = *found;
    prefix_ = fresh_prefix(programs_);
    ASSERT_TRUE(prefix_);
    Status replaced = prefix_->install_tasklist_stand_in(programs_.probe);
    ASSERT_TRUE(replaced.ok()) << replaced.error();
    make_amibroker(*prefix_, "C:\\AmiBroker64", "pe_x64.exe");
    setup_ = place_setup(*prefix_, programs_.setup);
  }

  WinePrograms programs_;
  std::unique_ptr<WinePrefix> prefix_;
  std::string setup_;
};

// First a feeder that exits while the setup waits, then, installing again
// over that installation, one that keeps running.
TEST_F(WineWaitPid, InstallsOnceTheFeederHasExitedAndGivesUpOnOneThatKeepsRunning) {
  {
    SCOPED_TRACE("a feeder that exits");
    RunningFeeder feeder = start_feeder(*prefix_, programs_, "C:\\Old");
    ASSERT_FALSE(feeder.pid.empty());
    auto setup = prefix_->start({setup_, "/s", "--wait-pid", "+" + feeder.pid}, "setup");
    ASSERT_TRUE(setup.ok()) << setup.error();
    ASSERT_TRUE(wait_until([&] { return questions(*prefix_).size() >= 2; }, 60s)) << "the setup does not ask";
    EXPECT_FALSE(fs::exists(prefix_->unix_path(default_install_dir(*prefix_)))) << "installed while still waiting";
    write_file(prefix_->unix_path("C:\\hold.release"), "go");
    ASSERT_EQ(feeder.child->wait(60s), std::optional<int>(0));
    ASSERT_TRUE((*setup)->wait(120s).has_value()) << "the setup did not end";

    const auto asked = questions(*prefix_);
    ASSERT_GE(asked.size(), 3u);
    for (std::size_t i = 0; i + 1 < asked.size(); ++i) EXPECT_TRUE(asked[i].alive) << i;
    EXPECT_FALSE(asked.back().alive) << "it stopped asking before the feeder was gone";
    for (const auto& q : asked) EXPECT_EQ(q.args, "/FI|PID eq " + feeder.pid + "|/NH");
    // No --amibroker-dir: the detected or default AmiBroker, not checked here.
    expect_installed(*prefix_, programs_, {default_install_dir(*prefix_), "", false, {}, {}});
  }
  fs::remove(prefix_->unix_path("C:\\tasklist.log"));
  fs::remove(prefix_->unix_path("C:\\hold.release"));
  fs::remove(prefix_->unix_path("C:\\hold.pid"));
  {
    SCOPED_TRACE("a feeder that keeps running");
    RunningFeeder feeder = start_feeder(*prefix_, programs_, "C:\\Older");
    ASSERT_FALSE(feeder.pid.empty());
    auto ran = prefix_->run({setup_, "--silent", "--wait-pid", feeder.pid, "--amibroker-dir", "C:\\AmiBroker64"});
    ASSERT_TRUE(ran.ok()) << ran.error();
    const auto asked = questions(*prefix_);
    ASSERT_GE(asked.size(), 2u) << "the setup did not keep asking";
    for (const auto& q : asked) {
      EXPECT_EQ(q.args, "/FI|PID eq " + feeder.pid + "|/NH");
      EXPECT_TRUE(q.alive);
    }
    // How long it waited, for the record (not asserted: machine speed).
    RecordProperty("wait_ms", std::to_string(asked.back().tick - asked.front().tick));
    RecordProperty("questions", std::to_string(asked.size()));
    // Then the install stopped the feeder that was still there.
    EXPECT_TRUE(feeder.child->wait(60s).has_value()) << "taskkill.exe did not stop the running feeder";
    EXPECT_FALSE(fs::exists(prefix_->unix_path("C:\\hold.release")));
    expect_installed(*prefix_, programs_, {default_install_dir(*prefix_), "C:\\AmiBroker64", false, {}, {}});
  }
}

}  // namespace
}  // namespace tarvine::wine_test
