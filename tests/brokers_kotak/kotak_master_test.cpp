// Kotak Neo's scrip-master download against the fake HTTP server: the dated
// folder probe, the seven files, skipped files and the error texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/brokers/kotak/kotak_master_download.h"
#include "core/brokers/kotak/kotak_scrip_master.h"
#include "tests/fakes/fake_http_server.h"

namespace tarvine {
namespace {

// Downloads the scrip master through a real client and runtime from a scripted local HTTP server,
// then checks the rows, the exact request paths and the error texts. Each test scripts the server
// first, through publish() or a direct script() call, and then calls download(), which blocks
// until the result is there. The start date is fixed at 2024-03-01, so the folder dates in the
// tests are counted back from it. Fixture text comes from TARVINE_TEST_DATA or tests/data, and a
// file that cannot be opened reads as empty text, which publish() takes to mean "not published".
std::string fixture(std::string_view name) {
  const char* root = std::getenv("TARVINE_TEST_DATA");
  std::ifstream in(std::filesystem::path(root ? root : "tests/data") / "kotak" / name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class KotakMasterDownloadTest : public ::testing::Test {
 protected:
  // A failed ASSERT here ends SetUp, and GoogleTest then skips the test body, so the tests can use
  // the three pointers without checking them.
  void SetUp() override {
    auto server = fakes::FakeHttpServer::start();
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    auto runtime = Runtime::create(1, 2);
    ASSERT_TRUE(runtime) << runtime.error();
    runtime_ = std::move(*runtime);
    HttpClientOptions options;
    options.timeout_secs = 10;
    // The empty agent is what the last check of NewestPublishedFolderServesEveryFile relies on: no
    // request may carry a User-Agent header.
    options.user_agent = "";
    auto client = HttpClient::create(options);
    ASSERT_TRUE(client) << client.error();
    client_ = std::make_unique<HttpClient>(std::move(*client));
  }

  // A max_rows of 0 means no limit. The date is the first folder to be probed, so changing it
  // shifts the expected paths in every test.
  Result<KotakMasterDownload> download(std::size_t max_rows = 0) {
    return run_sync(download_kotak_scrip_master(*runtime_, *client_, server_->base_url() + "/prod",
                                                ist::CivilDate{2024, 3, 1}, max_rows));
  }

  // Serves every fixture file that exists under /prod/{date}/.
  void publish(const std::string& date) {
    for (const auto& file : kotak_segment_files()) {
      const std::string body = fixture(file.file);
      // Skipping an empty body leaves the path unscripted, so the server answers 404 for it. This
      // is how the missing mcx_fo.csv reaches the download as an absent file.
      if (body.empty()) continue;
      server_->script("GET", "/prod/" + date + "/" + std::string(file.file), {200, {}, body, "text/csv"});
    }
  }

  // Members are destroyed in reverse order: the client goes first, then the runtime, and the
  // server outlives both.
  std::unique_ptr<fakes::FakeHttpServer> server_;
  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<HttpClient> client_;
};

TEST_F(KotakMasterDownloadTest, NewestPublishedFolderServesEveryFile) {
  // Today's probe is too short (100 bytes) though it names pSymbol; yesterday's folder is published.
  server_->script("GET", "/prod/2024-03-01/transformed-v1/nse_cm-v1.csv",
                  {200, {}, "pSymbol" + std::string(93, 'x'), "text/csv"});
  publish("2024-02-29");
  auto result = download();
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->complete);  // mcx_fo.csv is missing (404)
  std::vector<std::string> tokens;
  for (const auto& r : result->rows) tokens.push_back(r.broker_token);
  // Rows keep the order of the files and, within a file, the order of its lines. The missing
  // mcx_fo file leaves no gap between the bse_fo and cde_fo tokens.
  EXPECT_EQ(tokens, (std::vector<std::string>{"nse_cm:11536", "nse_cm:26000", "nse_cm:99999", "nse_cm:2885",
                                              "bse_cm:500325", "bse_cm:1", "nse_fo:35001", "nse_fo:35002",
                                              "nse_fo:35003", "bse_fo:845123", "cde_fo:1234", "nse_com:777"}));
  for (const auto& r : result->rows) EXPECT_EQ(r.broker_type, BrokerType::kotak);

  std::vector<std::string> paths;
  for (const auto& r : server_->requests()) paths.push_back(r.path);
  // Eight requests: two probes and six more files. The nse_cm file that answers the probe is also
  // the first of the seven files, so it is fetched once and its body is reused.
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "/prod/2024-03-01/transformed-v1/nse_cm-v1.csv",
                       "/prod/2024-02-29/transformed-v1/nse_cm-v1.csv",
                       "/prod/2024-02-29/transformed-v1/bse_cm-v1.csv",
                       "/prod/2024-02-29/transformed/nse_fo.csv",
                       "/prod/2024-02-29/transformed/bse_fo.csv",
                       "/prod/2024-02-29/transformed/mcx_fo.csv",
                       "/prod/2024-02-29/transformed/cde_fo.csv",
                       "/prod/2024-02-29/transformed/nse_com.csv",
                   }));
  for (const auto& r : server_->requests()) EXPECT_FALSE(r.header("User-Agent"));
}

TEST_F(KotakMasterDownloadTest, RowLimitStopsTheDownload) {
  publish("2024-03-01");
  // The limit counts rows over all files: nse_cm gives 4 and bse_cm gives the fifth, so the
  // download stops after two requests, before bse_cm's second row.
  auto result = download(5);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->rows.size(), 5u);
  EXPECT_FALSE(result->complete);
  EXPECT_EQ(server_->requests().size(), 2u);
}

TEST_F(KotakMasterDownloadTest, NoFolderInEightDays) {
  auto result = download();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kKotakMasterNotFound);
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 8u);
  // Counting back from 2024-03-01 with that day included, the eighth folder is 2024-02-23, because
  // February 2024 has 29 days.
  EXPECT_EQ(requests.back().path, "/prod/2024-02-23/transformed-v1/nse_cm-v1.csv");
}

TEST_F(KotakMasterDownloadTest, NoRowsAtAll) {
  // The padding lifts the body to 140 bytes, so the probe accepts the folder. The blank line has
  // no pSymbol and gives no row, hence the "empty" error and not "not found".
  const std::string header_only = "pSymbol,pTrdSymbol\n" + std::string(120, ' ') + "\n";
  server_->script("GET", "/prod/2024-03-01/transformed-v1/nse_cm-v1.csv", {200, {}, header_only, "text/csv"});
  auto result = download();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kKotakMasterEmpty);
}

}  // namespace
}  // namespace tarvine
