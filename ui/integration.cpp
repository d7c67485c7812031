/*
 * Holds the one Integration the program uses, behind an atomic pointer. Until one is installed, a
 * fallback answers: it returns each key as its own text and refuses inline SVG.
 */
#include "ui/integration.h"

#include <atomic>

namespace sv::ui {

namespace {

class FallbackIntegration final : public Integration {
 public:
  QString text(std::string_view key) const override {
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
  }
  bool inline_svg_allowed(QByteArrayView) const override { return false; }
  std::chrono::steady_clock::time_point now() const override {
    return std::chrono::steady_clock::now();
  }
};

const FallbackIntegration kFallback;
std::atomic<const Integration*> installed{nullptr};

}  // namespace

// The object is not owned and must outlive its use; null restores the fallback.
void install_integration(const Integration* integration) { installed.store(integration); }

const Integration& integration() {
  const Integration* current = installed.load();
  return current != nullptr ? *current : kFallback;
}

}  // namespace sv::ui
