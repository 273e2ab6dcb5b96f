/*
 * Supplies the fixed texts and small decisions behind the broker form, so the drawing code only
 * asks and paints. Tiles and credential rows come from constant data, and a row carries a pointer
 * to a BrokerCredentials member, which the caller applies to the credentials object it is editing.
 * The feedback functions take the time as an argument and form a chain: the caller first drops a
 * save record that is too old, then passes what is left to the button face and to the feedback
 * line. No state is kept between calls.
 */
#include "feeder/tabs/broker_setup_logic.h"

#include <array>

#include <fmt/format.h>

namespace tarvine {

namespace {

// The order matters: adapter_tile_rows cuts this array at fixed positions, so a tile added or
// removed here needs the array size and those cuts changed together.
constexpr std::array<AdapterTile, 7> kTiles{{
    {"DhanHQ v2", BrokerType::dhan, "Binary WS \xC2\xB7 Intraday/EOD"},
    {"FYERS API v3", BrokerType::fyers, "Native HSM \xC2\xB7 History"},
    {"Upstox API v3", BrokerType::upstox, "V3 Feeder \xC2\xB7 History V3"},
    {"Zerodha Kite v3", BrokerType::zerodha, "Binary WS \xC2\xB7 History"},
    {"AliceBlue ANT A3", BrokerType::aliceblue, "NorenWS \xC2\xB7 Chart History"},
    {"Kotak Neo v2", BrokerType::kotak, "SFeed WS \xC2\xB7 TOTP + MPIN"},
    {"mStock Mirae", BrokerType::mstock, "Quote Poller \xC2\xB7 Master"},
}};

// Only hint text for an empty box; showing it does not put a value into redirect_uri.
constexpr std::string_view kRedirectHint = "http://127.0.0.1:19528/callback";
using C = BrokerCredentials;

}  // namespace

std::span<const AdapterTile> adapter_tiles() { return kTiles; }

std::vector<std::span<const AdapterTile>> adapter_tile_rows() {
  const std::span<const AdapterTile> all = kTiles;
  // The cuts cover indexes 0 to 2, 3 to 5, and 6. The spans point into the static array, so they
  // stay valid after the return, but a cut past the end of the array would be undefined behaviour.
  return {all.subspan(0, 3), all.subspan(3, 3), all.subspan(6, 1)};
}

// Each case replaces the whole list and the proxy row is appended after the switch, so it comes
// last for every broker. Labels and hints are views of constant text, which lets the rows outlive
// this call.
std::vector<CredentialRow> credential_rows(BrokerType broker) {
  std::vector<CredentialRow> rows;
  switch (broker) {
    case BrokerType::dhan:
      // For Dhan, api_key holds the client ID, while the key used for the browser login goes into
      // oauth_app_id. Code reading api_key has to allow for this difference between brokers.
      rows = {{"Dhan Client ID:", &C::api_key, "e.g. 1100001234", false},
              {"Dhan API Key (App ID):", &C::oauth_app_id, "Dhan API Key for OAuth browser login",
               false},
              {"Dhan API Secret:", &C::api_secret, "Dhan API Secret for OAuth browser login", true},
              {"Redirect URI:", &C::redirect_uri, kRedirectHint, false},
              {"JWT Access Token:", &C::access_token,
               "Auto-filled by Browser OAuth or paste 24h JWT", true}};
      break;
    case BrokerType::fyers:
      rows = {{"FYERS App ID (Client ID):", &C::api_key, "e.g. XY12345-100", false},
              {"FYERS Secret Key:", &C::api_secret, "", true},
              {"FYERS v3 Access Token (JWT):", &C::access_token,
               "Auto-filled via OAuth or paste JWT", true},
              {"Redirect URI:", &C::redirect_uri, kRedirectHint, false}};
      break;
    case BrokerType::upstox:
      rows = {{"Upstox API Key:", &C::api_key, "", false},
              {"Upstox API Secret:", &C::api_secret, "", true},
              {"Upstox Bearer Access Token:", &C::access_token,
               "Auto-filled via OAuth or paste token", true},
              {"Redirect URI:", &C::redirect_uri, kRedirectHint, false}};
      break;
    case BrokerType::aliceblue:
      // As with Dhan, api_key is the user ID here and the app code sits in oauth_app_id.
      rows = {{"AliceBlue User ID (Client ID):", &C::api_key,
               "e.g. AB123456 (or auto-discovered via /profile/)", false},
              {"AliceBlue App Code (OAuth):", &C::oauth_app_id,
               "ANT portal App Code for browser OAuth login", false},
              {"AliceBlue API Secret:", &C::api_secret,
               "ANT portal API Secret for authCode checksum exchange", true},
              {"Redirect URI:", &C::redirect_uri, kRedirectHint, false},
              {"AliceBlue Access Token (userSession):", &C::access_token,
               "Auto-filled via Browser OAuth or paste Bearer userSession", true}};
      break;
    case BrokerType::kotak:
      // This is the one broker whose api_key row is masked. The rows marked as auto-filled are
      // ordinary text boxes too, so a user can still overwrite them.
      rows = {{"Kotak Consumer Key (Access Token):", &C::api_key,
               "Consumer Key from Neo Trade API portal", true},
              {"Kotak UCC (Client Code):", &C::ucc, "e.g. ABCDE", false},
              {"Registered Mobile (+91...):", &C::mobile_no, "+919876543210", false},
              {"6-Digit MPIN:", &C::pin_or_password, "6-digit Kotak MPIN", true},
              {"TOTP Secret or 6-Digit Code:", &C::totp_secret,
               "Base32 TOTP secret or 6-digit OTP", true},
              {"Session Token (Auto-Filled):", &C::access_token, "", true},
              {"Session SID (Auto-Filled):", &C::session_sid, "", true},
              {"Trade Base URL (Auto-Filled):", &C::base_url, kKotakTradeBaseHint, false}};
      break;
    case BrokerType::mstock:
      // There is no redirect row because this broker signs in by TOTP, not through the browser.
      rows = {{"mStock Client Code:", &C::api_key, "", false},
              {"mStock API Secret (X-PrivateKey):", &C::api_secret, "", true},
              {"mStock JWT Access Token:", &C::access_token, "", true},
              {"mStock Password (for TOTP Login):", &C::pin_or_password, "", true},
              {"TOTP Secret or 6-Digit Code:", &C::totp_secret, "", true}};
      break;
    case BrokerType::zerodha:
      rows = {{"Kite API Key:", &C::api_key, "Zerodha Kite Connect API Key", false},
              {"Kite API Secret:", &C::api_secret, "Required for OAuth request_token exchange",
               true},
              {"Kite Access Token:", &C::access_token, "Auto-populated by OAuth or paste token",
               true},
              {"Redirect URI:", &C::redirect_uri, kRedirectHint, false}};
      break;
  }
  rows.push_back({"Proxy URL (Optional):", &C::proxy_url, "http://127.0.0.1:10001", false});
  return rows;
}

bool uses_totp_login(BrokerType broker) {
  return broker == BrokerType::kotak || broker == BrokerType::mstock;
}

bool feedback_fresh(const std::optional<TimedResult>& feedback, SteadyTime now,
                    std::chrono::milliseconds shown) {
  // The age must be strictly below the limit: with a limit of 3500 ms, a record 3499 ms old is
  // fresh and one 3500 ms old is not. A record stamped slightly after `now` has a negative age and
  // counts as fresh.
  return feedback && now - feedback->at < shown;
}

// Does not look at the record's age; the caller must already have emptied it once its display time
// was over.
SaveFace save_button_face(const std::optional<TimedResult>& kept_save) {
  if (!kept_save) return SaveFace::Idle;
  return kept_save->ok ? SaveFace::Saved : SaveFace::Failed;
}

std::string_view save_button_text(SaveFace face) {
  switch (face) {
    case SaveFace::Saved: return "\xE2\x9C\x93 Saved!";
    case SaveFace::Failed: return "Save Failed";
    case SaveFace::Idle: break;
  }
  return "Save Credentials";
}

std::optional<TimedResult> feedback_line_record(const std::optional<TimedResult>& action,
                                                const std::optional<TimedResult>& kept_save,
                                                SteadyTime now) {
  // An action result outranks a save result even when the save is newer: an action 4 s old hides a
  // save 1 s old. That is why the save button clears the action feedback first.
  if (feedback_fresh(action, now, kActionFeedbackShown)) return action;
  return kept_save;
}

std::string feedback_line_text(const TimedResult& record) {
  return fmt::format("{} {}", record.ok ? "\xE2\x9C\x93" : "\xE2\x9C\x95", record.text);
}

std::string symbol_map_switch_line(BrokerType broker, std::size_t resolved, std::size_t rows,
                                   std::size_t unresolved) {
  return fmt::format(
      "[SymbolMap] Switched to {} \xE2\x80\x94 mapped {}/{} watchlist symbols from cache ({} "
      "unresolved).",
      broker_display(broker), resolved, rows, unresolved);
}

bool master_cache_usable(BrokerType broker,
                         const std::optional<std::vector<InstrumentRecord>>& rows) {
  // A missing cache and an empty one are treated alike, which also makes the size check below safe
  // to reach.
  if (!rows || rows->empty()) return false;
  // For Upstox 20 rows are refused and 21 accepted; for the other brokers a single row is enough.
  return broker != BrokerType::upstox || rows->size() > 20;
}

}  // namespace tarvine
