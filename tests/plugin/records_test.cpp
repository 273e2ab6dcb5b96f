/*
 * Pins the values and texts that the two fill functions write into the host's records, and the
 * number of the update message. Both record tests first set every byte to 0xCD, so a checked field
 * that the fill leaves alone holds garbage and fails; nul_padded extends this to the unused tail
 * of each text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plugin/host_records.h"
#include "plugin/plugin_texts.h"

namespace tarvine::plugin {
namespace {

// Every byte after a text up to the field's end must be 0.
template <std::size_t N>
bool nul_padded(const char (&field)[N], const std::string& text) {
  // The conversion stops at the first NUL, so equality says nothing of the bytes behind it; the
  // loop covers those.
  if (std::string(field) != text) return false;
  for (std::size_t i = text.size(); i < N; ++i) {
    if (field[i] != 0) return false;
  }
  return true;
}

TEST(PluginRecords, InfoIsFilledCompletely) {
  PluginInfo info;
  std::memset(&info, 0xCD, sizeof info);
  fill_plugin_info(info);
  EXPECT_EQ(info.struct_size, 152);
  EXPECT_EQ(info.plugin_type, 2);
  EXPECT_EQ(info.version, 10101);
  EXPECT_EQ(info.id_code, 0x5452564E);  // "TRVN"
  EXPECT_TRUE(nul_padded(info.name, "Tarvine Free Multi-Broker ZuriZure"));
  EXPECT_EQ(std::string(info.vendor).rfind("Tarvine (", 0), 0u);
  EXPECT_EQ(std::string(info.vendor).back(), ')');
  // Compared with itself the text always matches, so this checks just the zero tail.
  EXPECT_TRUE(nul_padded(info.vendor, info.vendor));
  EXPECT_EQ(info.certificate, 0);
  EXPECT_EQ(info.min_host_version, 5270000);
}

TEST(PluginRecords, StatusFollowsTheConnection) {
  struct Case {
    bool connected;
    int code;
    std::uint32_t colour;
    const char* long_text;
    const char* short_text;
  };
  const Case cases[] = {
      {true, 0, 0x00AA00, "Connected to Tarvine Multi-Broker ZuriZure (Live Streaming Active)", "TARVINE OK"},
      {false, 1, 0x0088FF, "Waiting for TarvineFeeder.exe on 127.0.0.1:19527", "TARVINE WAIT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.short_text);
    PluginStatus status;
    std::memset(&status, 0xCD, sizeof status);
    fill_plugin_status(status, c.connected);
    EXPECT_EQ(status.struct_size, 300);
    EXPECT_EQ(status.status_code, c.code);
    EXPECT_EQ(status.status_colour, c.colour);
    EXPECT_TRUE(nul_padded(status.long_message, c.long_text));
    EXPECT_TRUE(nul_padded(status.short_message, c.short_text));
  }
}

// WM_USER is 1024 on Windows, and 1024 + 13000 = 14024.
TEST(PluginRecords, StreamingUpdateMessageIsUserPlus13000) { EXPECT_EQ(kStreamingUpdateMessage, 14024); }

}  // namespace
}  // namespace tarvine::plugin
