// The user guide: Help > User Guide and F1 show docs/USER_GUIDE.md, compiled
// in from that file, in a window of its own; Web Site opens ALLELON_WEBSITE
// when that is a web address and the guide otherwise; only web links of the
// guide leave the program.
#include <QFile>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

#include "ui/guide_window.h"
#include "ui_test_support.h"

using namespace allelon;
using namespace allelon::ui;
using namespace allelon::ui::testing;

namespace {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The headings of the guide's source, without their '#' marks and with the
// Markdown escapes removed, as a reader sees them.
QStringList SourceHeadings() {
  QStringList headings;
  const QString text = QString::fromUtf8(ReadAll(QStringLiteral(ALLELON_SOURCE_DIR "/docs/USER_GUIDE.md")));
  static const QRegularExpression heading(QStringLiteral("^#{1,6}\\s+(.+?)\\s*$"));
  // A line of a fenced block (a shell comment, say) is no heading.
  bool fenced = false;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    if (line.startsWith(QLatin1String("```"))) fenced = !fenced;
    if (fenced) continue;
    if (const auto m = heading.match(line); m.hasMatch()) {
      QString h = m.captured(1);
      h.remove(QLatin1Char('\\'));
      headings << h;
    }
  }
  return headings;
}

QList<GuideWindow*> Guides(MainWindow& f) { return f.findChildren<GuideWindow*>(); }

// Unsets ALLELON_WEBSITE however a test ends.
struct WebsiteVariable {
  explicit WebsiteVariable(const QByteArray& value) {
    if (value.isNull()) {
      qunsetenv("ALLELON_WEBSITE");
    } else {
      qputenv("ALLELON_WEBSITE", value);
    }
  }
  ~WebsiteVariable() { qunsetenv("ALLELON_WEBSITE"); }
};

}  // namespace

class GuideTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { qunsetenv("ALLELON_WEBSITE"); }

  // The program's guide is the repository's file, byte for byte.
  void compiledInFromTheRepositoryFile() {
    SetUpTestApplication();
    GuideWindow guide;  // registers the compiled-in files
    const QByteArray source = ReadAll(QStringLiteral(ALLELON_SOURCE_DIR "/docs/USER_GUIDE.md"));
    QVERIFY(!source.isEmpty());
    QCOMPARE(ReadAll(QLatin1Char(':') + GuideSource().path()), source);
  }

  // The menu entry and F1 each open one separate, resizable window showing
  // the guide as formatted text: every heading of the file is there as a
  // heading, with no Markdown marks left. Asking again shows the same window.
  void opensTheGuide_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Help > User Guide") << "menu";
    QTest::newRow("F1") << "key";
  }
  void opensTheGuide() {
    QFETCH(QString, how);
    Harness h;
    MainWindow& f = h.f();
    QCOMPARE(f.userGuideAction->text(), QString("User Guide"));
    QVERIFY(f.helpMenu->actions().contains(f.userGuideAction));
    auto open = [&] {
      if (how == "menu") {
        f.userGuideAction->trigger();
      } else {
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        QTest::keyClick(&f, Qt::Key_F1);
      }
    };
    open();
    QCOMPARE(Guides(f).size(), 1);
    GuideWindow* guide = Guides(f).first();
    QVERIFY(guide->isVisible());
    QVERIFY(guide->isWindow());
    QVERIFY(guide->minimumSize() != guide->maximumSize());
    QVERIFY(guide->width() > f.width() / 2 && guide->height() > 300);

    const QTextDocument* doc = guide->Browser()->document();
    QStringList shown;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
      if (b.blockFormat().headingLevel() > 0) shown << b.text();
    const QStringList headings = SourceHeadings();
    QVERIFY(headings.size() >= 10);
    QCOMPARE(shown, headings);
    for (const char* part : {"GA_DATA.txt", "ALLELON_SEED", "--history", "Evaluation Time"})
      QVERIFY2(doc->toPlainText().contains(QLatin1String(part)), part);
    QVERIFY(!doc->toPlainText().contains(QLatin1String("| ---")));
    QVERIFY(!doc->toPlainText().contains(QLatin1String("## ")));

    guide->close();
    open();
    QCOMPARE(Guides(f).size(), 1);
    QVERIFY(guide->isVisible());
    QVERIFY(h.opened.empty());
  }

  // Web Site hands only a web address from ALLELON_WEBSITE to the desktop;
  // unset, empty or any other kind of address, it shows the guide instead.
  void webSite_data() {
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QString>("opened");  // empty: no address handed on, the guide is shown
    QTest::newRow("unset") << QByteArray() << QString();
    QTest::newRow("empty") << QByteArray("") << QString();
    QTest::newRow("https") << QByteArray("https://example.net/allelon/") << "https://example.net/allelon/";
    QTest::newRow("http") << QByteArray("http://example.net:8080/a?b=c") << "http://example.net:8080/a?b=c";
    QTest::newRow("a local program") << QByteArray("file:///bin/sh") << QString();
    QTest::newRow("no host") << QByteArray("https:relative") << QString();
  }
  void webSite() {
    QFETCH(QByteArray, variable);
    QFETCH(QString, opened);
    WebsiteVariable env(variable);
    Harness h;
    h.f().aboutAction->trigger();
    QCOMPARE(h.about->addressLabel->text(), QString::fromUtf8(variable));
    h.about->okButton->click();

    h.f().webSiteAction->trigger();
    if (opened.isEmpty()) {
      QVERIFY(h.opened.empty());
      QCOMPARE(Guides(h.f()).size(), 1);
      QVERIFY(Guides(h.f()).first()->isVisible());
    } else {
      QCOMPARE(int(h.opened.size()), 1);
      QCOMPARE(h.opened[0], QUrl(opened));
      QVERIFY(Guides(h.f()).isEmpty());
    }
  }

  // A link followed in the guide: a web address goes to the desktop through
  // the window's own hand-over, anything else goes nowhere.
  void linksInTheGuide_data() {
    QTest::addColumn<QUrl>("link");
    QTest::addColumn<bool>("handed_on");
    QTest::newRow("web page") << QUrl("https://beltoforion.de/en/muparser/") << true;
    QTest::newRow("local program") << QUrl("file:///bin/sh") << false;
    QTest::newRow("relative file") << QUrl("README.md") << false;
    QTest::newRow("anchor") << QUrl("#files") << false;
  }
  void linksInTheGuide() {
    QFETCH(QUrl, link);
    QFETCH(bool, handed_on);
    Harness h;
    h.f().userGuideAction->trigger();
    GuideWindow* guide = Guides(h.f()).first();
    const QUrl shown = guide->Browser()->source();
    emit guide->Browser()->anchorClicked(link);
    QCOMPARE(int(h.opened.size()), handed_on ? 1 : 0);
    if (handed_on) QCOMPARE(h.opened[0], link);
    QCOMPARE(guide->Browser()->source(), shown);  // the guide stays where it was
  }
};

QTEST_MAIN(GuideTest)
#include "guide_test.moc"
