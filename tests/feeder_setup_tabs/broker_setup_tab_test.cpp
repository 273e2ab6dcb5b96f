// The Broker Setup tab in headless frames: the form bound to the active
// broker, masked secrets, the buttons' busy faces and starts, the save and
// action feedback, and the adapter switch with its master cache.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/symbols/master_cache.h"
#include "core/symbols/watchlist_mapping.h"
#include "feeder/tabs/broker_setup_logic.h"
#include "feeder/tabs/broker_setup_tab.h"
#include "feeder/theme/look.h"
#include "tests/feeder_setup_tabs/tab_driver.h"

namespace tarvine::test {
namespace {

using namespace std::chrono_literals;

// Draws the tab frame by frame, operates its fields, buttons and adapter tiles by their text, and
// checks the app state, config.json and the recorded task starts. Starts are captured by the
// harness, so a task's result appears only when a test sends it or sets the feedback itself. Time
// is a steady clock that tests move by hand, which makes the expiry of feedback exact. The later
// tests extend the fixture with a watchlist and master cache files to follow what a change of
// broker does to the instrument list, the log and the saved configuration.
constexpr std::string_view kTotpText = "\xE2\x9A\xA1 1-Click Auto-Generate Session via TOTP";
constexpr std::string_view kBrowserText = "Connect via Browser (Auto Token)";

// Holds one app and a driver that draws this tab alone. Tab frames do not run the app's own frame;
// a test that needs queued results taken in calls h.frame().
class BrokerSetupTab : public ::testing::Test {
 protected:
  // The file is written before the app starts, so the active broker and credentials a test sets in
  // its local copy reach the form through the normal load.
  void start(AppConfig config = default_app_config()) {
    h.write_config(config);
    h.start();
    tall_display();
    h.frames(2);
    tab.frames(2);
  }
  void frames(int n) { tab.frames(n); }
  // The count taken before an action is the index of the first new line, so the result holds just
  // what the action logged.
  std::vector<std::string> logged_after(std::size_t before) const {
    return {h.app->log_lines.begin() + static_cast<std::ptrdiff_t>(before), h.app->log_lines.end()};
  }
  // Returns the live entry in memory, not the saved one. Subscripting creates a missing entry, so
  // check with count() first when absence matters.
  BrokerCredentials& creds(BrokerType b) { return h.app->config.credentials[b]; }

  Harness h;
  TabDriver tab{[this](UiTrace* t) { broker_setup_tab(*h.app, palette_of(*h.app), t); }};
};

TEST_F(BrokerSetupTab, FormShowsTheActiveBrokersRowsMaskedUntilShown) {
  AppConfig config = default_app_config();
  config.active_broker = BrokerType::kotak;
  start(config);
  EXPECT_TRUE(tab.drawn(TracedKind::Label, "Kotak Neo API Credentials"));
  // The rows come from the same function the form uses, so this checks that the form draws them
  // faithfully; which rows a broker should have is not tested here.
  const auto rows = credential_rows(BrokerType::kotak);
  for (const CredentialRow& row : rows) {
    const TracedItem box = tab.item(TracedKind::TextBox, row.label);
    EXPECT_EQ(box.masked, row.masked) << row.label;
    EXPECT_EQ(box.hint, row.hint) << row.label;
  }
  // A label of another broker's form must be gone, which shows that the forms do not pile up.
  EXPECT_FALSE(tab.drawn(TracedKind::TextBox, "Dhan Client ID:"));

  // The checkbox changes the flag during the click; the masks are read from a frame drawn
  // afterwards.
  tab.click(TracedKind::Checkbox, "Show Tokens / Secrets");
  EXPECT_TRUE(h.app->show_secrets);
  frames(1);
  for (const CredentialRow& row : rows) EXPECT_FALSE(tab.item(TracedKind::TextBox, row.label).masked);

  tab.click(TracedKind::Checkbox, "Show Tokens / Secrets");
  frames(1);
  // One secret row is enough to show that the second click masks again.
  EXPECT_TRUE(tab.item(TracedKind::TextBox, "6-Digit MPIN:").masked);
}

TEST_F(BrokerSetupTab, TypingEditsTheActiveBrokersEntryOnly) {
  AppConfig config = default_app_config();
  config.active_broker = BrokerType::kotak;
  start(config);
  // The field starts empty, so the typed text becomes the whole value. The Dhan entry is the
  // control: its same field must stay empty.
  tab.type_into("Kotak UCC (Client Code):", "ABCDE");
  EXPECT_EQ(creds(BrokerType::kotak).ucc, "ABCDE");
  EXPECT_TRUE(creds(BrokerType::dhan).ucc.empty());
  // Nothing reaches config.json without a save.
  EXPECT_TRUE(h.read_config().credentials[BrokerType::kotak].ucc.empty());
}

TEST_F(BrokerSetupTab, MissingEntryIsFilledWithTheDefaults) {
  AppConfig config = default_app_config();
  config.active_broker = BrokerType::fyers;
  start(config);
  // Removes the entry after the start, so it is the drawing of the next frame that has to put it
  // back.
  h.app->config.credentials.erase(BrokerType::fyers);
  frames(1);
  // Tested before creds() is called, because its subscript would itself create the entry and hide
  // a failure.
  ASSERT_TRUE(h.app->config.credentials.count(BrokerType::fyers));
  EXPECT_EQ(creds(BrokerType::fyers).broker_type, BrokerType::fyers);
  EXPECT_EQ(creds(BrokerType::fyers).redirect_uri, "http://127.0.0.1:19528/callback");
}

TEST_F(BrokerSetupTab, LoginButtonByBroker) {
  start();
  for (const AdapterTile& tile : adapter_tiles()) {
    // Sets the broker directly instead of clicking its tile, so no cache is loaded and no
    // watchlist is mapped on the way.
    h.app->config.active_broker = tile.broker;
    frames(1);
    // Exactly one of the two login buttons may appear: where TOTP is used the browser button is
    // absent, and the other way round.
    const bool totp = uses_totp_login(tile.broker);
    EXPECT_EQ(tab.drawn(TracedKind::Button, kTotpText), totp) << tile.title;
    EXPECT_EQ(tab.drawn(TracedKind::Button, kBrowserText), !totp) << tile.title;
    EXPECT_TRUE(tab.drawn(TracedKind::Button, "Test Broker Connection"));
    EXPECT_TRUE(tab.drawn(TracedKind::Button, "Save Credentials"));
  }
}

TEST_F(BrokerSetupTab, TestButtonStartsItsTaskAndOnlyItsButtonIsBusy) {
  AppConfig config = default_app_config();
  config.credentials[BrokerType::dhan].api_key = "1100001234";
  start(config);
  // An old result is put in place to show that starting a task removes it; otherwise it would
  // stand beside the new task's busy text.
  h.app->action_feedback = TimedResult{h.steady, true, "old"};
  tab.click(TracedKind::Button, "Test Broker Connection");

  // ASSERT stops the test here if nothing started, since the next lines index the first record.
  ASSERT_EQ(h.starts->actions.size(), 1u);
  EXPECT_EQ(h.starts->actions[0].kind, BrokerAction::ConnectionTest);
  EXPECT_EQ(h.starts->actions[0].credentials.api_key, "1100001234");
  EXPECT_EQ(h.starts->actions[0].credentials.broker_type, BrokerType::dhan);
  EXPECT_TRUE(h.app->testing_connection);
  EXPECT_FALSE(h.app->action_feedback.has_value());
  EXPECT_EQ(h.app->last_status, "Testing connection to DhanHQ...");

  frames(1);
  const TracedItem busy = tab.item(TracedKind::Button, "Testing Connection...");
  EXPECT_FALSE(busy.enabled);
  // The spinner is traced under the button's idle text, although the button itself already shows
  // the busy one.
  EXPECT_TRUE(tab.drawn(TracedKind::Spinner, "Test Broker Connection"));
  // Each task has its own busy flag, so a running test must not block saving or logging in.
  EXPECT_TRUE(tab.item(TracedKind::Button, "Save Credentials").enabled);
  EXPECT_TRUE(tab.item(TracedKind::Button, kBrowserText).enabled);

  // A disabled button starts nothing.
  tab.click(TracedKind::Button, "Testing Connection...");
  EXPECT_EQ(h.starts->actions.size(), 1u);

  // The browser login may run beside the test.
  tab.click(TracedKind::Button, kBrowserText);
  ASSERT_EQ(h.starts->actions.size(), 2u);
  EXPECT_EQ(h.starts->actions[1].kind, BrokerAction::OAuthLogin);
  frames(1);
  // Both buttons are busy at once here, which shows that starting the login did not reset the flag
  // of the test.
  EXPECT_FALSE(tab.item(TracedKind::Button, "Waiting for Browser Login...").enabled);
  EXPECT_FALSE(tab.item(TracedKind::Button, "Testing Connection...").enabled);

  // The result clears the flag and shows on the feedback line.
  h.app->action_tx.send(BrokerActionResult{BrokerAction::ConnectionTest, true,
                                           "DhanHQ connection OK"});
  // The app's frame takes the result from the channel; a tab frame would only draw the state as it
  // is.
  h.frame();
  EXPECT_FALSE(h.app->testing_connection);
  frames(1);
  EXPECT_TRUE(tab.item(TracedKind::Button, "Test Broker Connection").enabled);
  // A successful result gets a check mark in front and the success colour; the message itself is
  // unchanged.
  const TracedItem line = tab.item(TracedKind::Label, "\xE2\x9C\x93 DhanHQ connection OK");
  EXPECT_EQ(line.color, palette_of(*h.app).success_text);

  // Shown for 10 seconds only.
  h.steady += 10s;
  frames(1);
  EXPECT_FALSE(tab.drawn(TracedKind::Label, "\xE2\x9C\x93 DhanHQ connection OK"));
}

TEST_F(BrokerSetupTab, BrowserLoginSavesTheFormFirst) {
  start();
  tab.type_into("Redirect URI:", "x");  // appended to the default address
  tab.click(TracedKind::Button, kBrowserText);
  ASSERT_EQ(h.starts->actions.size(), 1u);
  EXPECT_EQ(h.starts->actions[0].kind, BrokerAction::OAuthLogin);
  // The task, the form in memory and the file must agree on the edited address. Had the login
  // started before the save, or from older values, one of them would still hold the default.
  EXPECT_EQ(h.starts->actions[0].credentials.redirect_uri, creds(BrokerType::dhan).redirect_uri);
  EXPECT_EQ(h.read_config().credentials[BrokerType::dhan].redirect_uri,
            creds(BrokerType::dhan).redirect_uri);
  EXPECT_TRUE(h.app->waiting_browser_login);
}

TEST_F(BrokerSetupTab, TotpButtonForMstock) {
  AppConfig config = default_app_config();
  config.active_broker = BrokerType::mstock;
  // The secret is set so that the recorded start can show that it was passed on.
  config.credentials[BrokerType::mstock].totp_secret = "JBFHX9CSUMMI2IFV";
  start(config);
  // Starting a session clears an earlier save message too, just as a connection test clears an
  // earlier action result.
  h.app->save_feedback = TimedResult{h.steady, true, "saved"};
  tab.click(TracedKind::Button, kTotpText);
  ASSERT_EQ(h.starts->actions.size(), 1u);
  EXPECT_EQ(h.starts->actions[0].kind, BrokerAction::TotpSession);
  EXPECT_EQ(h.starts->actions[0].credentials.totp_secret, "JBFHX9CSUMMI2IFV");
  EXPECT_TRUE(h.app->generating_session);
  EXPECT_FALSE(h.app->save_feedback.has_value());
  frames(1);
  EXPECT_FALSE(tab.item(TracedKind::Button, "Generating Session...").enabled);
  EXPECT_TRUE(tab.drawn(TracedKind::Spinner, kTotpText));
  // Generating a session locks its own button but leaves the connection test available.
  EXPECT_TRUE(tab.item(TracedKind::Button, "Test Broker Connection").enabled);
}

TEST_F(BrokerSetupTab, SaveShowsItsResultForThreeAndAHalfSeconds) {
  AppConfig config = default_app_config();
  config.active_broker = BrokerType::zerodha;
  start(config);
  tab.type_into("Kite API Key:", "kitekey");
  const std::size_t before = h.app->log_lines.size();
  tab.click(TracedKind::Button, "Save Credentials");

  // The log line and the status text are the same sentence; the log adds a time stamp.
  EXPECT_EQ(logged_after(before),
            std::vector<std::string>{stamped("Zerodha credentials saved locally.")});
  EXPECT_EQ(h.app->last_status, "Zerodha credentials saved locally.");
  EXPECT_EQ(h.read_config().credentials[BrokerType::zerodha].api_key, "kitekey");

  // Drops the repaint requests made so far, so that the check below sees those of the next frame
  // alone.
  h.window.repaint_delays.clear();
  frames(1);
  const ThemePalette p = palette_of(*h.app);
  EXPECT_EQ(tab.item(TracedKind::Button, "\xE2\x9C\x93 Saved!").color, p.success_text);
  EXPECT_TRUE(tab.drawn(TracedKind::Label, "\xE2\x9C\x93 Zerodha credentials saved locally."));
  // While the result is shown the tab asks for another frame in 250 ms. Without it an idle window
  // would not redraw, and the message would outlive its time.
  EXPECT_EQ(h.window.repaint_delays, std::vector<std::chrono::milliseconds>{250ms});

  // A test result arriving now takes the line; the button keeps its look.
  h.app->action_feedback = TimedResult{h.steady, false, "Zerodha: profile request failed"};
  frames(1);
  EXPECT_TRUE(tab.drawn(TracedKind::Label, "\xE2\x9C\x95 Zerodha: profile request failed"));
  EXPECT_TRUE(tab.drawn(TracedKind::Button, "\xE2\x9C\x93 Saved!"));

  // Lands exactly on the limit, where a result is no longer fresh. The tab then also drops the
  // record itself.
  h.steady += 3500ms;
  // Removed by hand because action results last 10 seconds: at 3.5 seconds this one would still be
  // on the line.
  h.app->action_feedback.reset();
  h.window.repaint_delays.clear();
  frames(1);
  EXPECT_TRUE(tab.drawn(TracedKind::Button, "Save Credentials"));
  EXPECT_FALSE(h.app->save_feedback.has_value());
  // With no result left to expire, the tab must stop asking for repaints.
  EXPECT_TRUE(h.window.repaint_delays.empty());
}

TEST_F(BrokerSetupTab, FailedSaveShowsTheErrorAndKeepsTheEdits) {
  start();
  tab.type_into("Dhan Client ID:", "1100");
  // A folder where config.json should be: the write fails.
  std::filesystem::remove(h.config_file());
  // The nested folder makes the path a directory with content, so neither writing a file there nor
  // replacing it as an empty folder can succeed.
  std::filesystem::create_directories(h.config_file() / "blocker");
  const std::size_t before = h.app->log_lines.size();
  tab.click(TracedKind::Button, "Save Credentials");
  // Asserted first because the next lines dereference the record.
  ASSERT_TRUE(h.app->save_feedback.has_value());
  EXPECT_FALSE(h.app->save_feedback->ok);
  const std::string message = h.app->save_feedback->text;
  // rfind from position 0 is a prefix test. The rest of the message depends on the system's error,
  // so it is printed but not compared.
  EXPECT_EQ(message.rfind("Error saving config: ", 0), 0u) << message;
  EXPECT_EQ(logged_after(before), std::vector<std::string>{stamped(message)});
  frames(1);
  EXPECT_EQ(tab.item(TracedKind::Button, "Save Failed").color, palette_of(*h.app).danger);
  EXPECT_EQ(tab.item(TracedKind::Label, "\xE2\x9C\x95 " + message).color, palette_of(*h.app).danger);
  // The typed value is still in memory, so the user can save again without retyping it.
  EXPECT_EQ(creds(BrokerType::dhan).api_key, "1100");
}

TEST_F(BrokerSetupTab, TwoSavesShowTheNewerResult) {
  start();
  tab.click(TracedKind::Button, "Save Credentials");
  tab.frame();
  ASSERT_TRUE(tab.drawn(TracedKind::Button, "\xE2\x9C\x93 Saved!"));
  std::filesystem::remove(h.config_file());
  std::filesystem::create_directories(h.config_file() / "blocker");
  // One second is within the 3.5 seconds of the first result, so the success is still showing when
  // the second save fails and has to be replaced.
  h.steady += std::chrono::seconds(1);
  // The button still carries its success text, so this is the name under which it has to be
  // clicked.
  tab.click(TracedKind::Button, "\xE2\x9C\x93 Saved!");
  tab.frame();
  EXPECT_TRUE(tab.drawn(TracedKind::Button, "Save Failed"));
  ASSERT_TRUE(h.app->save_feedback.has_value());
  EXPECT_FALSE(h.app->save_feedback->ok);
  // The time of the record is that of the second save, so the failure gets its full display time
  // instead of inheriting what was left of the first.
  EXPECT_EQ(h.app->save_feedback->at, h.steady);
}

// Builds an instrument record of type EQ on NSE. The one symbol fills the broker symbol, the
// AmiBroker symbol and the name, which lets a watchlist row find it by its AmiBroker symbol; the
// token is separate.
InstrumentRecord future(BrokerType broker, std::string token, std::string symbol) {
  InstrumentRecord r;
  r.broker_type = broker;
  r.broker_token = std::move(token);
  r.broker_symbol = symbol;
  r.amibroker_symbol = symbol;
  r.name = symbol;
  r.exchange = "NSE";
  r.instrument_type = "EQ";
  r.lot_size = 1;
  return r;
}

// Adds what a switch works on: a watchlist in the configuration and master cache files in the
// app's data folder, written before the tile is clicked.
class AdapterSwitch : public BrokerSetupTab {
 protected:
  // One row matches the RELIANCE record of write_cache() and one matches nothing, so a mapping
  // gives one resolved and one unresolved. The second row is disabled, yet it counts in the total
  // of two.
  void start_with_watchlist() {
    AppConfig config = default_app_config();
    WatchlistSymbol a;
    a.amibroker_symbol = "RELIANCE";
    a.exchange = "NSE";
    a.enabled = true;
    WatchlistSymbol b = a;
    b.amibroker_symbol = "NOSUCH";
    b.enabled = false;
    config.watchlist = {a, b};
    start(config);
  }
  // Writes RELIANCE first and then numbered fillers. With 3 rows the file holds RELIANCE, SYM1
  // with token 1001 and SYM2 with token 1002. RELIANCE is written even for 0 rows.
  void write_cache(BrokerType broker, std::size_t rows) {
    std::vector<InstrumentRecord> records;
    records.push_back(future(broker, "2885", "RELIANCE"));
    for (std::size_t i = 1; i < rows; ++i) {
      records.push_back(future(broker, std::to_string(1000 + i), "SYM" + std::to_string(i)));
    }
    // A failing ASSERT leaves this helper but not the test that called it, so later failures in
    // the same test may be a result of this one.
    ASSERT_TRUE(save_master_cache(broker, records, *data_folder(h.folders)).ok());
  }
};

TEST_F(AdapterSwitch, UsableCacheMapsTheWatchlistSavesAndLogs) {
  start_with_watchlist();
  write_cache(BrokerType::zerodha, 3);
  h.app->action_feedback = TimedResult{h.steady, true, "old"};
  // Pretends that a download for the old broker is running; the switch has to clear the flag along
  // with the old feedback.
  h.app->scrip_loading = true;
  // The expected rows are computed on a copy before the click, with the same cache and day that
  // the app uses. The test thus checks that the switch applies the mapping, not how the mapping
  // works.
  std::vector<WatchlistSymbol> expected_rows = h.app->config.watchlist;
  const SymbolMapReport report = resolve_watchlist_symbols(
      expected_rows, BrokerType::zerodha, *load_master_cache(BrokerType::zerodha, *data_folder(h.folders)),
      h.today);
  const std::size_t before = h.app->log_lines.size();

  tab.click(TracedKind::Tile, "Zerodha Kite v3");
  EXPECT_EQ(h.app->config.active_broker, BrokerType::zerodha);
  // The panel of the click frame already belongs to the new broker.
  EXPECT_TRUE(tab.drawn(TracedKind::Label, "Zerodha API Credentials"));
  EXPECT_TRUE(tab.drawn(TracedKind::TextBox, "Kite API Key:"));
  EXPECT_FALSE(h.app->action_feedback.has_value());
  EXPECT_FALSE(h.app->scrip_loading);
  EXPECT_EQ(h.app->instruments.size(), 3u);
  EXPECT_EQ(h.app->config.watchlist, expected_rows);
  // The numbers in the line are 1 resolved, 2 in total and 1 unresolved.
  EXPECT_EQ(logged_after(before),
            std::vector<std::string>{stamped(symbol_map_switch_line(
                BrokerType::zerodha, report.resolved, 2, report.unresolved.size()))});
  EXPECT_EQ(report.unresolved.size(), 1u);
  // A switch with a usable cache also writes the new broker to disk, without a click on the save
  // button.
  EXPECT_EQ(h.read_config().active_broker, BrokerType::zerodha);
  frames(1);
  // The active tile carries a filled circle and the others a hollow one.
  EXPECT_TRUE(tab.drawn(TracedKind::Label, "\xE2\x97\x8F Zerodha Kite v3"));
  EXPECT_TRUE(tab.drawn(TracedKind::Label, "\xE2\x97\x8B DhanHQ v2"));

  // The tile of the broker already active runs the same again.
  tab.click(TracedKind::Tile, "Zerodha Kite v3");
  // The starting index is still that of the first click, so two lines mean one for each click.
  EXPECT_EQ(logged_after(before).size(), 2u);
}

TEST_F(AdapterSwitch, SmallUpstoxCacheClearsTheListAndDownloads) {
  start_with_watchlist();
  // 20 rows is the largest Upstox cache still judged too small; 21 would be used.
  write_cache(BrokerType::upstox, 20);
  // Fills the list with an instrument of the old broker, so that finding it empty afterwards
  // proves it was cleared.
  h.app->apply_scrip_master({future(BrokerType::dhan, "1", "X")});
  const std::size_t before = h.app->log_lines.size();
  tab.click(TracedKind::Tile, "Upstox API v3");
  EXPECT_EQ(h.app->config.active_broker, BrokerType::upstox);
  EXPECT_TRUE(h.app->instruments.empty());
  ASSERT_EQ(h.starts->downloads.size(), 1u);
  EXPECT_EQ(h.starts->downloads[0].broker, BrokerType::upstox);
  // Nothing was mapped from a cache, so there is no switch line to log.
  EXPECT_EQ(logged_after(before).size(), 0u);
  // Not saved on this path.
  EXPECT_EQ(h.read_config().active_broker, BrokerType::dhan);
}

TEST_F(AdapterSwitch, NoCacheClearsTheListAndStartsNothing) {
  start_with_watchlist();
  // The list has to hold something first, or its being empty after the click would prove nothing.
  h.app->apply_scrip_master({future(BrokerType::dhan, "1", "X")});
  tab.click(TracedKind::Tile, "FYERS API v3");
  EXPECT_EQ(h.app->config.active_broker, BrokerType::fyers);
  EXPECT_TRUE(h.app->instruments.empty());
  // A missing cache starts no download for this broker, in contrast to the Upstox case above.
  EXPECT_TRUE(h.starts->downloads.empty());
}

}  // namespace
}  // namespace tarvine::test
