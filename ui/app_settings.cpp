#include "ui/app_settings.h"

#include <QApplication>
#include <QIcon>
#include <QUrl>
#include <charconv>
#include <cstdio>
#include <ctime>

#include "ui/style.h"

// The pictures are compiled into the library; a static library's resources
// are registered by hand.
static void InitAllelonResources() { Q_INIT_RESOURCE(allelon); }

namespace allelon::ui {

void InstallFontSubstitutions() {
  QFont::insertSubstitutions(kWindowFontFamily, {QStringLiteral("IPAPGothic"), QStringLiteral("IPA Pゴシック"),
                                                 QStringLiteral("IPAGothic")});
  QFont::insertSubstitutions(kChartFontFamily, {QStringLiteral("IPAPMincho"), QStringLiteral("IPA P明朝"),
                                                QStringLiteral("IPAMincho")});
}

QFont WindowFont() {
  QFont f(kWindowFontFamily);
  f.setPixelSize(kFontPixelSize);
  // The substitute's Latin letters run about a tenth wider than those of the
  // face the window was laid out with; half a pixel less between letters
  // brings the captions back to their designed widths.
  f.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
  return f;
}

QFont ChartFont() {
  QFont f(kChartFontFamily);
  f.setPixelSize(kFontPixelSize);
  return f;
}

void SetUpApplication(QApplication& app) {
  // The window is laid out pixel by pixel; one style everywhere keeps the
  // controls the sizes the layout expects, whatever the desktop's theme.
  app.setStyle(new TWindowStyle);
  InstallFontSubstitutions();
  InitResources();
  app.setFont(WindowFont());
  app.setWindowIcon(QIcon(QStringLiteral(":/allelon/allelon.svg")));
  app.setApplicationName(QStringLiteral("Allelon"));
  app.setApplicationVersion(QStringLiteral("1.1"));
  app.setDesktopFileName(QStringLiteral("allelon"));
}

void InitResources() {
  static const bool done = [] {
    InitAllelonResources();
    return true;
  }();
  (void)done;
}

QString CreditLine() {
  const QString v = qEnvironmentVariable("ALLELON_CREDIT");
  return v.isEmpty() ? kDefaultCredit : v;
}

QString WebsiteAddress() { return qEnvironmentVariable("ALLELON_WEBSITE"); }

bool IsWebAddress(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

std::optional<uint32_t> ParseSeed(const QString& text) {
  const QByteArray digits = text.trimmed().toLatin1();
  uint64_t value = 0;
  const char* begin = digits.constData();
  const char* end = begin + digits.size();
  const auto res = std::from_chars(begin, end, value);
  if (digits.isEmpty() || res.ec != std::errc() || res.ptr != end || value > 0xffffffffull) return std::nullopt;
  return static_cast<uint32_t>(value);
}

std::optional<uint32_t> SeedFromEnvironment() {
  const QByteArray text = qgetenv("ALLELON_SEED").trimmed();
  if (text.isEmpty()) return std::nullopt;
  const std::optional<uint32_t> seed = ParseSeed(QString::fromLocal8Bit(text));
  if (!seed) {
    static bool warned = false;
    if (!warned) {
      std::fprintf(stderr,
                   "allelon: ALLELON_SEED='%s' is not a whole number from 0 to 4294967295; "
                   "seeding from the clock instead\n",
                   text.constData());
      warned = true;
    }
  }
  return seed;
}

uint32_t NextSeed() {
  if (const auto seed = SeedFromEnvironment()) return *seed;
  return static_cast<uint32_t>(std::time(nullptr));
}

bool DisplayAvailable() {
#if defined(Q_OS_LINUX) || defined(__linux__)
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return true;
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
  return true;
#endif
}

}  // namespace allelon::ui
