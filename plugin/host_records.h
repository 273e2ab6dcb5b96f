/*
 * Fixes the binary layout of four records and the bits of a notification's reason. The
 * compile-time checks at the end stop the build if a compiler places a field anywhere other than
 * at its expected offset. Only the notification holds pointers, so only its size differs between
 * the 32-bit and 64-bit builds.
 */
#pragma once
// The records AmiBroker exchanges with a data plugin, laid out byte for byte
// as the host reads and writes them in its 32-bit and 64-bit builds.

#include <cstddef>
#include <cstdint>

namespace tarvine::plugin {

// Sizes written into struct_size by the code that fills the records; the checks below hold the
// structs to the same numbers.
inline constexpr int kPluginInfoSize = 152;
inline constexpr int kPluginStatusSize = 300;

struct PluginInfo {
  std::int32_t struct_size;
  std::int32_t plugin_type;
  std::int32_t version;
  std::int32_t id_code;
  char name[64];
  char vendor[64];
  std::int32_t certificate;
  std::int32_t min_host_version;
};

struct PluginStatus {
  std::int32_t struct_size;
  std::int32_t status_code;
  std::uint32_t status_colour;  // red in the low byte, then green, then blue
  char long_message[256];
  char short_message[32];
};

// Newer hosts append fields after the window handle; they are never read.
struct PluginNotification {
  std::int32_t struct_size;
  std::int32_t reason;
  const char* database_path;
  void* main_window;
};

// Eight bytes of date-time and eight 4-byte floats make 40, the distance from one entry of the
// host's array to the next.
struct Quotation {
  std::uint64_t date_time;  // packed: see date_pack.h
  // Close comes first here, whereas a BarRow starts its prices with open; assign by field name,
  // not by position.
  float close;
  float open;
  float high;
  float low;
  float volume;
  float open_interest;
  float aux1;
  float aux2;
};

// Single bits, so that several reasons can be combined in one value.
inline constexpr std::int32_t kReasonDatabaseLoaded = 1;
inline constexpr std::int32_t kReasonDatabaseUnloaded = 2;
inline constexpr std::int32_t kReasonSettingsChanged = 4;

static_assert(sizeof(PluginInfo) == 152);
static_assert(offsetof(PluginInfo, struct_size) == 0);
static_assert(offsetof(PluginInfo, plugin_type) == 4);
static_assert(offsetof(PluginInfo, version) == 8);
static_assert(offsetof(PluginInfo, id_code) == 12);
static_assert(offsetof(PluginInfo, name) == 16);
static_assert(offsetof(PluginInfo, vendor) == 80);
static_assert(offsetof(PluginInfo, certificate) == 144);
static_assert(offsetof(PluginInfo, min_host_version) == 148);

static_assert(sizeof(PluginStatus) == 300);
static_assert(offsetof(PluginStatus, struct_size) == 0);
static_assert(offsetof(PluginStatus, status_code) == 4);
static_assert(offsetof(PluginStatus, status_colour) == 8);
static_assert(offsetof(PluginStatus, long_message) == 12);
static_assert(offsetof(PluginStatus, short_message) == 268);

static_assert(offsetof(PluginNotification, struct_size) == 0);
static_assert(offsetof(PluginNotification, reason) == 4);
static_assert(offsetof(PluginNotification, database_path) == 8);
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
// Two 4-byte integers put the first pointer at 8 in both builds; the second follows at 8 + 8 = 16
// here and at 8 + 4 = 12 on 32-bit.
static_assert(sizeof(void*) == 8);
static_assert(offsetof(PluginNotification, main_window) == 16);
static_assert(sizeof(PluginNotification) == 24);
#elif UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(void*) == 4);
static_assert(offsetof(PluginNotification, main_window) == 12);
static_assert(sizeof(PluginNotification) == 16);
#else
#error "only 32-bit and 64-bit hosts exist"
#endif

static_assert(sizeof(Quotation) == 40);
static_assert(offsetof(Quotation, date_time) == 0);
static_assert(offsetof(Quotation, close) == 8);
static_assert(offsetof(Quotation, open) == 12);
static_assert(offsetof(Quotation, high) == 16);
static_assert(offsetof(Quotation, low) == 20);
static_assert(offsetof(Quotation, volume) == 24);
static_assert(offsetof(Quotation, open_interest) == 28);
static_assert(offsetof(Quotation, aux1) == 32);
static_assert(offsetof(Quotation, aux2) == 36);

}  // namespace tarvine::plugin
