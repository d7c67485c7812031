#pragma once

// The scripted HTTPS server of testing/https_server.py, run by Debian's
// Python as a child process with a certificate that openssl makes for
// 127.0.0.1 at the start; see the script for the answers it can give.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/process/launch.h"
#include "testing/temp_dir.h"

namespace sv::testing {

class HttpsServer {
 public:
  enum class Scheme { Https, Http };

  // Starts the server with `routes` (path to answer) and waits until it
  // listens; the test fails when it cannot start.
  explicit HttpsServer(const nlohmann::json& routes = nlohmann::json::object(),
                       Scheme scheme = Scheme::Https);
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;
  ~HttpsServer();

  // Replaces the answers; the next request reads them.
  void set_routes(const nlohmann::json& routes) const;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  // "https://127.0.0.1:{port}{path}".
  [[nodiscard]] std::string url(std::string_view path) const;
  // The server's certificate, the only authority a client of it trusts.
  [[nodiscard]] const std::filesystem::path& certificate() const { return certificate_; }

  // The lines of the request log so far, in order.
  [[nodiscard]] std::vector<nlohmann::json> log() const;

 private:
  void start();

  TempDir dir_;
  Scheme scheme_;
  core::process::LaunchedProcess process_;
  std::uint16_t port_ = 0;
  std::filesystem::path certificate_;
};

}  // namespace sv::testing
