// The two symbol-master files against the fake HTTP server on 127.0.0.1.
#include "core/brokers/fyers/symbol_master_download.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/net/http_client.h"
#include "tests/fakes/fake_http_server.h"

namespace tarvine {
namespace {

// Each path serves twice: it scripts the fake server, and it is compared with the path the server
// recorded. The host part comes from base_url(), so these stay bare paths.
constexpr const char* kCm = "/sym_details/NSE_CM_sym_master.json";
constexpr const char* kFo = "/sym_details/NSE_FO_sym_master.json";

// Reads a whole file into a string. The fallback directory is relative, so without the variable
// the result depends on the working directory. A file that can't be opened gives an empty string
// here, and the failure only shows later, in the row checks.
std::string fixture(const std::string& name) {
  const char* dir = std::getenv("TARVINE_TEST_DATA");
  std::ifstream in(std::string(dir ? dir : "tests/data") + "/fyers/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One future and one option. The future has no optType, so its FUT type must come from the key,
// while the option's CE gives OPT.
const std::string kFoBody =
    R"({"NSE:NIFTY24DECFUT":{"symbolDesc":"NIFTY 24 Dec Fut","lotSize":25,"expiryDate":"1735205400"},
        "NSE:NIFTY24DEC24000CE":{"optType":"CE","strikePrice":24000,"lotSize":25}})";

// Every test gets its own server and client, so scripted replies and recorded requests can't leak
// from one test to the next.
class FyersMasterOverHttp : public ::testing::Test {
 protected:
  // A fatal assertion here also keeps the test body from running, so the tests may dereference
  // server_ and client_ without checking them.
  void SetUp() override {
    auto server = fakes::FakeHttpServer::start();
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    auto client = HttpClient::create({});
    ASSERT_TRUE(client) << client.error();
    client_.emplace(std::move(*client));
  }
  // A max_rows of 0 means no limit.
  Result<FyersMasterRows> download(std::size_t max_rows = 0) {
    return download_fyers_symbol_master_with(*client_, server_->base_url(), max_rows);
  }

  // Declared before the client so that it is destroyed after it.
  std::unique_ptr<fakes::FakeHttpServer> server_;
  std::optional<HttpClient> client_;
};

TEST_F(FyersMasterOverHttp, BothFilesInOrderNormalised) {
  server_->script("GET", kCm, {200, {}, fixture("NSE_CM_sym_master.json"), "application/json"});
  server_->script("GET", kFo, {200, {}, kFoBody, "application/json"});
  auto got = download();
  ASSERT_TRUE(got) << got.error();
  EXPECT_TRUE(got->complete);
  // Three rows from the first file and two from the second, so index 3 is where the second file's
  // rows begin.
  ASSERT_EQ(got->rows.size(), 5u);
  EXPECT_EQ(got->rows[0].broker_token, "NSE:SBIN-EQ");
  EXPECT_EQ(got->rows[0].exchange, "NSE");
  EXPECT_EQ(got->rows[0].name, "STATE BANK OF INDIA");
  EXPECT_FALSE(got->rows[0].strike);
  EXPECT_EQ(got->rows[1].instrument_type, "INDEX");
  EXPECT_EQ(got->rows[3].broker_token, "NSE:NIFTY24DECFUT");
  EXPECT_EQ(got->rows[3].instrument_type, "FUT");
  EXPECT_EQ(got->rows[4].instrument_type, "OPT");
  EXPECT_EQ(got->rows[4].strike, 24000.0);
  for (const auto& row : got->rows) EXPECT_EQ(row.broker_type, BrokerType::fyers);

  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, kCm);
  EXPECT_EQ(requests[1].path, kFo);
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.header("User-Agent"), "Tarvine-AmiBroker-Feeder/1.0");
    EXPECT_FALSE(r.header("Authorization"));
  }
}

// A failed file adds no rows, and its error text is dropped as long as the other file gave some.
// The cleared complete flag is then the only sign of the failure.
TEST_F(FyersMasterOverHttp, OneFileFailingLeavesTheOthersRows) {
  server_->script("GET", kCm, {503, {}, "busy"});
  server_->script("GET", kFo, {200, {}, kFoBody, "application/json"});
  auto got = download();
  ASSERT_TRUE(got) << got.error();
  EXPECT_FALSE(got->complete);  // half a master: not to be cached as the whole
  ASSERT_EQ(got->rows.size(), 2u);
  EXPECT_EQ(got->rows[0].broker_token, "NSE:NIFTY24DECFUT");
}

// Each file's failure replaces the one before, so with both failing the caller sees the second
// file's text: 503 then 404 reports the 404. Two empty objects parse without failure, and only
// then does the text about 0 instruments appear.
TEST_F(FyersMasterOverHttp, LastFailureWinsWhenNoRows) {
  struct Case {
    fakes::ScriptedReply cm, fo;
    const char* error;
  };
  const Case cases[] = {
      {{503, {}, "busy"}, {404, {}, "gone"}, "FYERS NFO HTTP 404 Not Found"},
      {{200, {}, "[1]"}, {599, {}, ""}, "FYERS NFO HTTP 599 <unknown status code>"},
      {{404, {}, ""}, {200, {}, "not json"}, nullptr},  // checked by prefix below
      {{200, {}, "{}"}, {200, {}, "{}"}, "FYERS Scrip Master returned 0 instruments"},
  };
  for (const auto& c : cases) {
    auto fresh = fakes::FakeHttpServer::start();  // one script per case
    ASSERT_TRUE(fresh) << fresh.error();
    // The client is kept while the server changes; download() asks for base_url() on each call and
    // so reaches the new one.
    server_ = std::move(*fresh);
    server_->script("GET", kCm, c.cm);
    server_->script("GET", kFo, c.fo);
    auto got = download();
    ASSERT_FALSE(got);
    if (c.error) {
      EXPECT_EQ(got.error(), c.error);
    } else {
      // Only the start is compared, because the rest is the JSON parser's own wording. Searching
      // backwards from position 0 matches a prefix and nothing else.
      EXPECT_EQ(got.error().rfind("FYERS NFO JSON parse failed: ", 0), 0u) << got.error();
    }
  }
}

// The first file holds three rows, so a limit of 2 is used up before the second file is needed.
// The single recorded request shows that it wasn't fetched at all, and the result counts as
// incomplete.
TEST_F(FyersMasterOverHttp, ARowLimitSkipsTheSecondFile) {
  server_->script("GET", kCm, {200, {}, fixture("NSE_CM_sym_master.json"), "application/json"});
  server_->script("GET", kFo, {200, {}, kFoBody, "application/json"});
  auto got = download(2);
  ASSERT_TRUE(got) << got.error();
  EXPECT_FALSE(got->complete);
  EXPECT_EQ(got->rows.size(), 2u);
  EXPECT_EQ(server_->requests().size(), 1u);
}

TEST_F(FyersMasterOverHttp, ARefusedConnectionNamesTheFile) {
  // Taken before stop(), while the server is still running.
  const std::string base = server_->base_url();
  server_->stop();
  auto got = download_fyers_symbol_master_with(*client_, base, 0);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().rfind("FYERS NFO request failed: ", 0), 0u) << got.error();
}

}  // namespace
}  // namespace tarvine
