// Everything the window takes from its surroundings in one place: the title,
// the fonts it asks for, the about box's credit line and web address, and the
// seed the runs use.
#pragma once

#include <QFont>
#include <QString>
#include <cstdint>
#include <optional>

class QApplication;

namespace allelon::ui {

// The caption of the main window and of every message box.
inline const QString kAppTitle = QStringLiteral("Allelon ver.1.1");

// The window's and the charts' fonts, asked for by the names the layout was
// designed with; InstallFontSubstitutions maps them to the IPA fonts, which
// are metrically close and carry the Japanese captions.
inline const QString kWindowFontFamily = QStringLiteral("ＭＳ Ｐゴシック");
inline const QString kChartFontFamily = QStringLiteral("ＭＳ Ｐ明朝");
constexpr int kFontPixelSize = 12;

void InstallFontSubstitutions();
QFont WindowFont();
QFont ChartFont();

// Fusion style, the window font and the icon: what main() and the tests share,
// so a test sees the window as a user does.
void SetUpApplication(QApplication& app);
// Registers the pictures compiled into the program (safe to call again).
void InitResources();

// The about box's credit line, replaced by ALLELON_CREDIT when that is set.
inline const QString kDefaultCredit = QStringLiteral("© Allelon team");
QString CreditLine();
// The web address of ALLELON_WEBSITE, shown in the about box and opened by
// Web Site; empty when unset, as the program has no site of its own.
QString WebsiteAddress();
// Only web pages are handed to the desktop: an address from the environment
// must not become a way to launch a local program.
bool IsWebAddress(const QString& address);

// A seed as typed: a whole number from 0 to 4294967295 (spaces around it
// allowed); nothing for any other text.
std::optional<uint32_t> ParseSeed(const QString& text);

// The value of ALLELON_SEED when it holds a whole number from 0 to
// 4294967295; nothing when it is unset or empty. A malformed value is
// reported once on standard error and ignored.
std::optional<uint32_t> SeedFromEnvironment();
// What every seeding uses: ALLELON_SEED when set, else the clock in seconds.
uint32_t NextSeed();

// Whether a window can be shown at all (Linux without DISPLAY, WAYLAND_DISPLAY
// or an explicit QT_QPA_PLATFORM cannot).
bool DisplayAvailable();

}  // namespace allelon::ui
