#pragma once

// An integration for the widget library's tests: texts from a table (a key
// without one shows itself), inline SVG admitted unless it names an image or
// a link, and a clock that moves only when told. Installed while it lives.

#include <chrono>
#include <map>
#include <string>

#include "ui/integration.h"

namespace sv::ui {

class TestIntegration final : public Integration {
 public:
  TestIntegration() { install_integration(this); }
  ~TestIntegration() override { install_integration(nullptr); }
  TestIntegration(const TestIntegration&) = delete;
  TestIntegration& operator=(const TestIntegration&) = delete;

  QString text(std::string_view key) const override {
    const auto it = texts.find(std::string(key));
    return it != texts.end() ? it->second : QString::fromUtf8(key.data(), qsizetype(key.size()));
  }
  bool inline_svg_allowed(QByteArrayView svg) const override {
    const QByteArray document(svg.data(), svg.size());
    return !document.contains("<image") && !document.contains("href");
  }
  std::chrono::steady_clock::time_point now() const override { return clock; }

  void advance(std::chrono::milliseconds by) { clock += by; }

  std::map<std::string, QString> texts;
  std::chrono::steady_clock::time_point clock{};
};

}  // namespace sv::ui
