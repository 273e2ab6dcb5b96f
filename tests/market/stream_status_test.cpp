/*
 * Checks the exact text shown for six stream states. A detail goes in brackets, or after a colon
 * for an error, and an empty detail still leaves its brackets, as in "Standby ()".
 */
#include "core/market/stream_status.h"

#include <gtest/gtest.h>

namespace tarvine {
namespace {

TEST(StreamStatusText, EveryVariant) {
  const struct {
    StreamStatus status;
    const char* text;
  } cases[] = {
      {StreamStatus::offline(), "Offline"},
      {StreamStatus::connecting(), "Connecting..."},
      {StreamStatus::connected(), "Connected (Live Streaming)"},
      {StreamStatus::reconnecting("Retry 1 in 2s"), "Reconnecting (Retry 1 in 2s)"},
      {StreamStatus::standby(""), "Standby ()"},
      {StreamStatus::error("x"), "Error: x"},
  };
  for (const auto& c : cases) EXPECT_EQ(stream_status_text(c.status), c.text);
}

}  // namespace
}  // namespace tarvine
