// setup_probe.exe: the Windows side of the setup program's tests under Wine.
// It reads back what the setup left behind the way Windows programs read it,
// and stands in where Wine's own tool is missing. Texts go to a UTF-8 file
// named on the command line, so no console code page is involved.
//
//   setup_probe lnk <shortcut> <out>        the shortcut as the shell loads it
//   setup_probe version <program> <out>     the program's version record
//   setup_probe trust <pem> <out>           the CA into the user's Root store
//   setup_probe hold <pid file> <release>   writes its process id, runs until
//                                           the release file exists
//   setup_probe layout <mode> <w> <h> <texts> <out>
//                                           the setup window's widgets in a
//                                           headless frame of w x h pixels, and
//                                           the width of each "<family>\t<size>\t
//                                           <text>" line of <texts>
//
// Copied as tasklist.exe (Wine 8's is an empty stub) it answers
// `tasklist /FI "PID eq N" /NH` from the process table and appends each
// question to the file named by TARVINE_TASKLIST_LOG.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <wincrypt.h>

#include <imgui.h>

#include <cfloat>
#include <cstdio>
#include <cwchar>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/platform/process_text_win32.h"
#include "setup/setup_app.h"
#include "setup/setup_host.h"
#include "setup/setup_style.h"

namespace {

using tarvine::win32::from_wide;
using tarvine::win32::to_wide;

// Binary mode keeps "\n" as it is; in text mode Windows would write "\r\n", and the tests, which
// split at "\n", would find a "\r" at the end of each value.
bool write_out(const std::wstring& file, const std::string& text) {
  std::ofstream out(file.c_str(), std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// A file that cannot be opened reads as empty text.
std::string read_in(const std::wstring& file) {
  std::ifstream in(file.c_str(), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes one "key=value" line for each field that could be read, so a failed getter shows up as a
// missing key and not as an exit code. Returns 3 when COM does not start, 4 when the shortcut does
// not load and 5 when the result cannot be written.
int shortcut(const std::wstring& lnk, const std::wstring& out) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 3;
  IShellLinkW* link = nullptr;
  IPersistFile* file = nullptr;
  int rc = 4;
  // The chain stops at the first failure. Both pointers start as null, so the releases below touch
  // only what was obtained.
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link))) &&
      SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
      SUCCEEDED(file->Load(lnk.c_str(), STGM_READ))) {
    std::string text;
    wchar_t buffer[32768];
    PIDLIST_ABSOLUTE items = nullptr;
    // The item list is what the shell resolves; the path fields are hints.
    if (SUCCEEDED(link->GetIDList(&items)) && items) {
      if (SHGetPathFromIDListW(items, buffer)) text += "target=" + from_wide(buffer) + "\n";
      // The item list belongs to the caller and comes from COM's task allocator.
      CoTaskMemFree(items);
    }
    if (SUCCEEDED(link->GetWorkingDirectory(buffer, 32768))) text += "workdir=" + from_wide(buffer) + "\n";
    int index = 0;
    if (SUCCEEDED(link->GetIconLocation(buffer, 32768, &index))) {
      text += "icon=" + from_wide(buffer) + "," + std::to_string(index) + "\n";
    }
    if (SUCCEEDED(link->GetDescription(buffer, 32768))) text += "description=" + from_wide(buffer) + "\n";
    if (SUCCEEDED(link->GetArguments(buffer, 32768))) text += "arguments=" + from_wide(buffer) + "\n";
    rc = write_out(out, text) ? 0 : 5;
  }
  // The interfaces must be released before CoUninitialize, which may unload the code behind them.
  if (file) file->Release();
  if (link) link->Release();
  CoUninitialize();
  return rc;
}

// Collects the fixed version numbers, the named strings, two manifest settings and whether there
// is an icon. Returns 3 when the program has no readable version record, 4 when loading it fails
// and 5 when the result cannot be written; a single missing value only leaves its line out.
int version(const std::wstring& program, const std::wstring& out) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
  if (size == 0) return 3;
  std::vector<unsigned char> data(size);
  if (!GetFileVersionInfoW(program.c_str(), 0, size, data.data())) return 4;
  std::string text;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed) {
    text += "fixed=" + std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
            std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." + std::to_string(HIWORD(fixed->dwFileVersionLS)) +
            "." + std::to_string(LOWORD(fixed->dwFileVersionLS)) + "\n";
  }
  for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName",
                              L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
    wchar_t* value = nullptr;
    // Only this one language and code page is looked up; strings stored under another key count as
    // missing.
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    if (VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) && value) {
      text += from_wide(name) + "=" + from_wide(value) + "\n";
    }
  }
  // The program's own manifest, as the loader finds it.
  HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  // Loaded as a data file, the program is mapped for its resources and none of its code runs.
  if (module) {
    if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
      if (HGLOBAL loaded = LoadResource(module, found)) {
        const char* bytes = static_cast<const char*>(LockResource(loaded));
        // Resource bytes have no terminating zero, so the length has to come from SizeofResource.
        const std::string manifest(bytes, SizeofResource(module, found));
        for (const char* mark : {"asInvoker", "PerMonitorV2"}) {
          if (manifest.find(mark) != std::string::npos) text += std::string("manifest=") + mark + "\n";
        }
      }
    }
    // Written for either outcome, unlike the manifest lines, which appear only when their mark is
    // found.
    text += std::string("icon=") + (FindResourceW(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON) ? "yes" : "no") + "\n";
    FreeLibrary(module);
  }
  return write_out(out, text) ? 0 : 5;
}

// Turns the PEM text into DER and adds it to the current user's Root store. Returns 3 for text
// that does not decode, 4 when the store does not open, 5 when the certificate is refused and 6
// when the result cannot be written.
int trust(const std::wstring& pem_file, const std::wstring& out) {
  const std::string pem = read_in(pem_file);
  DWORD size = 0;
  // With no buffer this call only measures; the second one decodes into a buffer of that size and
  // sets size to the bytes written.
  if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                            &size, nullptr, nullptr)) {
    return 3;
  }
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                            &size, nullptr, nullptr)) {
    return 3;
  }
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (!store) return 4;
  // Replacing an existing copy lets the same certificate be added again without an error.
  const BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                                      CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  CertCloseStore(store, 0);
  if (!added) return 5;
  return write_out(out, "trusted\n") ? 0 : 6;
}

int hold(const std::wstring& pid_file, const std::wstring& release) {
  // The id is written before the wait begins, so a test that finds it in the file has a process to
  // watch. The loop has no time limit: the process stays until the release file appears or
  // something ends it.
  if (!write_out(pid_file, std::to_string(GetCurrentProcessId()))) return 3;
  while (GetFileAttributesW(release.c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(50);
  return 0;
}

// The process's image name, or none when it is not running.
bool running_image(DWORD pid, std::wstring& image) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return false;
  DWORD code = 0;
  // An ended process can still be opened while another handle to it exists, so opening it is not
  // proof of life; its exit code decides.
  const bool alive = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  wchar_t path[MAX_PATH * 4];
  DWORD length = MAX_PATH * 4;
  // When the path cannot be read the process still counts as alive, and image stays as the caller
  // passed it.
  if (alive && QueryFullProcessImageNameW(process, 0, path, &length)) {
    const wchar_t* slash = std::wcsrchr(path, L'\\');
    image = slash ? slash + 1 : path;
  }
  CloseHandle(process);
  return alive;
}

int tasklist(int argc, wchar_t** argv) {
  std::wstring filter;
  bool no_header = false;
  for (int i = 1; i < argc; ++i) {
    // Switches are compared without regard to case. The filter is the argument after /FI, and ++i
    // steps over it so that it is not taken for a switch.
    if (_wcsicmp(argv[i], L"/FI") == 0 && i + 1 < argc) filter = argv[++i];
    else if (_wcsicmp(argv[i], L"/NH") == 0) no_header = true;
  }
  DWORD pid = 0;
  // Reads 4242 from "PID eq 4242". With any other filter by_pid is false, and the answer is that
  // no task matches.
  const bool by_pid = std::swscanf(filter.c_str(), L"PID eq %lu", &pid) == 1;
  std::wstring image;
  const bool alive = by_pid && running_image(pid, image);
  std::string reply;
  if (!no_header) reply += "\r\nImage Name                     PID Session Name        Session#    Mem Usage\r\n";
  if (alive) {
    reply += from_wide(image) + "                " + std::to_string(pid) + " Console                    1     10,000 K\r\n";
  } else {
    // Assigned, not appended: the header is dropped, so this line is the whole reply when nothing
    // matches.
    reply = "INFO: No tasks are running which match the specified criteria.\r\n";
  }
  DWORD written = 0;
  // WriteFile sends the bytes unchanged, whereas a text-mode stream would turn each "\r\n" into
  // "\r\r\n".
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), reply.data(), static_cast<DWORD>(reply.size()), &written, nullptr);

  wchar_t log[32768];
  // Returns 0 when the variable is not set, and then nothing is logged.
  if (GetEnvironmentVariableW(L"TARVINE_TASKLIST_LOG", log, 32768)) {
    std::string line;
    // A question about a process that has ended becomes "/FI|PID eq 4242|/NH", a tab, "gone", a
    // tab and the tick count. The tests look for this beginning in the first entry and for "gone"
    // in the last.
    for (int i = 1; i < argc; ++i) {
      if (i > 1) line += '|';
      line += from_wide(argv[i]);
    }
    line += "\t" + std::string(alive ? "alive" : "gone") + "\t" + std::to_string(GetTickCount64()) + "\n";
    // With append access alone each write lands at the end of the file, so earlier questions are
    // kept, and the sharing flags let a test read the log meanwhile. OPEN_ALWAYS creates the file
    // for the first question.
    HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
      CloseHandle(file);
    }
  }
  return 0;
}

// Runs the setup window's own layout code in an ImGui context with no window or renderer, then
// measures the given texts with the same fonts. Any mode other than "uninstall" passes false for
// the uninstall flag.
int layout(const std::wstring& mode, int width, int height, const std::wstring& texts, const std::wstring& out) {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // Without a file name ImGui neither loads nor saves its window settings, so no earlier run can
  // affect the layout.
  io.IniFilename = nullptr;
  io.DisplaySize = {static_cast<float>(width), static_cast<float>(height)};
  tarvine::SetupApp app(io, mode == L"uninstall", tarvine::system_setup_host(), 1.0f);
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  // Called for its side effect: it builds the font atlas, which NewFrame requires. The pixels
  // themselves are not used.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  // The second frame lays out with the sizes the first measured.
  for (int frame = 0; frame < 2; ++frame) {
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    app.update();
    ImGui::Render();
  }
  std::string text = "card_width=" + std::to_string(app.card_width) + "\n";
  for (const auto& [label, spot] : app.widgets) {
    text += "widget=" + std::to_string(spot.min.x) + " " + std::to_string(spot.min.y) + " " +
            std::to_string(spot.max.x) + " " + std::to_string(spot.max.y) + "\t" + label + "\n";
  }
  tarvine::SetupFonts fonts;
  fonts.load(io, 1.0f);
  // The fonts loaded just above are new to the atlas, so it has to be built again before their
  // glyphs can be measured.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  std::istringstream lines(read_in(texts));
  std::string line;
  while (std::getline(lines, line)) {
    // For "sora", 14 and "Install now" joined by tabs, tab1 is 4 and tab2 is 7, which gives the
    // size "14" and the rest as the text, further tabs included. A line with fewer than two tabs
    // is skipped. Any family but "sora" is measured as Inter, and the size must be a number, since
    // std::stof throws otherwise.
    const auto tab1 = line.find('\t');
    const auto tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) continue;
    const auto family = line.substr(0, tab1) == "sora" ? tarvine::SetupFamily::Sora : tarvine::SetupFamily::Inter;
    const float size = std::stof(line.substr(tab1 + 1, tab2 - tab1 - 1));
    const std::string shown = line.substr(tab2 + 1);
    ImFont* font = fonts.get(family, size);
    // Measured at the font's own size, so nothing is scaled, and with no width limit or wrapping,
    // so the result is the width of the unbroken line.
    const ImVec2 extent = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, shown.c_str());
    text += "text=" + std::to_string(extent.x) + "\t" + shown + "\n";
  }
  ImGui::DestroyContext();
  return write_out(out, text) ? 0 : 5;
}

}  // namespace

int main() {
  int argc = 0;
  // Parsed from the wide command line, because main's narrow arguments cannot hold characters
  // outside the active code page.
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 1) return 2;
  wchar_t own[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, own, MAX_PATH * 4);
  const wchar_t* slash = n ? std::wcsrchr(own, L'\\') : nullptr;
  // Decided by the program's own file name, before the arguments are counted, so a copy named
  // tasklist.exe never takes its first argument for a command.
  if (slash && _wcsicmp(slash + 1, L"tasklist.exe") == 0) return tasklist(argc, argv);
  if (argc < 2) return 2;
  const std::wstring command = argv[1];
  // The counts include the program's name. An unknown command or a wrong number of arguments falls
  // through to exit code 2, which the commands themselves do not return.
  if (command == L"lnk" && argc == 4) return shortcut(argv[2], argv[3]);
  if (command == L"version" && argc == 4) return version(argv[2], argv[3]);
  if (command == L"trust" && argc == 4) return trust(argv[2], argv[3]);
  if (command == L"hold" && argc == 4) return hold(argv[2], argv[3]);
  if (command == L"layout" && argc == 7) return layout(argv[2], _wtoi(argv[3]), _wtoi(argv[4]), argv[5], argv[6]);
  return 2;
}
