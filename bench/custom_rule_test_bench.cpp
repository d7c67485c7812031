// The live test of the text matching rule editor, on the offscreen
// platform: one refresh (compile the pattern, walk every match of the test
// text, keep the previews, show the result) per built-in template on 64 KiB
// and 1 MiB of text. It runs on every keystroke, so 64 KiB should stay
// under 16 ms. Build in Release.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QString>

#include "app/preferences/view/capture/custom_rules.h"
#include "ui/text_area.h"
#include "ui/theme.h"

namespace sv::app::preferences::view {
namespace {

void ensure_application() {
  static int argc = 1;
  static char name[] = "custom_rule_test_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto* created = new QApplication(argc, argv);
    ui::install_theme(false);
    return created;
  }();
  (void)app;
}

// Text of `bytes` bytes in which every template finds matches.
QString sample_text(std::size_t bytes) {
  const QString line = QStringLiteral(
      "order SF1234567890 shipped from 10.0.0.255 to aa:bb:cc:dd:ee:ff, ticket ABC-1234, "
      "holder 11010519491231002X; nothing else to see here.\n");
  QString text;
  text.reserve(static_cast<qsizetype>(bytes));
  while (static_cast<std::size_t>(text.size()) + static_cast<std::size_t>(line.size()) <= bytes) {
    text += line;
  }
  return text;
}

void BM_RuleEditorRefresh(benchmark::State& state) {
  ensure_application();
  const auto index = static_cast<std::size_t>(state.range(0));
  const auto bytes = static_cast<std::size_t>(state.range(1));
  custom_rules::RuleEditor editor(new_custom_rule({}, index));
  editor.test_input()->setPlainText(sample_text(bytes));
  for (auto _ : state) {
    editor.rule_editor_refresh();
    benchmark::DoNotOptimize(editor.match_count());
  }
  state.SetLabel(std::string(kCustomRuleTemplates[index].name) + ", " +
                 std::to_string(editor.match_count()) + " matches");
}

BENCHMARK(BM_RuleEditorRefresh)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {64 << 10, 1 << 20}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sv::app::preferences::view
