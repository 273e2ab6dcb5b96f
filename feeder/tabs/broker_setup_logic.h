#pragma once
// The Broker Setup tab's choices as plain functions: the adapter tiles, the
// credentials form of each broker, the faces of the save button and which
// feedback line shows. No drawing here.

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/records.h"
#include "feeder/app.h"

namespace tarvine {

struct AdapterTile {
  std::string_view title;
  BrokerType broker;
  std::string_view subtitle;
};

// The seven tiles in drawing order, split into rows of 3, 3 and 1.
std::span<const AdapterTile> adapter_tiles();
std::vector<std::span<const AdapterTile>> adapter_tile_rows();

struct CredentialRow {
  std::string_view label;
  std::string BrokerCredentials::*field;
  std::string_view hint;  // empty: no hint
  bool masked = false;
};

// The active broker's rows, then the proxy row every broker has.
std::vector<CredentialRow> credential_rows(BrokerType broker);

// The hint of Kotak Neo's trade base address row.
inline constexpr std::string_view kKotakTradeBaseHint = "https://mis.kotaksecurities.com";

// TOTP login for Kotak Neo and mStock; browser login for the others.
bool uses_totp_login(BrokerType broker);

inline constexpr std::chrono::milliseconds kSaveFeedbackShown{3500};
inline constexpr std::chrono::milliseconds kActionFeedbackShown{10000};
inline constexpr std::chrono::milliseconds kSaveFeedbackRepaint{250};

// A record younger than `shown` at `now`.
bool feedback_fresh(const std::optional<TimedResult>& feedback, SteadyTime now,
                    std::chrono::milliseconds shown);

enum class SaveFace { Idle, Saved, Failed };
SaveFace save_button_face(const std::optional<TimedResult>& kept_save);
std::string_view save_button_text(SaveFace face);

// The record the feedback line shows: a fresh action feedback, else the kept
// save feedback, else none.
std::optional<TimedResult> feedback_line_record(const std::optional<TimedResult>& action,
                                                const std::optional<TimedResult>& kept_save,
                                                SteadyTime now);
// "✓ {}" or "✕ {}".
std::string feedback_line_text(const TimedResult& record);

std::string symbol_map_switch_line(BrokerType broker, std::size_t resolved, std::size_t rows,
                                   std::size_t unresolved);

// A cache is usable when it holds rows, and more than 20 for Upstox.
bool master_cache_usable(BrokerType broker, const std::optional<std::vector<InstrumentRecord>>& rows);

}  // namespace tarvine
