#pragma once
// A certificate authority made at test time, with a server certificate for
// 127.0.0.1 and localhost. Files live in a fresh temporary folder that is
// removed with the object.

#include "core/base/result.h"

#include <filesystem>
#include <memory>
#include <string>

namespace tarvine::fakes {

class TestCa {
 public:
  // `name` goes into the subjects, so two CAs are told apart in errors.
  static Result<std::unique_ptr<TestCa>> create(const std::string& name = "Tarvine Test CA");
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  const std::filesystem::path& ca_cert_file() const { return ca_cert_; }        // PEM
  const std::filesystem::path& server_cert_file() const { return server_cert_; }  // PEM
  const std::filesystem::path& server_key_file() const { return server_key_; }    // PEM
  const std::string& ca_cert_pem() const { return ca_pem_; }
  const std::string& server_cert_pem() const { return server_cert_pem_; }
  const std::string& server_key_pem() const { return server_key_pem_; }

 private:
  TestCa() = default;

  std::filesystem::path dir_;
  std::filesystem::path ca_cert_;
  std::filesystem::path server_cert_;
  std::filesystem::path server_key_;
  std::string ca_pem_;
  std::string server_cert_pem_;
  std::string server_key_pem_;
};

}  // namespace tarvine::fakes
