#pragma once
// What the dispatcher tests share: a runtime, a temporary data folder, a
// fixed clock and a few DhanHQ master rows.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/brokers/mod/dispatch_settings.h"
#include "core/net/endpoints.h"
#include "core/runtime/runtime.h"
#include "tests/fakes/temp_folder.h"

namespace tarvine::testing {

namespace fs = std::filesystem;

// 2024-01-15 09:15:00 India time (03:45 UTC).
inline constexpr std::int64_t k0915 = 1705290300;

inline const char* kDhanMasterCsv =
    "SEM_EXM_EXCH_ID,SEM_SEGMENT,SEM_SMST_SECURITY_ID,SEM_TRADING_SYMBOL,SEM_LOT_UNITS,"
    "SEM_CUSTOM_SYMBOL,SEM_EXPIRY_DATE,SEM_STRIKE_PRICE,SEM_OPTION_TYPE,SEM_TICK_SIZE,SM_SYMBOL_NAME\r\n"
    "NSE,I,13,NIFTY,1.0,Nifty 50,,-0.01,XX,0.0,NIFTY 50\r\n"
    "NSE,E,2885,RELIANCE,1.0,Reliance,,-0.01,XX,0.05,RELIANCE INDUSTRIES\r\n"
    "NSE,D,35001,NIFTY30JANFUT,75.0,NIFTY JAN FUT,2030-01-31 14:30:00,-0.01,XX,0.05,NIFTY\r\n"
    "NSE,C,99,IGNORED,1.0,,,,,,\r\n";


class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto rt = Runtime::create(2, 2);
    ASSERT_TRUE(rt) << rt.error();
    runtime_ = std::move(rt).value();
    ASSERT_FALSE(folder_.path().empty());
    // No test may reach a real broker: every host is a closed loopback port
    // until a test points one at its fake.
    for (const auto& field : endpoint_fields()) settings_.endpoints.*field.member = "http://127.0.0.1:9";
    settings_.data_folder = folder_.path();
    settings_.clock = [this] { return now_; };
  }
  void TearDown() override { runtime_->stop(); }

  std::unique_ptr<Runtime> runtime_;
  TempFolder folder_;
  DispatchSettings settings_;
  std::int64_t now_ = k0915;
};

}  // namespace tarvine::testing
