/*
 * Downloads the instrument list from a local fake HTTP server, which answers with scripted replies
 * and records the requests it got. One test calls the blocking form with a client of its own; the
 * other runs the coroutine on a Runtime, with the server's address passed in through
 * DhanEndpoints.
 */
#include "core/brokers/dhan/scrip_master_download.h"

#include <gtest/gtest.h>

#include "core/net/http_client.h"
#include "tests/fakes/fake_http_server.h"

namespace tarvine {
namespace {

constexpr const char* kPath = "/api-data/api-scrip-master.csv";

// The two replies for the same path are used up in the order scripted, so the first download gets
// the list and the second gets the 404.
TEST(DhanScripMasterDownload, FetchesParsesAndReportsHttpErrors) {
  auto server = fakes::FakeHttpServer::start();
  ASSERT_TRUE(server) << server.error();
  auto client = HttpClient::create({});
  ASSERT_TRUE(client) << client.error();

  (*server)->script("GET", kPath,
                    {200, {}, "SEM_EXM_EXCH_ID,SEM_SEGMENT,SEM_SMST_SECURITY_ID,SEM_TRADING_SYMBOL\n"
                              "NSE,E,1333,HDFCBANK\nNSE,E,11536,TCS\nNSE,E,2885,RELIANCE\n", "text/csv"});
  (*server)->script("GET", kPath, {404, {}, "gone", "text/plain"});

  // Three rows are served and the limit is 2, so the limit must reach the parser.
  auto rows = download_dhan_scrip_master_with(*client, (*server)->base_url(), 2);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ(rows->at(1).broker_token, "NSE_EQ:11536");
  const auto requests = (*server)->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("User-Agent"), "Tarvine-AmiBroker-Feeder/1.0");

  rows = download_dhan_scrip_master_with(*client, (*server)->base_url(), 0);
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error(), "Dhan Scrip Master HTTP error: 404 Not Found");
}

TEST(DhanScripMasterDownload, CoroutineUsesItsOwnClient) {
  auto server = fakes::FakeHttpServer::start();
  ASSERT_TRUE(server) << server.error();
  (*server)->script("GET", kPath, {200, {}, "SEM_SMST_SECURITY_ID\n1\n", "text/csv"});
  auto runtime = Runtime::create(1, 1);
  ASSERT_TRUE(runtime) << runtime.error();
  DhanEndpoints endpoints;
  endpoints.scrip_master_base = (*server)->base_url();
  // The served CSV lacks the exchange and symbol columns, so this parser error proves the reply
  // body was fetched and parsed.
  const auto rows = run_sync(download_dhan_scrip_master(**runtime, endpoints, 0));
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error(), "Dhan Scrip Master returned 0 instruments");
  EXPECT_EQ((*server)->requests().at(0).header("User-Agent"), "Tarvine-AmiBroker-Feeder/1.0");
  (*runtime)->stop();
}

}  // namespace
}  // namespace tarvine
