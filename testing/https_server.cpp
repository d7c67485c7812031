#include "testing/https_server.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>

namespace sv::testing {

HttpsServer::HttpsServer(const nlohmann::json& routes, Scheme scheme) : scheme_(scheme) {
  set_routes(routes);
  start();
}

// Separate from the constructor because ASSERT macros return from a void function. A failed one
// leaves only this method, so the object still exists, with port 0.
void HttpsServer::start() {
  const char* source = std::getenv("SV_SOURCE_DIR");
  core::process::LaunchOptions options;
  options.executable = "/usr/bin/python3";
  options.arguments = {std::string(source != nullptr ? source : ".") + "/testing/https_server.py",
                       dir_.path().string()};
  if (scheme_ == Scheme::Http) options.arguments.push_back("--plain");
  options.output = core::process::StandardStream::Pipe;
  options.die_with_parent = true;
  auto launched = core::process::launch_process(options);
  ASSERT_TRUE(launched) << launched.error().full();
  process_ = std::move(*launched);

  // The script prints its one line once it listens.
  std::string line;
  char c = 0;
  while (::read(process_.output.get(), &c, 1) == 1 && c != '\n') line += c;
  const auto ready = nlohmann::json::parse(line, nullptr, false);
  ASSERT_TRUE(ready.is_object() && ready.contains("port")) << "the server did not start: " << line;
  port_ = ready["port"].get<std::uint16_t>();
  if (ready.contains("cert")) certificate_ = ready["cert"].get<std::string>();
}

HttpsServer::~HttpsServer() {
  // kill takes 0 as the caller's own process group and -1 as every process it may signal, so only
  // a real pid may pass.
  if (process_.pid > 0) {
    ::kill(process_.pid, SIGKILL);
    int status = 0;
    ::waitpid(process_.pid, &status, 0);
  }
}

void HttpsServer::set_routes(const nlohmann::json& routes) const {
  // Written aside and renamed, so that a request never reads half a file.
  const auto file = dir_ / "routes.json";
  const auto temporary = dir_ / "routes.json.tmp";
  write_file(temporary, routes.dump());
  std::filesystem::rename(temporary, file);
}

std::string HttpsServer::url(std::string_view path) const {
  return (scheme_ == Scheme::Https ? "https://127.0.0.1:" : "http://127.0.0.1:") +
         std::to_string(port_) + std::string(path);
}

std::vector<nlohmann::json> HttpsServer::log() const {
  std::vector<nlohmann::json> lines;
  std::ifstream in(dir_ / "requests.jsonl");
  for (std::string line; std::getline(in, line);) {
    lines.push_back(nlohmann::json::parse(line, nullptr, false));
  }
  return lines;
}

}  // namespace sv::testing
