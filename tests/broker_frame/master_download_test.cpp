/*
 * Downloads scrip masters through the dispatcher and checks the rows, the cache file and the error
 * texts. download() goes to the network each time, while load_or_download() first tries the cache
 * in the temporary data folder. Whether that cache is used depends on its size and on its file
 * time compared with now_, so tests set now_ before they load. Request counts on the loopback
 * server show which of the two paths was taken.
 */
#include "core/brokers/mod/master_download.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "core/symbols/master_cache.h"
#include "tests/broker_frame/frame_fixture.h"
#include "tests/fakes/fake_http_server.h"

namespace tarvine::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kCsvPath = "/api-data/api-scrip-master.csv";

class MasterDownload : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    auto server = fakes::FakeHttpServer::start();
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    settings_.endpoints.dhan_scrip_master_host = server_->base_url();
    credentials_.broker_type = BrokerType::dhan;
  }

  // A max_rows of 0 means no limit; another value cuts the list short and keeps it out of the
  // cache.
  Result<std::vector<InstrumentRecord>> download(std::size_t max_rows = 0) {
    return run_sync(download_scrip_master(*runtime_, settings_, credentials_, max_rows));
  }
  Result<std::vector<InstrumentRecord>> load_or_download() {
    return run_sync(load_or_download_instruments(*runtime_, settings_, credentials_));
  }
  // The cache path the DhanHQ tests expect, spelled out here so that a change of folder or file
  // name shows up as a failure.
  fs::path cache_file() const { return folder_.path() / "masters" / "dhan.json"; }
  // Reads the raw bytes, so a comparison before and after a failed download also notices a rewrite
  // with different formatting. A missing file gives an empty string.
  std::string cache_text() const {
    std::ifstream in(cache_file(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Saves plain rows numbered from 1 in the token and from 0 in the symbol. The file gets the real
  // time of writing, whatever now_ says.
  void put_cache(BrokerType broker, std::size_t rows) {
    std::vector<InstrumentRecord> list(rows);
    for (std::size_t i = 0; i < rows; ++i) {
      list[i].broker_type = broker;
      list[i].broker_token = "NSE_EQ:" + std::to_string(i + 1);
      list[i].broker_symbol = list[i].amibroker_symbol = "SYM" + std::to_string(i);
      list[i].exchange = "NSE";
      list[i].instrument_type = "EQ";
      list[i].lot_size = 1;
      list[i].tick_size = 0.05;
    }
    ASSERT_TRUE(save_master_cache(broker, list, folder_.path()));
  }

  std::unique_ptr<fakes::FakeHttpServer> server_;
  BrokerCredentials credentials_;
};

TEST_F(MasterDownload, DhanRowsAreNormalisedCachedAndReusedTheSameIndiaDate) {
  now_ = ist::now_unix_secs();  // the cache file's time is the real clock's
  server_->script("GET", kCsvPath, {200, {}, kDhanMasterCsv, "text/csv"});
  const auto rows = download();
  ASSERT_TRUE(rows) << rows.error();
  // Three of the four data rows remain; the row with segment C is left out.
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].broker_token, "IDX_I:13");
  EXPECT_EQ((*rows)[0].amibroker_symbol, "NIFTY");
  EXPECT_EQ((*rows)[0].exchange, "NSE_INDEX");
  EXPECT_EQ((*rows)[0].instrument_type, "INDEX");
  EXPECT_EQ((*rows)[1].broker_token, "NSE_EQ:2885");
  EXPECT_EQ((*rows)[1].amibroker_symbol, "RELIANCE");
  EXPECT_EQ((*rows)[2].instrument_type, "FUT");
  // The expiry loses its time of day: "2030-01-31 14:30:00" becomes the date alone.
  EXPECT_EQ((*rows)[2].expiry, "2030-01-31");
  EXPECT_EQ((*rows)[2].lot_size, 75u);

  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("User-Agent"), "Tarvine-AmiBroker-Feeder/1.0");

  // The compact cache file, read back as the same rows.
  const std::string text = cache_text();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.front(), '[');
  // The whole list is a single line of JSON without a line break, even at the end.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(load_master_cache(BrokerType::dhan, folder_.path()), *rows);

  // Later the same India date: the cache, without a request.
  const auto again = load_or_download();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *rows);
  // Still the one request from the first download, so the second list came from the file.
  EXPECT_EQ(server_->requests().size(), 1u);
}

TEST_F(MasterDownload, AStaleCacheIsDownloadedAgain) {
  put_cache(BrokerType::dhan, 1);
  server_->script("GET", kCsvPath, {200, {}, kDhanMasterCsv, "text/csv"});
  // Moving the clock one day ahead ages the file without touching its time on disk.
  now_ = ist::now_unix_secs() + 86'400;  // the file was written "yesterday"
  const auto rows = load_or_download();
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(rows->size(), 3u);
  EXPECT_EQ(server_->requests().size(), 1u);
}

// A single row is enough for DhanHQ. Upstox needs at least 21, so 20 rows lead to a download and
// 21 do not.
TEST_F(MasterDownload, AFreshCacheOfOneRowIsUsedButAnUpstoxCacheNeedsMoreThanTwenty) {
  now_ = ist::now_unix_secs();
  put_cache(BrokerType::dhan, 1);
  const auto dhan = load_or_download();
  ASSERT_TRUE(dhan) << dhan.error();
  EXPECT_EQ(dhan->size(), 1u);
  EXPECT_TRUE(server_->requests().empty());

  credentials_.broker_type = BrokerType::upstox;
  put_cache(BrokerType::upstox, 20);
  settings_.endpoints.upstox_assets_host = server_->base_url();
  const auto small = load_or_download();  // downloads again (the fake has no Upstox file)
  ASSERT_FALSE(small);
  // The rejected 20 rows are not handed back when the download fails; the caller gets the error.
  EXPECT_EQ(small.error(), "Upstox Scrip Master HTTP error: 404 Not Found");
  EXPECT_EQ(server_->requests().size(), 1u);
  put_cache(BrokerType::upstox, 21);
  const auto full = load_or_download();
  ASSERT_TRUE(full) << full.error();
  // The fake would answer another Upstox request with 404, so these 21 rows can only come from the
  // cache.
  EXPECT_EQ(full->size(), 21u);
}

TEST_F(MasterDownload, FailuresGiveTheirTextsAndLeaveTheCacheAlone) {
  put_cache(BrokerType::dhan, 2);
  // Kept as bytes and compared at the end, after two failures and one limited download.
  const std::string good = cache_text();

  // Served in this order, one a request.
  server_->script("GET", kCsvPath, {404, {}, "gone", "text/plain"});
  // A header without data rows is a successful reply, yet an empty master counts as a failure;
  // otherwise it could replace a good cache.
  server_->script("GET", kCsvPath, {200, {}, "SEM_SMST_SECURITY_ID,SEM_EXM_EXCH_ID\r\n", "text/csv"});
  server_->script("GET", kCsvPath, {200, {}, kDhanMasterCsv, "text/csv"});
  auto rows = download();
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error(), "Dhan Scrip Master HTTP error: 404 Not Found");

  rows = download();
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error(), "Dhan Scrip Master returned 0 instruments");

  // A download cut short by the row limit is returned, never cached.
  rows = download(2);
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(rows->size(), 2u);
  EXPECT_EQ(cache_text(), good);
}

TEST_F(MasterDownload, ATimeOutPassesTheClientsTextOn) {
  put_cache(BrokerType::dhan, 2);
  const std::string good = cache_text();
  settings_.master_timeout_secs = 1;
  fakes::ScriptedReply slow{200, {}, kDhanMasterCsv, "text/csv"};
  // The reply comes well after the one-second limit, so the client gives up first.
  slow.delay = 2500ms;
  server_->script("GET", kCsvPath, slow);
  const auto rows = download();
  ASSERT_FALSE(rows);
  // The client's text goes on with the measured time, which varies from run to run, so the test
  // compares the beginning.
  EXPECT_EQ(rows.error().rfind("Timeout was reached: Operation timed out after ", 0), 0u) << rows.error();
  // The text must not show the host that was contacted.
  EXPECT_EQ(rows.error().find("127.0.0.1"), std::string::npos);
  EXPECT_EQ(cache_text(), good);
}

TEST_F(MasterDownload, EachBrokersBranchFetchesItsOwnSource) {
  settings_.endpoints.mstock_api_base = server_->base_url() + "/openapi/typeb";
  // Both bases carry a path prefix, which shows that each branch appends to its base and does not
  // replace the path.
  settings_.endpoints.kotak_scrip_master_base = server_->base_url() + "/wso2-scripmaster/v1/prod";
  server_->script("GET", "/openapi/typeb/instruments/OpenAPIScripMaster",
                  {401, {}, R"({"message":"bad token"})", "application/json"});
  credentials_.broker_type = BrokerType::mstock;
  // The spaces must be gone from the header, which is checked below as "Bearer jwt".
  credentials_.access_token = " jwt ";
  auto rows = download();
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error(), "mStock Scrip Master HTTP 401 Unauthorized: bad token");
  ASSERT_EQ(server_->requests().size(), 1u);
  EXPECT_EQ(server_->requests()[0].header("Authorization"), "Bearer jwt");

  // Kotak Neo probes today's folder and the seven before it, newest first.
  server_->clear_requests();
  credentials_.broker_type = BrokerType::kotak;
  // No Kotak Neo path is scripted, so each probe gets a 404 and the search runs through all its
  // dates.
  rows = download();
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error(), "Could not locate Kotak CDN scrip master for last 8 days");
  const auto probes = server_->requests();
  // Today and the seven days before it make eight requests, from 2024-01-15 back to 2024-01-08.
  // The mStock request was cleared first and is not counted.
  ASSERT_EQ(probes.size(), 8u);
  EXPECT_EQ(probes.front().path, "/wso2-scripmaster/v1/prod/2024-01-15/transformed-v1/nse_cm-v1.csv");
  EXPECT_EQ(probes.back().path, "/wso2-scripmaster/v1/prod/2024-01-08/transformed-v1/nse_cm-v1.csv");
  // A failed search must not leave an empty cache file behind.
  EXPECT_FALSE(fs::exists(folder_.path() / "masters" / "kotak.json"));
}

}  // namespace
}  // namespace tarvine::testing
