// The setup tabs' choices: forms per broker, feedback faces, bitness and
// detection texts, the days rules.
#include <gtest/gtest.h>

#include "feeder/tabs/amibroker_logic.h"
#include "feeder/tabs/broker_setup_logic.h"

namespace tarvine {
namespace {

using namespace std::chrono_literals;
using C = BrokerCredentials;

// Checks the functions that decide what the setup tabs show, by calling them with plain values and
// comparing the results; no window, app or file is involved. Most tests walk a table of inputs and
// expected outputs, with cases placed on both sides of a limit. Form rows are identified by
// pointers to credential members, which ties each label to the value it edits. Times are fixed
// points, so the age of a result is exact, and the feedback functions get the present time as an
// argument.
TEST(AdapterTiles, SevenTilesInThreeRowsInDrawingOrder) {
  const auto rows = adapter_tile_rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].size(), 3u);
  EXPECT_EQ(rows[1].size(), 3u);
  EXPECT_EQ(rows[2].size(), 1u);
  const std::vector<std::pair<std::string_view, BrokerType>> expected{
      {"DhanHQ v2", BrokerType::dhan},         {"FYERS API v3", BrokerType::fyers},
      {"Upstox API v3", BrokerType::upstox},   {"Zerodha Kite v3", BrokerType::zerodha},
      {"AliceBlue ANT A3", BrokerType::aliceblue}, {"Kotak Neo v2", BrokerType::kotak},
      {"mStock Mirae", BrokerType::mstock}};
  const auto tiles = adapter_tiles();
  ASSERT_EQ(tiles.size(), expected.size());
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    EXPECT_EQ(tiles[i].title, expected[i].first);
    EXPECT_EQ(tiles[i].broker, expected[i].second);
  }
  EXPECT_EQ(tiles[5].subtitle, "SFeed WS \xC2\xB7 TOTP + MPIN");
}

// What one broker's form should contain. The masked members are pointers to members, so they can
// be compared with the field of a row whatever its label says.
struct FormCase {
  BrokerType broker;
  std::vector<std::string_view> labels;  // the proxy row follows
  std::vector<std::string BrokerCredentials::*> masked;
};

TEST(CredentialRows, EachBrokerHasItsRowsThenTheProxy) {
  const std::vector<FormCase> cases{
      {BrokerType::dhan,
       {"Dhan Client ID:", "Dhan API Key (App ID):", "Dhan API Secret:", "Redirect URI:",
        "JWT Access Token:"},
       {&C::api_secret, &C::access_token}},
      {BrokerType::fyers,
       {"FYERS App ID (Client ID):", "FYERS Secret Key:", "FYERS v3 Access Token (JWT):",
        "Redirect URI:"},
       {&C::api_secret, &C::access_token}},
      {BrokerType::upstox,
       {"Upstox API Key:", "Upstox API Secret:", "Upstox Bearer Access Token:", "Redirect URI:"},
       {&C::api_secret, &C::access_token}},
      {BrokerType::aliceblue,
       {"AliceBlue User ID (Client ID):", "AliceBlue App Code (OAuth):", "AliceBlue API Secret:",
        "Redirect URI:", "AliceBlue Access Token (userSession):"},
       {&C::api_secret, &C::access_token}},
      {BrokerType::kotak,
       {"Kotak Consumer Key (Access Token):", "Kotak UCC (Client Code):",
        "Registered Mobile (+91...):", "6-Digit MPIN:", "TOTP Secret or 6-Digit Code:",
        "Session Token (Auto-Filled):", "Session SID (Auto-Filled):",
        "Trade Base URL (Auto-Filled):"},
       {&C::api_key, &C::pin_or_password, &C::totp_secret, &C::access_token, &C::session_sid}},
      {BrokerType::mstock,
       {"mStock Client Code:", "mStock API Secret (X-PrivateKey):", "mStock JWT Access Token:",
        "mStock Password (for TOTP Login):", "TOTP Secret or 6-Digit Code:"},
       {&C::api_secret, &C::access_token, &C::pin_or_password, &C::totp_secret}},
      {BrokerType::zerodha,
       {"Kite API Key:", "Kite API Secret:", "Kite Access Token:", "Redirect URI:"},
       {&C::api_secret, &C::access_token}},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(std::string(broker_display(c.broker)));
    const std::vector<CredentialRow> rows = credential_rows(c.broker);
    // One more than the listed labels, for the proxy row. ASSERT is needed because the loop below
    // indexes the rows by the labels' positions.
    ASSERT_EQ(rows.size(), c.labels.size() + 1);
    for (std::size_t i = 0; i < c.labels.size(); ++i) EXPECT_EQ(rows[i].label, c.labels[i]);
    EXPECT_EQ(rows.back().label, "Proxy URL (Optional):");
    EXPECT_EQ(rows.back().field, &C::proxy_url);
    EXPECT_EQ(rows.back().hint, "http://127.0.0.1:10001");
    for (const CredentialRow& row : rows) {
      // Looks the row's field up in the expected list, so the check works both ways: a secret left
      // readable fails, and so does a plain field that is masked. The proxy field is in none of
      // the lists and must stay readable.
      const bool should_mask =
          std::find(c.masked.begin(), c.masked.end(), row.field) != c.masked.end();
      EXPECT_EQ(row.masked, should_mask) << row.label;
      // No form edits the broker type or the feed address.
      EXPECT_NE(row.field, &C::feed_url);
    }
  }
}

// Checks by position which member a row edits, since a right label bound to a wrong field would
// pass the label test. Inserting a row shifts these indexes.
TEST(CredentialRows, FieldsAndHintsOfTheSharedAndSpecialRows) {
  const auto dhan = credential_rows(BrokerType::dhan);
  EXPECT_EQ(dhan[0].field, &C::api_key);
  EXPECT_EQ(dhan[0].hint, "e.g. 1100001234");
  EXPECT_EQ(dhan[1].field, &C::oauth_app_id);
  EXPECT_EQ(dhan[3].field, &C::redirect_uri);
  EXPECT_EQ(dhan[3].hint, "http://127.0.0.1:19528/callback");
  const auto kotak = credential_rows(BrokerType::kotak);
  EXPECT_EQ(kotak[1].field, &C::ucc);
  EXPECT_EQ(kotak[2].field, &C::mobile_no);
  EXPECT_EQ(kotak[6].field, &C::session_sid);
  EXPECT_EQ(kotak[7].field, &C::base_url);
  EXPECT_EQ(kotak[7].hint, kKotakTradeBaseHint);
  // The session token row has no hint, and an empty one is the expected result.
  EXPECT_TRUE(kotak[5].hint.empty());
  const auto fyers = credential_rows(BrokerType::fyers);
  EXPECT_TRUE(fyers[1].hint.empty());
}

TEST(CredentialRows, TotpLoginOnlyForKotakAndMstock) {
  for (const AdapterTile& tile : adapter_tiles()) {
    // Written out here instead of taken from the code under test, so a new broker with TOTP has to
    // be added by hand.
    const bool totp = tile.broker == BrokerType::kotak || tile.broker == BrokerType::mstock;
    EXPECT_EQ(uses_totp_login(tile.broker), totp) << tile.title;
  }
}

// The face depends on the record alone and no time is passed: a kept success shows as saved
// however old it is. Removing the record after its time is therefore what brings the normal text
// back.
TEST(SaveFeedback, ButtonFaceFollowsTheKeptRecord) {
  const SteadyTime t{};
  EXPECT_EQ(save_button_text(save_button_face(std::nullopt)), "Save Credentials");
  EXPECT_EQ(save_button_text(save_button_face(TimedResult{t, true, "x"})), "\xE2\x9C\x93 Saved!");
  EXPECT_EQ(save_button_text(save_button_face(TimedResult{t, false, "x"})), "Save Failed");
}

TEST(SaveFeedback, FreshnessIsStrictlyYoungerThanTheShownTime) {
  // A start of 100 seconds, not zero, with steps of one millisecond around the 3.5-second limit:
  // an age of 3499 ms is fresh, 3500 ms is not. No record is never fresh.
  const SteadyTime t0{std::chrono::seconds(100)};
  const std::optional<TimedResult> r = TimedResult{t0, true, "saved"};
  EXPECT_TRUE(feedback_fresh(r, t0, kSaveFeedbackShown));
  EXPECT_TRUE(feedback_fresh(r, t0 + 3499ms, kSaveFeedbackShown));
  EXPECT_FALSE(feedback_fresh(r, t0 + 3500ms, kSaveFeedbackShown));
  EXPECT_FALSE(feedback_fresh(std::nullopt, t0, kSaveFeedbackShown));
}

TEST(FeedbackLine, FreshActionFirstThenTheKeptSave) {
  const SteadyTime t0{std::chrono::seconds(100)};
  const TimedResult action{t0, false, "Test failed"};
  // One second younger than the action result, so a rule that simply took the newest would fail
  // the first case.
  const TimedResult save{t0 + 1s, true, "DhanHQ credentials saved locally."};
  struct Case {
    std::optional<TimedResult> action, save;
    SteadyTime now;
    std::optional<std::string> shown;
  };
  // At 102 s the action is 2 s old and wins. At 110 s it is exactly 10 s old and gives way to the
  // save, which is 9 s old: the line does not check the age of a save and shows it as long as the
  // record is kept. An expired action without a save leaves the line empty.
  const std::vector<Case> cases{
      {action, save, t0 + 2s, "\xE2\x9C\x95 Test failed"},
      {action, save, t0 + 10s, "\xE2\x9C\x93 DhanHQ credentials saved locally."},
      {action, std::nullopt, t0 + 10s, std::nullopt},
      {std::nullopt, std::nullopt, t0, std::nullopt},
      {std::nullopt, TimedResult{t0, false, "Error saving config: disk"}, t0,
       "\xE2\x9C\x95 Error saving config: disk"},
  };
  for (const Case& c : cases) {
    const auto record = feedback_line_record(c.action, c.save, c.now);
    // Presence is asserted first, so the expected text can be dereferenced whenever a record came
    // back.
    ASSERT_EQ(record.has_value(), c.shown.has_value());
    if (record) {
      EXPECT_EQ(feedback_line_text(*record), *c.shown);
    }
  }
}

TEST(SymbolMapSwitch, LineAndCacheUsability) {
  // The arguments after the broker are resolved, total and unresolved, which here give "1/2" and
  // "1 unresolved".
  EXPECT_EQ(symbol_map_switch_line(BrokerType::zerodha, 1, 2, 1),
            "[SymbolMap] Switched to Zerodha \xE2\x80\x94 mapped 1/2 watchlist symbols from cache "
            "(1 unresolved).");
  // Default-built records are enough, because usability depends on the broker and the number of
  // rows, not on their content.
  const std::vector<InstrumentRecord> twenty(20), twenty_one(21);
  struct Case {
    BrokerType broker;
    std::optional<std::vector<InstrumentRecord>> rows;
    bool usable;
  };
  // No cache and an empty one are both unusable. One row is enough for Dhan, while Upstox needs
  // more than 20; the FYERS case with 20 rows shows that this higher limit is not general.
  const std::vector<Case> cases{{BrokerType::dhan, std::nullopt, false},
                                {BrokerType::dhan, std::vector<InstrumentRecord>{}, false},
                                {BrokerType::dhan, std::vector<InstrumentRecord>(1), true},
                                {BrokerType::upstox, twenty, false},
                                {BrokerType::upstox, twenty_one, true},
                                {BrokerType::fyers, twenty, true}};
  for (const Case& c : cases) EXPECT_EQ(master_cache_usable(c.broker, c.rows), c.usable);
}

TEST(AmiBrokerTexts, BitnessLineByArch) {
  EXPECT_EQ(bitness_line(AmiBrokerArch::X64).text,
            "Detected: AmiBroker 64-bit (x64) (Broker.exe verified \xE2\x80\x94 will install "
            "matching 64-bit (x64) plugin DLL)");
  EXPECT_TRUE(bitness_line(AmiBrokerArch::X64).detected);
  EXPECT_EQ(bitness_line(AmiBrokerArch::X86).text,
            "Detected: AmiBroker 32-bit (x86) (Broker.exe verified \xE2\x80\x94 will install "
            "matching 32-bit (x86) plugin DLL)");
  // For an unknown architecture the flag is false, which the tab uses to choose the warning colour
  // instead of the success one.
  EXPECT_FALSE(bitness_line(AmiBrokerArch::Unknown).detected);
  EXPECT_EQ(bitness_line(AmiBrokerArch::Unknown).text,
            "Broker.exe not found in this folder \xE2\x80\x94 click Auto-Detect or browse to your "
            "AmiBroker install.");
}

TEST(AmiBrokerTexts, DetectLogLines) {
  // An empty list yields a line of its own rather than no lines, so a search without a result is
  // still reported.
  EXPECT_EQ(detect_log_lines({}),
            std::vector<std::string>{
                "AmiBroker Auto-Detect: no Broker.exe found in Registry or Program Files."});
  // The lines keep the order of the installs and end with the source in brackets. They have no
  // time stamp here; that is added when they are logged.
  const std::vector<AmiBrokerInstall> two{
      {"C:\\Program Files\\AmiBroker", "Registry (COM Broker.Application)", AmiBrokerArch::X64},
      {"C:\\AmiBroker", "Fixed folder", AmiBrokerArch::X86}};
  EXPECT_EQ(detect_log_lines(two),
            (std::vector<std::string>{
                "Detected AmiBroker 64-bit (x64) at C:\\Program Files\\AmiBroker [Registry (COM "
                "Broker.Application)]",
                "Detected AmiBroker 32-bit (x86) at C:\\AmiBroker [Fixed folder]"}));
}

TEST(BackfillDays, ClampAndWriteBack) {
  // Both limits are included: 1 and 365 pass unchanged, while 0 and 400 are moved to the nearer
  // one.
  const std::pair<std::uint32_t, std::uint32_t> clamps[] = {{0, 1}, {1, 1}, {30, 30},
                                                            {365, 365}, {400, 365}};
  for (const auto& [in, out] : clamps) EXPECT_EQ(clamp_backfill_days(in), out) << in;
  // This conversion drops the fraction (1.9 gives 1) and holds the value within the unsigned
  // 32-bit range: -3 becomes 0 and 1e12 becomes 4294967295. The bounds matter because converting a
  // double outside the target's range is undefined in C++. It does not apply the 1 to 365 rule, so
  // 0 is a valid result here and is raised to 1 only by the clamp.
  const std::pair<double, std::uint32_t> writes[] = {
      {-3.0, 0}, {0.0, 0}, {1.9, 1}, {45.0, 45}, {365.75, 365}, {1e12, 4294967295u}};
  for (const auto& [in, out] : writes) EXPECT_EQ(backfill_days_from(in), out) << in;
}

}  // namespace
}  // namespace tarvine
