#pragma once
// What the plugin tells AmiBroker about itself and its connection.

#include "plugin/host_records.h"

namespace tarvine::plugin {

inline constexpr int kStreamingUpdateMessage = 0x0400 + 13000;  // WM_USER + 13000 = 14024

// Fills every byte of the record.
void fill_plugin_info(PluginInfo& info);
// Fills every byte of the record from the listener's connection state.
void fill_plugin_status(PluginStatus& status, bool connected);

}  // namespace tarvine::plugin
