// The OLE import script as the feeder generates it, run by the system's own
// cscript.exe against the Broker.exe stand-in registered as
// Broker.Application, so Import and RefreshAll are really called through
// COM. Prints one line per check ("ok", "FAILED", "KNOWN FAULT" for a fault
// already reported whose fix is pending, "NOTE" for what this system's
// script host cannot do) and exits 1 when any check failed.
//
//   ole_stand_in_check.exe BROKER_EXE WORK_FOLDER LAUNCHED_LOG
//
// BROKER_EXE is registered (LocalServer32) with "--record LAUNCHED_LOG", so
// any server COM starts on its own writes there. Nothing else may run a
// Broker.exe meanwhile.

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/bridge/import_files.h"
#include "core/bridge/ole_script.h"
#include "core/platform/process_folders.h"
#include "core/platform/process_runner.h"
#include "core/platform/process_text_win32.h"
#include "tests/fakes/broker_stand_in/broker_stand_in_id.h"
#include "tests/fakes/broker_stand_in/call_log.h"
#include "tests/fakes/broker_stand_in/running_stand_in.h"

namespace {

namespace fs = std::filesystem;
using tarvine::fakes::RunningBrokerStandIn;

int failures = 0;

void report(bool ok, const std::string& what, const std::string& detail = {}) {
  if (ok) {
    std::printf("ok: %s\n", what.c_str());
  } else {
    std::printf("FAILED: %s%s%s\n", what.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    ++failures;
  }
}

void note(const std::string& text) { std::printf("NOTE: %s\n", text.c_str()); }

std::string utf8(const fs::path& path) { return tarvine::win32::from_wide(path.wstring()); }

std::string joined(const std::vector<std::string>& lines) {
  std::string out = "[";
  for (const auto& line : lines) out += (out.size() > 1 ? " | " : "") + line;
  return out + "]";
}

std::string call(std::string_view name, const std::vector<std::string>& arguments) {
  std::string line = tarvine::fakes::call_line(name, arguments);
  line.pop_back();
  return line;
}

// UTF-8 bytes as a reader of the ANSI code page takes them.
std::string read_as_ansi(std::string_view bytes) {
  const int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
  return tarvine::win32::from_wide(wide);
}

std::vector<DWORD> broker_processes() {
  std::vector<DWORD> ids;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return ids;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (CompareStringOrdinal(entry.szExeFile, -1, L"Broker.exe", -1, TRUE) == CSTR_EQUAL) {
      ids.push_back(entry.th32ProcessID);
    }
  }
  CloseHandle(snapshot);
  return ids;
}

// Waits (a minute at most) for every Broker.exe to end; those still
// running after that were started for this check and are ended.
bool no_broker_left() {
  const ULONGLONG until = GetTickCount64() + 60'000;
  while (!broker_processes().empty()) {
    if (GetTickCount64() >= until) {
      for (const DWORD id : broker_processes()) {
        if (HANDLE p = OpenProcess(PROCESS_TERMINATE, FALSE, id)) {
          TerminateProcess(p, 99);
          CloseHandle(p);
        }
      }
      return false;
    }
    Sleep(20);
  }
  return true;
}

struct Host {
  fs::path broker_exe;
  fs::path work;
  fs::path launched_log;
  fs::path cscript;
  std::vector<std::string> switches;  // before the script path
};

// Writes the script exactly as the feeder does and runs it the same way.
std::optional<int> run_script(const Host& host, const fs::path& folder, const std::string& script_text) {
  const fs::path script = folder / std::string(tarvine::kOleScriptName);
  if (auto made = tarvine::create_folders(folder); !made) {
    report(false, "create " + utf8(folder), made.error());
    return std::nullopt;
  }
  if (auto written = tarvine::write_file_whole(script, script_text); !written) {
    report(false, "write " + utf8(script), written.error());
    return std::nullopt;
  }
  auto arguments = host.switches;
  arguments.push_back(utf8(script));
  auto run = tarvine::run_process(host.cscript, arguments);
  if (!run) {
    report(false, "run cscript.exe", run.error());
    return std::nullopt;
  }
  if (!run->exit_code) report(false, "cscript.exe gives an exit status", "it ended without one");
  return run->exit_code;
}

// What a fault already reported makes happen instead, while its fix is
// pending. Seeing it is not a failure; seeing the expected result means the
// fix has arrived and the mark can go.
struct KnownFault {
  const char* why = nullptr;
  int exit_code = 0;
  bool path_read_as_ansi = false;  // the recorded Import path is the CSV path misread this way
};

struct ImportCase {
  const char* name;
  bool broker_running;
  std::vector<std::string> stand_in_options;
  std::string csv_name;  // in the case's tarvine_amibroker folder
  std::string format;
  int exit_code;
  bool imports;   // the stand-in records Import
  bool refreshes; // and then RefreshAll
  KnownFault known;
};

void run_case(const Host& host, const ImportCase& c, int index) {
  const fs::path case_folder = host.work / ("case" + std::to_string(index));
  const fs::path import_folder = case_folder / "tarvine_amibroker";
  const std::string csv = utf8(import_folder) + "\\" + c.csv_name;
  std::error_code ec;
  fs::remove(host.launched_log, ec);

  std::optional<RunningBrokerStandIn> broker;
  if (c.broker_running) {
    auto started = RunningBrokerStandIn::start(host.broker_exe, case_folder / "broker", c.stand_in_options);
    if (!started) {
      report(false, c.name, started.error());
      return;
    }
    broker.emplace(std::move(*started));
  } else if (!broker_processes().empty()) {
    report(false, c.name, "a Broker.exe is running already");
    return;
  }

  const auto exit_code = run_script(host, import_folder, tarvine::ole_import_script(csv, c.format));
  if (!exit_code) return;
  const auto recorded = broker ? broker->recorded_calls() : std::vector<std::string>{};
  const auto launched = tarvine::fakes::read_call_log(host.launched_log);

  std::vector<std::string> expected;
  std::vector<std::string> known_record;
  if (c.imports) {
    expected.push_back(call("Import", {"0", csv, c.format}));
    known_record.push_back(call("Import", {"0", c.known.path_read_as_ansi ? read_as_ansi(csv) : csv, c.format}));
  }
  if (c.refreshes) {
    expected.push_back(call("RefreshAll", {}));
    known_record.push_back(expected.back());
  }

  std::string detail;
  if (*exit_code != c.exit_code) {
    detail += "exit status " + std::to_string(*exit_code) + ", not " + std::to_string(c.exit_code) + "; ";
  }
  if (recorded != expected) detail += "recorded " + joined(recorded) + ", not " + joined(expected) + "; ";
  if (!launched.empty()) detail += "COM started a server of its own, which recorded " + joined(launched) + "; ";
  const bool as_known = c.known.why && !detail.empty() && *exit_code == c.known.exit_code &&
                        recorded == known_record && launched.empty();

  std::string cleanup;
  if (broker) {
    auto stopped = broker->stop();
    if (!stopped || *stopped != 0) {
      cleanup += "the stand-in did not end cleanly: " + (stopped ? std::to_string(*stopped) : stopped.error()) + "; ";
    }
  }
  if (!no_broker_left()) cleanup += "a Broker.exe was still running afterwards; ";

  if (as_known && cleanup.empty()) {
    std::printf("KNOWN FAULT: %s: exit status %d, recorded %s: %s\n", c.name, *exit_code,
                joined(recorded).c_str(), c.known.why);
    return;
  }
  detail += cleanup;
  if (!detail.empty()) detail.resize(detail.size() - 2);
  report(detail.empty(), c.name, detail);
  if (detail.empty() && c.known.why) note(std::string(c.name) + " behaves now: drop its known-fault mark");
}

// The feeder runs cscript.exe with //NoLogo //B //E:VBScript. A host that
// refuses one of them runs no script at all, so the scripts here run with
// the switches it accepts and the refusal is told.
bool choose_switches(Host& host) {
  const fs::path folder = host.work / "probe";
  const std::vector<std::vector<std::string>> candidates = {{"//NoLogo", "//B", "//E:VBScript"},
                                                            {"//NoLogo", "//B"}};
  std::optional<int> refused;
  for (const auto& switches : candidates) {
    host.switches = switches;
    const auto code = run_script(host, folder, "WScript.Quit 7\n");
    if (!code) return false;
    if (*code == 7) {
      if (refused) {
        note("this cscript.exe refuses //E:VBScript and then runs nothing (exit status " +
             std::to_string(*refused) + "); the scripts below run with //NoLogo //B, and the feeder's "
             "own call cannot import on this system");
      }
      return true;
    }
    refused = *code;
  }
  report(false, "WScript.Quit 7 gives the exit status 7", "the script host passes no exit codes on");
  return false;
}

// GetObject(, "Broker.Application") looks in the running-object table. The
// stand-in registers there; whether the script host's GetObject can read it
// decides which of the script's two ways reaches the object here.
void check_running_object_table(const Host& host) {
  auto started = RunningBrokerStandIn::start(host.broker_exe, host.work / "rot" / "broker", {});
  if (!started) {
    report(false, "the stand-in starts", started.error());
    return;
  }
  IUnknown* found = nullptr;
  const HRESULT hr = GetActiveObject(tarvine::fakes::kBrokerStandInClsid, nullptr, &found);
  if (found) found->Release();
  report(SUCCEEDED(hr), "the running stand-in is in the running-object table (GetActiveObject)");
  const auto code = run_script(host, host.work / "rot",
                               "On Error Resume Next\n"
                               "Dim AB\n"
                               "Set AB = GetObject(, \"Broker.Application\")\n"
                               "If Err.Number <> 0 Then WScript.Quit 1\n"
                               "WScript.Quit 0\n");
  if (code && *code != 0) {
    note("this script host's GetObject(, \"Broker.Application\") does not read the running-object table; "
         "the import script reaches the stand-in through its WMI check and CreateObject");
  }
  auto stopped = started->stop();
  report(stopped && *stopped == 0, "the stand-in ends cleanly", stopped ? "" : stopped.error());
  report(no_broker_left(), "no Broker.exe left");
}

// The cases above compare whole records, which holds only if the stand-in
// also records what it does not serve: a wrong argument count, a member it
// lacks. Both are refused as COM errors.
void check_unexpected_calls(const Host& host) {
  auto started = RunningBrokerStandIn::start(host.broker_exe, host.work / "unexpected" / "broker", {});
  if (!started) {
    report(false, "the stand-in starts", started.error());
    return;
  }
  const auto code = run_script(host, host.work / "unexpected",
                               "On Error Resume Next\n"
                               "Dim AB\n"
                               "Set AB = CreateObject(\"Broker.Application\")\n"
                               "If Err.Number <> 0 Then WScript.Quit 1\n"
                               "AB.Import 0, \"only two\"\n"
                               "If Err.Number = 0 Then WScript.Quit 2\n"
                               "Err.Clear\n"
                               "AB.Quit\n"
                               "If Err.Number = 0 Then WScript.Quit 3\n"
                               "WScript.Quit 0\n");
  const auto recorded = started->recorded_calls();
  const std::vector<std::string> expected = {call("bad-call", {"Import", "2 arguments"}),
                                             call("unknown-name", {"Quit"})};
  report(code == 0 && recorded == expected, "calls the stand-in does not serve are refused and recorded",
         "exit status " + (code ? std::to_string(*code) : std::string("none")) + ", recorded " + joined(recorded));
  auto stopped = started->stop();
  report(stopped && *stopped == 0 && no_broker_left(), "the stand-in ends cleanly after them");
}

// With nothing running, COM starts the registered server itself (its
// registry command line plus -Embedding); it serves the call and ends once
// its client lets go.
void check_com_start(const Host& host) {
  std::error_code ec;
  fs::remove(host.launched_log, ec);
  CLSID clsid{};
  const HRESULT by_name = CLSIDFromProgID(L"Broker.Application", &clsid);
  report(SUCCEEDED(by_name) && IsEqualCLSID(clsid, tarvine::fakes::kBrokerStandInClsid),
         "Broker.Application names the stand-in's class");
  IDispatch* broker = nullptr;
  const HRESULT made = CoCreateInstance(tarvine::fakes::kBrokerStandInClsid, nullptr, CLSCTX_LOCAL_SERVER,
                                        IID_IDispatch, reinterpret_cast<void**>(&broker));
  report(SUCCEEDED(made) && broker, "COM starts the registered Broker.exe");
  if (!broker) return;
  OLECHAR name[] = L"RefreshAll";
  LPOLESTR names[] = {name};
  DISPID id = DISPID_UNKNOWN;
  DISPPARAMS none{};
  const HRESULT named = broker->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  const HRESULT invoked =
      SUCCEEDED(named) ? broker->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr,
                                        nullptr, nullptr)
                       : named;
  broker->Release();
  report(SUCCEEDED(invoked), "RefreshAll through the started server");
  const auto launched = tarvine::fakes::read_call_log(host.launched_log);
  report(launched == std::vector<std::string>{"RefreshAll"}, "the started server recorded the call",
         joined(launched));
  report(no_broker_left(), "the started server ends once its client let go");
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc != 4) {
    std::fprintf(stderr, "usage: ole_stand_in_check.exe BROKER_EXE WORK_FOLDER LAUNCHED_LOG\n");
    return 2;
  }
  Host host{argv[1], argv[2], argv[3], {}, {}};
  LocalFree(argv);
  const auto system = tarvine::windows_system_folder();
  if (!system || !fs::exists(*system / "cscript.exe")) {
    report(false, "cscript.exe in the system folder");
    return 1;
  }
  host.cscript = *system / "cscript.exe";
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    report(false, "COM starts");
    return 1;
  }
  if (!no_broker_left()) report(false, "no Broker.exe runs before the checks");

  if (choose_switches(host)) {
    const std::string rt = "rt_ticks_batch.csv";
    const ImportCase cases[] = {
        {"real-time import: Import then RefreshAll", true, {}, rt, "tarvine_rt.format", 0, true, true, {}},
        {"backfill import of a path with spaces, '&' and a doubled quote", true, {},
         "backfill_M&M \"Q\" 1.csv", "tarvine_backfill.format", 0, true, true, {}},
        {"reached by CreateObject when not in the running-object table", true, {"--no-rot"}, rt,
         "tarvine_rt.format", 0, true, true, {}},
        {"Import refused: exit status 2, no RefreshAll", true, {"--refuse-import"}, rt, "tarvine_rt.format",
         2, true, false, {}},
        {"RefreshAll refused: exit status 3", true, {"--refuse-refresh"}, rt, "tarvine_rt.format", 3, true,
         true, {}},
        {"no Broker.exe running: exit status 1, nothing called", false, {}, rt, "tarvine_rt.format", 1, false,
         false,
         {"AB stays Empty (never Set), so 'If Not (AB Is Nothing)' raises an error and under On Error Resume "
          "Next the Then branch runs: the failed AB.Import quits with 2",
          2, false}},
        {"a CSV path outside ASCII reaches Import unchanged", true, {}, "backfill_Jos\xC3\xA9.csv",
         "tarvine_backfill.format", 0, true, true,
         {"the script file is written in UTF-8 but the script host reads it in the ANSI code page", 0, true}},
    };
    int index = 0;
    for (const auto& c : cases) run_case(host, c, ++index);
    check_running_object_table(host);
    check_unexpected_calls(host);
  }
  check_com_start(host);

  CoUninitialize();
  std::printf(failures == 0 ? "OK\n" : "%d check(s) failed\n", failures);
  return failures == 0 ? 0 : 1;
}
