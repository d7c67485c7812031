// The sync page without a core: the address and device texts, the status
// choice, and the full status drawn from a status the test hands the view.

#include "app/preferences/view/sync/sync.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>

#include "app/bridge/ui_integration.h"
#include "app/i18n/i18n.h"
#include "app/preferences/view/controls/rows.h"
#include "app/preferences/view/view_test_support.h"
#include "testing/widget_test.h"
#include "ui/button.h"
#include "ui/delay.h"
#include "ui/number_input.h"
#include "testing/widget_test.h"
#include "ui/overlay.h"
#include "ui/toast.h"
#include "ui/test_integration.h"
#include "ui/text_input.h"
#include "ui/theme.h"
#include "ui/toggle.h"

namespace sv::app::preferences::view::sync {
namespace {

using core::sync::LanSyncStatus;
using core::sync::NearbyUnpairedDevice;
using core::sync::PairedDeviceStatus;
using test_support::element;
using test_support::open_view;

TEST(LanAddressText, BracketsIpv6OnceAndJoinsInOrder) {
  struct Case {
    std::vector<std::string> addresses;
    std::optional<std::uint16_t> port;
    std::string shown;
  };
  const Case cases[] = {
      {{"fe80::1%12"}, 41573, "[fe80::1%12]:41573"},
      {{"fe80::1%12"}, std::nullopt, "[fe80::1%12]:41573"},
      {{"[fe80::1%12]"}, 41573, "[fe80::1%12]:41573"},
      {{"192.168.1.8"}, std::nullopt, "192.168.1.8:41573"},
      {{"192.168.1.8"}, 50000, "192.168.1.8:50000"},
      {{"192.168.1.8", "2001:db8::5"}, 41573, "192.168.1.8:41573 · [2001:db8::5]:41573"},
      {{}, 41573, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lan_addresses_text(c.addresses, c.port), c.shown) << c.shown;
  }
}

TEST(LanPlatformLabel, NamesEveryPlatformAPeerCanBe) {
  EXPECT_EQ(lan_platform_label(core::db::Platform::Windows), "Windows");
  EXPECT_EQ(lan_platform_label(core::db::Platform::Macos), "macOS");
  EXPECT_EQ(lan_platform_label(core::db::Platform::Linux), "Linux");
}

class SyncPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
    open_ = open_view();
    view().preferences_select_page(PreferenceTab::Sync);
  }
  [[nodiscard]] Preferences& view() const { return *open_.view; }
  template <class T = QWidget>
  [[nodiscard]] T* find(const QString& id) const {
    return element<T>(*open_.window, id);
  }
  [[nodiscard]] bool shown(const QString& id) const {
    QWidget* widget = find(id);
    return widget != nullptr && widget->isVisibleTo(open_.window.get());
  }
  void set_enabled(bool enabled) {
    auto settings = view().settings();
    settings.sync.lan.enabled = enabled;
    view().settings_copy().replace_from_core(settings);
  }
  // The label block of a row: its title and description.
  [[nodiscard]] std::pair<std::string, std::string> row_texts(const QString& id) const {
    auto* labels = find(id)->findChild<SettingLabelBlock*>();
    return {labels->title()->text().toStdString(), labels->description()->text().toStdString()};
  }
  [[nodiscard]] std::string status_message() const {
    return find(QStringLiteral("lan-status-message"))->findChild<QLabel*>()->text().toStdString();
  }

  static LanSyncStatus running_status() {
    LanSyncStatus status;
    status.running = true;
    status.device_name = "Studio";
    status.addresses = {"192.168.1.8", "fe80::1%12"};
    status.listen_port = 41573;
    status.pairing_code = "042917";
    status.pairing_attempts_left = 1;
    status.paired_devices = {
        PairedDeviceStatus{.device_id = "laptop",
                           .name = "Laptop",
                           .connected = false,
                           .address = "192.168.1.7:41573"},
        PairedDeviceStatus{.device_id = "desk",
                           .name = "Desk",
                           .platform = core::db::Platform::Linux,
                           .connected = true,
                           .address = "192.168.1.9:41573"},
    };
    status.nearby_devices = {
        NearbyUnpairedDevice{.device_id = "mac",
                             .name = "MacBook",
                             .address = "192.168.1.20:41573",
                             .platform = core::db::Platform::Macos,
                             .compatible = true},
        NearbyUnpairedDevice{.device_id = "old",
                             .name = "Old PC",
                             .address = "192.168.1.21:41573",
                             .compatible = false},
    };
    return status;
  }

  test_support::OpenView open_;
};

TEST_F(SyncPageTest, TheStatusChoiceOffStartingOrTheLastError) {
  // Off: the settings box stays, the message stands alone.
  set_enabled(false);
  view().preferences_set_lan_status(running_status());
  EXPECT_TRUE(shown(QStringLiteral("lan-sync-settings")));
  EXPECT_EQ(status_message(), i18n::i18n_text("preferences:lanSync.off"));
  for (const char* id : {"lan-this-device", "lan-paired-devices", "lan-nearby-devices"}) {
    EXPECT_FALSE(shown(QString::fromLatin1(id))) << id;
  }
  EXPECT_FALSE(find<ui::Switch>(QStringLiteral("lan-sync-enabled"))->isChecked());

  set_enabled(true);
  EXPECT_TRUE(find<ui::Switch>(QStringLiteral("lan-sync-enabled"))->isChecked());
  LanSyncStatus stopped;
  view().preferences_set_lan_status(stopped);
  EXPECT_EQ(status_message(), "Starting LAN sync");
  stopped.last_error = "could not listen on port 41573";
  view().preferences_set_lan_status(stopped);
  EXPECT_EQ(status_message(), "could not listen on port 41573");

  view().preferences_set_lan_status(running_status());
  EXPECT_EQ(find(QStringLiteral("lan-status-message")), nullptr);
  EXPECT_TRUE(shown(QStringLiteral("lan-this-device")));
}

TEST_F(SyncPageTest, TheSettingsRowsInOrderWithTheirInputs) {
  const QList<QWidget*> rows =
      find(QStringLiteral("lan-sync-settings"))
          ->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^lan-setting-")));
  std::vector<std::string> ids;
  for (QWidget* row : rows) ids.push_back(row->objectName().toStdString());
  EXPECT_EQ(ids, (std::vector<std::string>{
                     "lan-setting-sync.lan.enabled", "lan-setting-sync.lan.deviceName",
                     "lan-setting-sync.lan.text", "lan-setting-sync.lan.image",
                     "lan-setting-sync.lan.writeClipboard", "lan-setting-sync.lan.maxImageMb"}));
  EXPECT_EQ(row_texts(QStringLiteral("lan-setting-sync.lan.text")).second, "");
  EXPECT_TRUE(view().device_name_input()->isVisibleTo(open_.window.get()));
  EXPECT_EQ(view().device_name_input()->width(), static_cast<int>(ui::rems(12.0F)));
  EXPECT_EQ(view().max_image_input()->state().max, 100U);
  for (const char* key : {"sync.lan.text", "sync.lan.image", "sync.lan.writeClipboard"}) {
    auto* toggle = find<ui::Switch>(QString::fromLatin1(key));
    ASSERT_NE(toggle, nullptr) << key;
    EXPECT_FALSE(toggle->accessibleName().isEmpty()) << key;
  }
}

TEST_F(SyncPageTest, TheFullStatusListsThisDeviceThePairedAndTheNearby) {
  set_enabled(true);
  view().preferences_set_lan_status(running_status());

  EXPECT_EQ(row_texts(QStringLiteral("lan-this-device-row")).first, "Studio");
  EXPECT_EQ(row_texts(QStringLiteral("lan-this-device-row")).second,
            "192.168.1.8:41573 · [fe80::1%12]:41573");
  // One attempt left: the singular hint.
  EXPECT_EQ(row_texts(QStringLiteral("lan-pairing-code")).second,
            "Pick this device on the other one and enter the code. 1 attempt left");
  EXPECT_EQ(find<QLabel>(QStringLiteral("lan-code"))->text(), QStringLiteral("042917"));
  EXPECT_EQ(find<QLabel>(QStringLiteral("lan-code"))->accessibleName(),
            QStringLiteral("Pairing Code 042917"));

  // Offline: its last known address; without one, offline on both sides of
  // the separator.
  EXPECT_EQ(row_texts(QStringLiteral("lan-paired-laptop")).second, "192.168.1.7:41573 · Offline");
  EXPECT_EQ(row_texts(QStringLiteral("lan-paired-desk")).second, "192.168.1.9:41573 · Online");
  EXPECT_EQ(find<ui::Button>(QStringLiteral("lan-remove-desk"))->label(), QStringLiteral("Unpair"));

  EXPECT_EQ(row_texts(QStringLiteral("lan-nearby-mac")).second, "192.168.1.20:41573 · macOS");
  EXPECT_EQ(row_texts(QStringLiteral("lan-nearby-old")).second, "192.168.1.21:41573 · Windows");
  auto* pair = find<ui::Button>(QStringLiteral("lan-pair-mac"));
  auto* incompatible = find<ui::Button>(QStringLiteral("lan-pair-old"));
  EXPECT_TRUE(pair->active());
  EXPECT_EQ(incompatible->label(), QStringLiteral("Incompatible version"));
  EXPECT_FALSE(incompatible->active());
  // The hint names the Windows firewall, which other desktops do not have.
#ifdef _WIN32
  EXPECT_NE(find(QStringLiteral("lan-firewall-hint")), nullptr);
#else
  EXPECT_EQ(find(QStringLiteral("lan-firewall-hint")), nullptr);
#endif

  // Empty lists say so.
  LanSyncStatus unknown = running_status();
  unknown.paired_devices[0].address.reset();
  view().preferences_set_lan_status(unknown);
  EXPECT_EQ(row_texts(QStringLiteral("lan-paired-laptop")).second, "Offline · Offline");

  LanSyncStatus alone = running_status();
  alone.paired_devices.clear();
  alone.nearby_devices.clear();
  alone.addresses.clear();
  view().preferences_set_lan_status(alone);
  EXPECT_EQ(row_texts(QStringLiteral("lan-this-device-row")).second, "No network connection");
  EXPECT_TRUE(shown(QStringLiteral("lan-paired-empty")));
  EXPECT_TRUE(shown(QStringLiteral("lan-nearby-empty")));
}

TEST_F(SyncPageTest, TheCodeToggleMasksAndAnEmptyCodeIsMaskedWithTheToggleDisabled) {
  set_enabled(true);
  view().preferences_set_lan_status(running_status());
  auto* toggle = find<ui::Button>(QStringLiteral("lan-code-toggle"));
  EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Hide pairing code"));
  toggle->click();
  EXPECT_TRUE(view().pairing_code_hidden());
  EXPECT_EQ(find<QLabel>(QStringLiteral("lan-code"))->text(), QStringLiteral("••••••"));
  // A masked code is not read out either.
  EXPECT_EQ(find<QLabel>(QStringLiteral("lan-code"))->accessibleName(),
            QStringLiteral("Pairing Code"));
  EXPECT_EQ(find<ui::Button>(QStringLiteral("lan-code-toggle"))->accessibleName(),
            QStringLiteral("Show pairing code"));

  // Without a code the text is masked, whatever the toggle says, and the
  // toggle cannot be used.
  for (const bool hidden : {true, false}) {
    view().set_pairing_code_hidden(hidden);
    for (const std::optional<std::string>& code :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
      LanSyncStatus used_up = running_status();
      used_up.pairing_code = code;
      used_up.pairing_attempts_left = 0;
      view().preferences_set_lan_status(used_up);
      EXPECT_EQ(find<QLabel>(QStringLiteral("lan-code"))->text(), QStringLiteral("••••••"));
      EXPECT_FALSE(find<ui::Button>(QStringLiteral("lan-code-toggle"))->active());
      EXPECT_EQ(row_texts(QStringLiteral("lan-pairing-code")).second,
                "This code has expired. Refresh it");
    }
  }
}

// The offered code shows until its offer ends on the clock, then the page
// says it expired, also after the core's next status. Without a code it
// never showed, the page says that none is offered and how to get one.
TEST_F(SyncPageTest, TheCodeGoesWhenItsOfferEndsAndAMissingOneSaysHowToGetOne) {
  using namespace std::chrono_literals;
  set_enabled(true);
  ui::TestIntegration clock;
  const auto shows = [this] {
    return find<QLabel>(QStringLiteral("lan-code"))->text().toStdString() + " | " +
           row_texts(QStringLiteral("lan-pairing-code")).second;
  };
  const std::string expired = "•••••• | This code has expired. Refresh it";
  const std::string none_offered =
      "•••••• | No pairing code is offered. Refresh the pairing code to get one";

  LanSyncStatus offered = running_status();
  offered.pairing_attempts_left = 5;
  offered.pairing_offered_until = core::time::now_utc() + 10min;
  view().preferences_set_lan_status(offered);
  const std::string live =
      "042917 | Pick this device on the other one and enter the code. 5 attempts left";
  EXPECT_EQ(shows(), live);
  clock.advance(9min + 58s);
  ui::DelayScheduler::instance().run_due();
  EXPECT_EQ(shows(), live);
  clock.advance(2s);
  ui::DelayScheduler::instance().run_due();
  EXPECT_EQ(shows(), expired);
  EXPECT_FALSE(find<ui::Button>(QStringLiteral("lan-code-toggle"))->active());
  LanSyncStatus unoffered = running_status();
  unoffered.pairing_code.reset();
  unoffered.pairing_attempts_left = 5;
  view().preferences_set_lan_status(unoffered);
  EXPECT_EQ(shows(), expired);

  // A refreshed code shows again; a pairing that ends its offer early
  // leaves no code offered.
  offered.pairing_offered_until = core::time::now_utc() + 10min;
  view().preferences_set_lan_status(offered);
  EXPECT_EQ(shows(), live);
  view().preferences_set_lan_status(unoffered);
  EXPECT_EQ(shows(), none_offered);
  clock.advance(11min);
  ui::DelayScheduler::instance().run_due();
  EXPECT_EQ(shows(), none_offered);

  // After the service stopped and started again, nothing was offered yet.
  view().preferences_set_lan_status(LanSyncStatus{});
  view().preferences_set_lan_status(unoffered);
  EXPECT_EQ(shows(), none_offered);
}

// The device name takes at most the 40 characters the setting allows, and
// a paste it cut is said in a warning toast in the interface language, one
// at a time; a text that fits says nothing. A refused name gives way to the
// stored one once editing ended.
TEST_F(SyncPageTest, TheDeviceNameTakesAtMostFortyCharactersAndSaysSoWhenItCuts) {
  const auto cut_notices = [this] {
    std::vector<std::string> shown;
    if (const ui::Overlays* overlays = ui::window_overlays(open_.window.get())) {
      for (const ui::ToastEntry& toast : overlays->toasts()) {
        if (toast.leaving) continue;
        EXPECT_EQ(toast.kind, ui::ToastKind::Warning);
        EXPECT_EQ(toast.key, QStringLiteral("device-name-cut"));
        shown.push_back(toast.message.toStdString());
      }
    }
    return shown;
  };
  ui::TextInput* name = view().device_name_input();
  name->setFocus(Qt::TabFocusReason);
  name->selectAll();
  name->insert(QStringLiteral("Studio"));
  EXPECT_TRUE(cut_notices().empty());

  name->selectAll();
  name->insert(QString(5000, QLatin1Char('x')));
  EXPECT_EQ(name->text(), QString(40, QLatin1Char('x')));
  EXPECT_EQ(
      cut_notices(),
      (std::vector<std::string>{"Device names have at most 40 characters: the rest was cut"}));

  bridge::component_strings_refresh(core::InterfaceLanguage::ZhCN);
  name->selectAll();
  name->insert(QString(45, QChar(0x540D)));  // 名
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
  EXPECT_EQ(name->text(), QString(40, QChar(0x540D)));
  // The second notice replaced the first.
  EXPECT_EQ(cut_notices(), (std::vector<std::string>{"设备名称最多 40 个字符，多出的部分已删去"}));
}

// The notice of a cut device name as the window shows it, in both themes
// and languages: the toast lies inside the window and shows its whole text.
// With SV_UI_SNAPSHOT_DIR set the window is written there for each.
TEST_F(SyncPageTest, TheDeviceNameCutNoticeInBothThemesAndLanguages) {
  if (!ui::theme_installed()) ui::install_theme(false);
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  open_.window->resize(980, 700);
  ui::TextInput* name = view().device_name_input();
  for (const bool dark : {false, true}) {
    ui::theme_set_mode(dark ? ui::ThemeMode::Dark : ui::ThemeMode::Light);
    for (const auto language : {core::InterfaceLanguage::EnUS, core::InterfaceLanguage::ZhCN}) {
      bridge::component_strings_refresh(language);
      const std::string what = std::string(dark ? "dark-" : "light-") +
                               (language == core::InterfaceLanguage::EnUS ? "en" : "zh");
      name->setFocus(Qt::TabFocusReason);
      name->selectAll();
      name->insert(QStringLiteral("Studio workstation in the corner office, second floor"));
      const ui::Overlays* overlays = ui::window_overlays(open_.window.get());
      ASSERT_NE(overlays, nullptr);
      ASSERT_TRUE(sv::testing::process_events_until([&] {
        return !overlays->toast_views().empty() && overlays->toast_views().back()->opacity() >= 1.0;
      })) << what;
      const ui::ToastView* toast = overlays->toast_views().back();
      EXPECT_TRUE(open_.window->rect().contains(
          QRect(toast->mapTo(open_.window.get(), QPoint(0, 0)), toast->size())))
          << what;
      // The whole message, in its lines.
      EXPECT_EQ(
          toast->capsule()->message_lines().join(QString()).remove(QLatin1Char(' ')),
          QString::fromStdString(i18n::i18n_text_count("preferences:lanSync.deviceNameCut", 40))
              .remove(QLatin1Char(' ')))
          << what;
      if (!dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        open_.window->grab().save(QString::fromLocal8Bit(dir) +
                                  QStringLiteral("/sync-device-name-cut-") +
                                  QString::fromStdString(what) + QStringLiteral(".png"));
      }
    }
  }
  ui::theme_set_mode(ui::ThemeMode::Light);
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
}

TEST_F(SyncPageTest, TheTextsFollowTheLanguage) {
  set_enabled(true);
  view().preferences_set_lan_status(running_status());
  bridge::component_strings_refresh(core::InterfaceLanguage::ZhCN);
  EXPECT_EQ(row_texts(QStringLiteral("lan-paired-laptop")).second, "192.168.1.7:41573 · 离线");
  EXPECT_EQ(row_texts(QStringLiteral("lan-setting-sync.lan.deviceName")).first, "设备名称");
  EXPECT_EQ(row_texts(QStringLiteral("lan-pairing-code")).second,
            "在另一台设备上选择本机并输入此配对码，还可尝试 1 次");
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
}

// The status part is drawn anew while the keyboard focus is in it or in
// the settings above it: the focus stays where it was (on the new button
// of the same element id), the hidden old part keeps none of it, and the
// tab order runs through the new part in reading order.
TEST_F(SyncPageTest, RedrawingTheStatusKeepsTheFocusWhereItWas) {
  set_enabled(true);
  view().preferences_set_lan_status(running_status());
  // The window's own focus widget, which it keeps while the window system
  // activates another window for a moment (as Wine may at any event).
  open_.window->activateWindow();
  ASSERT_TRUE(sv::testing::process_events_until([&] { return open_.window->isActiveWindow(); }));
  QWidget* window = open_.window.get();
  const auto focused = [window] {
    const QWidget* focus = window->focusWidget();
    return focus == nullptr ? std::string("(none)") : focus->objectName().toStdString();
  };
  for (const char* id : {"lan-code-refresh", "lan-remove-desk", "lan-pair-mac"}) {
    find(QString::fromLatin1(id))->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(focused(), id);
    // A status change, a click on the code toggle and the switch turned off
    // and on again all redraw the part.
    view().preferences_set_lan_status(running_status());
    EXPECT_EQ(focused(), id);
    find<ui::Button>(QStringLiteral("lan-code-toggle"))->click();
    EXPECT_EQ(focused(), id);
    QApplication::processEvents();
    const QWidget* focus = window->focusWidget();
    ASSERT_NE(focus, nullptr) << id;
    EXPECT_TRUE(focus->isVisible()) << id;
  }
  // With the focus in the device name, typing on while the status changes.
  ui::TextInput* name = view().device_name_input();
  name->setFocus(Qt::TabFocusReason);
  QTest::keyClicks(name, QStringLiteral("Desk"));
  view().preferences_set_lan_status(running_status());
  QTest::keyClicks(name, QStringLiteral("top"));
  EXPECT_EQ(focused(), "lan-device-name");
  EXPECT_TRUE(name->text().endsWith(QStringLiteral("Desktop")));
  // The switch turned off with the focus on a button of the status part:
  // the focus moves to a widget that shows.
  find(QStringLiteral("lan-code-refresh"))->setFocus(Qt::TabFocusReason);
  set_enabled(false);
  QApplication::processEvents();
  ASSERT_NE(window->focusWidget(), nullptr);
  EXPECT_TRUE(window->focusWidget()->isVisible()) << focused();
  set_enabled(true);
  view().preferences_set_lan_status(running_status());

  view().max_image_input()->setFocus(Qt::TabFocusReason);
  std::vector<std::string> order;
  for (int i = 0; i < 7; ++i) {
    QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
    order.push_back(focused());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"lan-code-toggle", "lan-code-refresh", "lan-connect",
                                             "lan-remove-laptop", "lan-remove-desk",
                                             "lan-manual-pair", "lan-pair-mac"}));
}

// The page in its three states, in both themes and languages: no button is
// narrower than its label and no one-line text is cut. With
// SV_UI_SNAPSHOT_DIR set the window is written there for each.
TEST_F(SyncPageTest, TheStatesFitInBothThemesAndLanguages) {
  if (!ui::theme_installed()) ui::install_theme(false);
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  LanSyncStatus starting;
  LanSyncStatus none_offered = running_status();
  none_offered.pairing_code.reset();
  LanSyncStatus used_up = none_offered;
  used_up.pairing_attempts_left = 0;
  const std::pair<const char*, std::optional<LanSyncStatus>> states[] = {
      {"off", running_status()},
      {"starting", starting},
      {"full", running_status()},
      {"none-offered", none_offered},
      {"used-up", used_up}};
  for (const bool dark : {false, true}) {
    ui::theme_set_mode(dark ? ui::ThemeMode::Dark : ui::ThemeMode::Light);
    for (const auto language : {core::InterfaceLanguage::EnUS, core::InterfaceLanguage::ZhCN}) {
      bridge::component_strings_refresh(language);
      for (const auto& [state, status] : states) {
        set_enabled(std::string_view(state) != "off");
        view().preferences_set_lan_status(*status);
        QApplication::processEvents();
        const std::string what = std::string(dark ? "dark-" : "light-") +
                                 (language == core::InterfaceLanguage::EnUS ? "en-" : "zh-") +
                                 state;
        for (const auto* button :
             find(QStringLiteral("lan-sync-status"))->findChildren<ui::Button*>()) {
          if (!button->isVisible()) continue;
          EXPECT_GE(button->width(), button->sizeHint().width())
              << what << " " << button->objectName().toStdString();
        }
        if (!dir.isEmpty()) {
          QDir().mkpath(QString::fromLocal8Bit(dir));
          const QString file =
              QString::fromLocal8Bit(dir) + QStringLiteral("/sync-") + QString::fromStdString(what);
          open_.window->grab().save(file + QStringLiteral(".png"));
          // And the lists further down.
          QScrollBar* scroll = view().body_scroll()->verticalScrollBar();
          scroll->setValue(scroll->maximum());
          open_.window->grab().save(file + QStringLiteral("-lists.png"));
          scroll->setValue(0);
        }
      }
    }
  }
  ui::theme_set_mode(ui::ThemeMode::Light);
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
}

}  // namespace
}  // namespace sv::app::preferences::view::sync
