#pragma once
// Where the mStock adapter sends its requests. The production Type B base by
// default; tests point it at fakes on 127.0.0.1.

#include <optional>
#include <string>

namespace tarvine {

struct MstockEndpoints {
  std::string api_base = "https://api.mstock.trade/openapi/typeb";  // + "/instruments/quote", ...
  std::optional<std::string> extra_ca_file;  // PEM trusted besides the system roots
};

}  // namespace tarvine
