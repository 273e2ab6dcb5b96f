// Broker.exe, a stand-in for AmiBroker's automation server: a COM local
// server for Broker.Application that records every Import and RefreshAll
// it receives. Started by a test it plays a running AmiBroker (its class
// object registered and, unless --no-rot, the object in the running-object
// table for GetObject); started by COM (-Embedding) it serves its clients
// and ends when the last one lets go.
//
//   Broker.exe --record FILE [--ready FILE] [--stop-file FILE]
//              [--refuse-import] [--refuse-refresh] [--no-rot] [-Embedding]
//
//   --record FILE     the call log (see call_log.h); TARVINE_BROKER_RECORD
//                     in the environment when the option is absent
//   --ready FILE      written once the object can be reached
//   --stop-file FILE  the server ends (cleanly, leaving the running-object
//                     table) once this file exists
//   --refuse-import, --refuse-refresh
//                     that method records the call, then raises an error
//   --no-rot          only the class object: GetObject finds nothing, but
//                     CreateObject reaches this process
//
// Exit status: 0 after a clean end, 2 for a bad command line, 3 when COM
// refused a registration (the reason on standard error).

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/platform/process_text_win32.h"
#include "tests/fakes/broker_stand_in/broker_application.h"
#include "tests/fakes/broker_stand_in/broker_stand_in_id.h"

namespace {

using tarvine::fakes::BrokerApplication;
using tarvine::fakes::BrokerClassFactory;
using tarvine::fakes::CallLog;
using tarvine::fakes::ServerLife;
using tarvine::fakes::StandInBehaviour;

struct Options {
  std::wstring record;
  std::wstring ready;
  std::wstring stop_file;
  StandInBehaviour behaviour;
  bool register_running = true;
  bool embedding = false;
};

bool same_option(const std::wstring& arg, const wchar_t* name) {
  return CompareStringOrdinal(arg.c_str(), -1, name, -1, TRUE) == CSTR_EQUAL;
}

bool parse(const std::vector<std::wstring>& args, Options& options) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::wstring& arg = args[i];
    const bool has_value = i + 1 < args.size();
    if (same_option(arg, L"--record") && has_value) {
      options.record = args[++i];
    } else if (same_option(arg, L"--ready") && has_value) {
      options.ready = args[++i];
    } else if (same_option(arg, L"--stop-file") && has_value) {
      options.stop_file = args[++i];
    } else if (same_option(arg, L"--refuse-import")) {
      options.behaviour.refuse_import = true;
    } else if (same_option(arg, L"--refuse-refresh")) {
      options.behaviour.refuse_refresh = true;
    } else if (same_option(arg, L"--no-rot")) {
      options.register_running = false;
    } else if (same_option(arg, L"-Embedding") || same_option(arg, L"/Embedding")) {
      options.embedding = true;
    } else {
      std::fprintf(stderr, "Broker stand-in: unknown or incomplete option: %s\n",
                   tarvine::win32::from_wide(arg).c_str());
      return false;
    }
  }
  if (options.record.empty()) {
    wchar_t buffer[32768];
    const DWORD n = GetEnvironmentVariableW(L"TARVINE_BROKER_RECORD", buffer, 32768);
    if (n > 0 && n < 32768) options.record.assign(buffer, n);
  }
  if (options.record.empty()) {
    std::fprintf(stderr, "Broker stand-in: no call log (--record FILE or TARVINE_BROKER_RECORD)\n");
    return false;
  }
  return true;
}

std::vector<std::wstring> command_line() {
  int n = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::wstring> out;
  if (!argv) return out;
  for (int i = 0; i < n; ++i) out.emplace_back(argv[i]);
  LocalFree(argv);
  return out;
}

bool file_exists(const std::wstring& path) {
  return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool write_ready(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const std::string text = std::to_string(GetCurrentProcessId()) + "\n";
  DWORD written = 0;
  const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                  written == text.size();
  CloseHandle(file);
  return ok;
}

int refused(const char* what, HRESULT hr) {
  std::fprintf(stderr, "Broker stand-in: %s failed: 0x%08lX\n", what, static_cast<unsigned long>(hr));
  return 3;
}

// Registers the object, serves calls on COM's own threads and waits until
// it is told to stop (or, started by COM, until its clients are gone). The
// object and factory live here, so every registration is revoked and every
// client disconnected before they go.
int serve(const Options& options) {
  CallLog log(options.record);
  ServerLife life;
  BrokerApplication application(log, options.behaviour, life);
  BrokerClassFactory factory(application, life);

  DWORD class_cookie = 0;
  HRESULT hr = CoRegisterClassObject(tarvine::fakes::kBrokerStandInClsid, &factory, CLSCTX_LOCAL_SERVER,
                                     REGCLS_MULTIPLEUSE, &class_cookie);
  if (FAILED(hr)) return refused("CoRegisterClassObject", hr);

  DWORD running_cookie = 0;
  bool running_registered = false;
  // Started by COM for a client, the process is a server, not the running
  // program: only the one the user started is found by GetObject.
  if (options.register_running && !options.embedding) {
    hr = RegisterActiveObject(&application, tarvine::fakes::kBrokerStandInClsid, ACTIVEOBJECT_STRONG,
                              &running_cookie);
    if (FAILED(hr)) {
      CoRevokeClassObject(class_cookie);
      return refused("RegisterActiveObject", hr);
    }
    running_registered = true;
  }

  int status = 0;
  if (!options.ready.empty() && !write_ready(options.ready)) {
    std::fprintf(stderr, "Broker stand-in: cannot write the ready file\n");
    status = 3;
  }
  while (status == 0 && !file_exists(options.stop_file)) {
    const DWORD woke = WaitForSingleObject(life.idle_event(), 50);
    if (woke == WAIT_OBJECT_0 && options.embedding) break;
  }

  if (running_registered) RevokeActiveObject(running_cookie, nullptr);
  CoRevokeClassObject(class_cookie);
  CoDisconnectObject(&application, 0);
  return status;
}

}  // namespace

int main() {
  Options options;
  if (!parse(command_line(), options)) return 2;
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr)) return refused("CoInitializeEx", hr);
  const int status = serve(options);
  CoUninitialize();
  return status;
}
