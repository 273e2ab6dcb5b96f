// The eight functions AmiBroker calls, with C linkage and the C calling
// convention (the caller pops the arguments on 32-bit).

#include "plugin/bar_request.h"
#include "plugin/host_records.h"
#include "plugin/platform.h"
#include "plugin/plugin_state.h"
#include "plugin/plugin_texts.h"

#if defined(_WIN32)
#define TARVINE_EXPORT extern "C" __declspec(dllexport)
#define TARVINE_CALL __cdecl
#else
#define TARVINE_EXPORT extern "C" __attribute__((visibility("default")))
#define TARVINE_CALL
#endif

namespace {

// One per loaded plugin: AmiBroker's calls carry no context of their own.
tarvine::plugin::PluginState g_state;

}  // namespace

using tarvine::plugin::PluginInfo;
using tarvine::plugin::PluginNotification;
using tarvine::plugin::PluginStatus;
using tarvine::plugin::Quotation;

TARVINE_EXPORT int TARVINE_CALL GetPluginInfo(PluginInfo* info) {
  if (info == nullptr) return 0;
  tarvine::plugin::fill_plugin_info(*info);
  return 1;
}

// Reports success even if no listener thread could be started; a later call then tries again.
TARVINE_EXPORT int TARVINE_CALL Init() {
  tarvine::plugin::start_listener(g_state);
  return 1;
}

// Clears the shared flags and returns without joining the listener, which notices the change and
// ends on its own.
TARVINE_EXPORT int TARVINE_CALL Release() {
  tarvine::plugin::stop_listener(g_state);
  return 1;
}

// The reason is tested bit by bit, so one call can carry several events: 5 both starts the
// listener and tries to launch the feeder.
TARVINE_EXPORT int TARVINE_CALL Notify(PluginNotification* notification) {
  if (notification == nullptr) return 0;
  // A null window leaves the stored handle alone; the unload bit below is what clears it.
  if (notification->main_window != nullptr) g_state.host_window.store(notification->main_window);
  const auto reason = notification->reason;
  if (reason & tarvine::plugin::kReasonDatabaseLoaded) Init();
  // The listener keeps running but posts no updates while the handle is null.
  if (reason & tarvine::plugin::kReasonDatabaseUnloaded) g_state.host_window.store(nullptr);
  if (reason & tarvine::plugin::kReasonSettingsChanged) tarvine::plugin::start_feeder();
  return 1;
}

TARVINE_EXPORT int TARVINE_CALL Configure(const char* /*database_path*/, void* /*site*/) {
  tarvine::plugin::start_feeder();
  return 1;
}

TARVINE_EXPORT int TARVINE_CALL SetTimeBase(int /*base_interval*/) { return 1; }

TARVINE_EXPORT int TARVINE_CALL GetStatus(PluginStatus* status) {
  if (status == nullptr) return 0;
  // Reads a flag that the listener thread updates, without taking a lock.
  tarvine::plugin::fill_plugin_status(*status, g_state.connected.load());
  return 1;
}

TARVINE_EXPORT int TARVINE_CALL GetQuotesEx(const char* ticker, int periodicity, int last_valid, int size,
                                            Quotation* quotes, void* /*context*/) {
  return tarvine::plugin::get_quotes(ticker, periodicity, last_valid, size, quotes);
}
