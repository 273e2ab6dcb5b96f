/*
 * Runs the Upstox master download against a local scripted HTTP server and checks the rows, the
 * request sent or the exact error text. The fixture owns the runtime, a temporary directory and
 * the source settings, which the tests adjust before they call download(). serve() must run first
 * where a reply is needed, since it starts the server and points the source at it.
 * write_fallback() supplies the local copy that a failed download can use instead.
 */
#include "core/brokers/upstox/scrip_master_download.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/symbols/normalize.h"
#include "tests/brokers_upstox/gzip.h"
#include "tests/fakes/fake_http_server.h"

namespace tarvine {
namespace {

const ist::CivilDate kCutoff{2026, 12, 18};
const std::string kMaster = R"([{"instrument_key":"NSE_EQ|A","trading_symbol":"AAA"}])";

class UpstoxMasterDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    auto runtime = Runtime::create(1, 2);
    ASSERT_TRUE(runtime) << runtime.error();
    runtime_ = std::move(*runtime);
    dir_ = std::filesystem::temp_directory_path() /
           ("upstox_master_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    // The tests do not create missing.json, so reaching second.json means getting past a copy that
    // is absent.
    source_.fallback_files = {dir_ / "missing.json", dir_ / "second.json"};
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A fresh server per reply: scripted replies of one route queue up otherwise.
  void serve(int status, std::string body) {
    server_.reset();
    auto server = fakes::FakeHttpServer::start();
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    // The source must be pointed at the new server each time, because the one it named before was
    // destroyed above.
    source_.assets_host = server_->base_url();
    fakes::ScriptedReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.content_type = "application/gzip";
    server_->script("GET", std::string(kUpstoxMasterPath), reply);
  }
  void write_fallback(const std::string& text) {
    // The stream is a temporary, so it is flushed and closed when the statement ends and a
    // following download() reads the whole text.
    std::ofstream(dir_ / "second.json", std::ios::binary) << text;
  }
  Result<std::vector<InstrumentRecord>> download() {
    return run_sync(download_upstox_scrip_master(*runtime_, source_, 0, kCutoff));
  }

  std::unique_ptr<fakes::FakeHttpServer> server_;
  std::unique_ptr<Runtime> runtime_;
  std::filesystem::path dir_;
  UpstoxMasterSource source_;
};

TEST_F(UpstoxMasterDownload, GzipBodyGivesRowsAndTheRequestIsExact) {
  serve(200, test::gzip(kMaster));
  // A usable copy is present, so a download that wrongly preferred it would end in the FALLBACK
  // row and not in AAA.
  write_fallback(R"([{"instrument_key":"NSE_EQ|FALLBACK"}])");
  const auto rows = download();
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 6u);  // five fixed indices, then the equity
  EXPECT_EQ(rows->back().broker_symbol, "AAA");
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/market-quote/instruments/exchange/complete.json.gz");
  EXPECT_EQ(requests[0].header("User-Agent"), "Tarvine-AmiBroker-Feeder/1.0");
}

TEST_F(UpstoxMasterDownload, FailuresFallBackToLocalCopiesElseReportTheLastError) {
  struct Case {
    std::string label;
    int status;
    std::string body;
    std::string fallback;  // empty: no second file
    std::string error;     // empty: rows expected from the fallback
  } cases[] = {
      {"HTTP error, no copies", 404, "", "", "Upstox Scrip Master HTTP error: 404 Not Found"},
      {"parse error, no copies", 200, test::gzip(R"([{"name":"a","name":"b"}])"), "",
       "Upstox Scrip Master parse error: duplicate field `name`"},
      {"nothing active, no copies", 200, R"([{"instrument_key":"A","expiry":"2001-01-01"}])", "",
       "Upstox Scrip Master parse error: Upstox Scrip Master contained 0 active instruments"},
      {"HTTP error, a copy", 503, "", R"([{"instrument_key":"NSE_EQ|FALLBACK"}])", ""},
      {"parse error, a copy", 200, "garbage", R"([{"instrument_key":"NSE_EQ|FALLBACK"}])", ""},
      {"a broken copy is passed over silently", 500, "", R"([{"instrument_key":5}])",
       "Upstox Scrip Master HTTP error: 500 Internal Server Error"},
  };
  for (const auto& c : cases) {
    serve(c.status, c.body);
    // The cases share one directory, so the copy of the case before has to go. Removing a file
    // that does not exist is no error.
    std::filesystem::remove(dir_ / "second.json");
    if (!c.fallback.empty()) write_fallback(c.fallback);
    const auto rows = download();
    if (c.error.empty()) {
      ASSERT_TRUE(rows) << c.label << ": " << rows.error();
      // The fixed indices come first, so the row taken from the copy is the last one.
      EXPECT_EQ(rows->back().broker_token, "NSE_EQ|FALLBACK") << c.label;
    } else {
      ASSERT_FALSE(rows) << c.label;
      // The whole text is compared: in the last case the error is still the HTTP 500, with nothing
      // about the broken copy.
      EXPECT_EQ(rows.error(), c.error) << c.label;
    }
  }
}

TEST_F(UpstoxMasterDownload, UnreachableHost) {
  source_.assets_host = "http://127.0.0.1:1";
  const auto none = download();
  ASSERT_FALSE(none);
  // rfind with position 0 tests for a prefix; the text after it depends on the network layer.
  EXPECT_EQ(none.error().rfind("Upstox Scrip Master download failed: ", 0), 0u) << none.error();

  write_fallback(kMaster);
  const auto rows = download();
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(rows->size(), 6u);
}

}  // namespace
}  // namespace tarvine

namespace tarvine {
namespace {

TEST_F(UpstoxMasterDownload, RowsCanBeNormalisedInTheJob) {
  serve(200, test::gzip(R"([{"instrument_key":"NSE_FO|1","trading_symbol":"NIFTY26DECFUT","name":"NIFTY",
      "segment":"NSE_FO","instrument_type":"FUT","expiry":"2026-12-31"}])"));
  auto raw = download();
  ASSERT_TRUE(raw) << raw.error();
  // No new reply is scripted and no copy exists, so both downloads read the same body and only
  // this flag differs.
  source_.normalize_rows = true;
  const auto normalised = download();
  ASSERT_TRUE(normalised) << normalised.error();
  for (auto& row : *raw) normalize_instrument_record(row);
  EXPECT_EQ(*normalised, *raw);
}

}  // namespace
}  // namespace tarvine
