/*
 * Builds the fake computer on disk and hands it to the setup code as a `SetupHost`. The
 * constructor lays down the packed program and the folders, and `host()` then copies the current
 * paths, so a changed `program` needs a new call. Sleeping and the clock work on the fixture
 * itself, which must outlive any host it gave out.
 */
#include "tests/setup/setup_fixture.h"

#include <cstdlib>

namespace tarvine::testing {

fs::path setup_data(const std::string& name) {
  const char* data = std::getenv("TARVINE_TEST_DATA");
  return fs::path(data ? data : "tests/data") / "setup" / name;
}

fs::path packed_fixture() { return TARVINE_PACKED_FIXTURE; }

fs::path packed_fixture_part(std::string_view installed_name) {
  if (installed_name == "TarvineFeeder.exe") return setup_data("feeder.exe");
  if (installed_name == "TarvineDataPlugin_x64.dll") return fixture("pe_x64.exe");
  if (installed_name == "TarvineDataPlugin_x86.dll") return fixture("pe_x86.exe");
  if (installed_name == "tarvine.ico") return setup_data("icon.ico");
  return {};
}

SetupFixture::SetupFixture() {
  program = root.path() / "Downloads" / "TarvineFeeder-Setup.exe";
  fs::create_directories(program.parent_path());
  fs::copy_file(packed_fixture(), program);
  fs::create_directories(*folders.temp);
  fs::create_directories(amibroker);
}

SetupHost SetupFixture::host() {
  SetupHost h;
  h.system_folder = system;
  h.folders = folders;
  h.program_path = program;
  h.amibroker.system_folder = system;
  h.amibroker.temp_folder = folders.temp;
  h.amibroker.fixed_folders = {{amibroker.string(), "Drive C"}};
  h.sleep = [this](std::chrono::milliseconds d) {
    // Recording the sleep and moving the clock together lets a wait with a deadline run out
    // without real time passing.
    sleeps.push_back(d);
    clock += d;
  };
  h.now = [this] { return clock; };
  return h;
}

InstallOptions SetupFixture::options() const {
  InstallOptions o;
  // The blanks around the path make each installation with these options depend on the folder
  // being trimmed.
  o.install_dir = "  " + install.string() + " ";
  o.amibroker_dir = amibroker.string();
  return o;
}

void SetupFixture::broker(const char* pe) const {
  fs::copy_file(fixture(pe), amibroker / "Broker.exe", fs::copy_options::overwrite_existing);
}

}  // namespace tarvine::testing
