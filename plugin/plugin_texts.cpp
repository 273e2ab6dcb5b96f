/*
 * Fills two of the host's records: each is zeroed, then given its size, numbers and texts. The
 * status has two forms, chosen by the connected flag alone.
 */
#include "plugin/plugin_texts.h"

#include <cstring>
#include <string_view>

#ifndef TARVINE_VENDOR_DOMAIN
// Must be a string literal, because it is joined to its neighbours at compile time.
#define TARVINE_VENDOR_DOMAIN "tarvine.com"
#endif

namespace tarvine::plugin {
namespace {

template <std::size_t N>
void copy_text(char (&field)[N], std::string_view text) {
  static_assert(N > 0);
  std::memset(field, 0, N);
  // Text of N or more bytes is cut to N - 1, so the last byte stays zero: a 32-byte field keeps at
  // most 31 characters.
  std::memcpy(field, text.data(), text.size() < N ? text.size() : N - 1);
}

constexpr std::int32_t kDataPluginType = 2;
constexpr std::int32_t kPluginVersion = 10101;
constexpr std::int32_t kIdCode = ('T' << 24) + ('R' << 16) + ('V' << 8) + 'N';
constexpr std::int32_t kMinHostVersion = 5270000;
constexpr std::uint32_t kGreen = 0x00AA00;
// Red is the low byte: 0x0088FF is red 255, green 136, blue 0.
constexpr std::uint32_t kOrange = 0x0088FF;

}  // namespace

void fill_plugin_info(PluginInfo& info) {
  std::memset(&info, 0, sizeof info);
  info.struct_size = kPluginInfoSize;
  info.plugin_type = kDataPluginType;
  info.version = kPluginVersion;
  info.id_code = kIdCode;
  copy_text(info.name, "Tarvine Free Multi-Broker ZuriZure");
  copy_text(info.vendor, "Tarvine (" TARVINE_VENDOR_DOMAIN ")");
  info.certificate = 0;
  info.min_host_version = kMinHostVersion;
}

void fill_plugin_status(PluginStatus& status, bool connected) {
  std::memset(&status, 0, sizeof status);
  status.struct_size = kPluginStatusSize;
  if (connected) {
    status.status_code = 0;
    status.status_colour = kGreen;
    copy_text(status.long_message, "Connected to Tarvine Multi-Broker ZuriZure (Live Streaming Active)");
    copy_text(status.short_message, "TARVINE OK");
  } else {
    status.status_code = 1;
    status.status_colour = kOrange;
    copy_text(status.long_message, "Waiting for TarvineFeeder.exe on 127.0.0.1:19527");
    copy_text(status.short_message, "TARVINE WAIT");
  }
}

}  // namespace tarvine::plugin
