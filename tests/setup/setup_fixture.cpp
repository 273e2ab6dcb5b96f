#include "tests/setup/setup_fixture.h"

namespace tarvine::testing {

SetupFixture::SetupFixture() {
  write_file(payload / "TarvineFeeder.exe", kFeederBytes);
  fs::copy_file(fixture("pe_x64.exe"), payload / "TarvineDataPlugin_x64.dll");
  fs::copy_file(fixture("pe_x86.exe"), payload / "TarvineDataPlugin_x86.dll");
  program = root.path() / "Downloads" / "TarvineFeeder-Setup.exe";
  write_file(program, "setup program bytes");
  fs::create_directories(*folders.temp);
  fs::create_directories(amibroker);
}

SetupHost SetupFixture::host() {
  SetupHost h;
  h.system_folder = system;
  h.folders = folders;
  h.program_path = program;
  h.payload_folder = payload;
  h.amibroker.system_folder = system;
  h.amibroker.temp_folder = folders.temp;
  h.amibroker.fixed_folders = {{amibroker.string(), "Drive C"}};
  h.sleep = [this](std::chrono::milliseconds d) {
    sleeps.push_back(d);
    clock += d;
  };
  h.now = [this] { return clock; };
  return h;
}

InstallOptions SetupFixture::options() const {
  InstallOptions o;
  o.install_dir = "  " + install.string() + " ";
  o.amibroker_dir = amibroker.string();
  return o;
}

void SetupFixture::broker(const char* pe) const {
  fs::copy_file(fixture(pe), amibroker / "Broker.exe", fs::copy_options::overwrite_existing);
}

}  // namespace tarvine::testing
