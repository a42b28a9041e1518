// Save and Load through the window: the dialog, the current folder, the
// messages, the states, and a Save made between two steps of a paused GA.
#include <QDir>
#include <QStatusBar>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <unistd.h>

#include "ui_test_support.h"

using namespace allelon;
using namespace allelon::ui;
using namespace allelon::ui::testing;

namespace {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

void WriteAll(const QString& path, const QByteArray& data) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(data);
}

QByteArray Rows(const PopulationStore& store, int first, int count) {
  QByteArray text;
  const int len = store.len();
  for (int i = first; i < first + count; ++i) {
    const Bit* row = store.BitsRow(i);
    for (int k = 0; k < len; ++k) text += char('0' + row[k]);
    text += "\r\n";
  }
  return text;
}

bool Idle(MainWindow& f) {
  return f.drawButton->isEnabled() && f.loadButton->isEnabled() && !f.startButton->isEnabled() && !f.resetButton->isEnabled() &&
         !f.stopButton->isEnabled() && !f.saveButton->isEnabled();
}

bool Ready(MainWindow& f) {
  return !f.drawButton->isEnabled() && f.startButton->isEnabled() && f.resetButton->isEnabled() && !f.loadButton->isEnabled() &&
         !f.stopButton->isEnabled() && !OwnEnabled(f.rangeGroup) && !OwnEnabled(f.expressionEdit);
}

// Every test works in a folder of its own and leaves the process's folder as it was.
struct InFolder {
  QTemporaryDir dir;
  QString saved = QDir::currentPath();
  InFolder() { QDir::setCurrent(dir.path()); }
  ~InFolder() { QDir::setCurrent(saved); }
  QString Path(const QString& name) const { return dir.filePath(name); }
};

// The files in a folder and their bytes (none for a folder that is gone).
QMap<QString, QByteArray> Files(const QString& folder) {
  QMap<QString, QByteArray> files;
  for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
    files[name] = ReadAll(QDir(folder).filePath(name));
  return files;
}

// Root may write anything, so a row about what a user may not write is run
// again, on its own, by a new process of this test as user and group 65534.
// Returns after the child has ended; the child's result is this row's.
void RerunAsPlainUser() {
  const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
  if (setpriv.isEmpty()) QSKIP("root writes read-only files, and setpriv is not there to run this as another user");
  // Qt wants a runtime folder of the user's own; it goes when the row ends.
  QTemporaryDir runtime;
  QVERIFY(::chown(QFile::encodeName(runtime.path()).constData(), 65534, 65534) == 0);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
  QProcess child;
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                        QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                        QStringLiteral("%1:%2").arg(QTest::currentTestFunction(), QTest::currentDataTag())});
  QVERIFY2(child.waitForFinished(120000), qPrintable(child.errorString()));
  const QByteArray output = child.readAll();
  QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
  const QString passed =
      QStringLiteral("PASS   : FilesTest::%1(%2)").arg(QTest::currentTestFunction(), QTest::currentDataTag());
  QVERIFY2(output.contains(passed.toUtf8()), output.constData());
}

}  // namespace

class FilesTest : public QObject {
  Q_OBJECT

 private slots:
  // Save while a GA run is paused writes the population as the run holds it
  // between two generations: 30 lines of 8, CR LF, 300 bytes.
  // Loading the file back gives the same rows and the states of draw, and
  // the file's folder becomes the current folder.
  void saveWhilePausedThenLoad() {
    InFolder folder;
    Harness h;
    MainWindow& f = h.f();
    h.Draw();
    QByteArray rows_at_save;
    bool paused_at_save = false;
    h.OnTick([] {});
    h.OnTick([&] { f.stopButton->click(); });
    h.OnTick([&] {
      paused_at_save = f.RunGoing() && h.run().paused();
      f.saveButton->click();
      rows_at_save = Rows(h.run().state().store, 0, 30);
    });
    h.OnTick([&] { f.resetButton->click(); });
    h.Start();
    QVERIFY2(h.messages.isEmpty(), qPrintable(h.messages.join("\n")));
    QVERIFY(paused_at_save);
    const QByteArray saved = ReadAll(folder.Path("GA_DATA.txt"));
    QCOMPARE(saved.size(), 300);
    QCOMPARE(saved, rows_at_save);
    QVERIFY(Idle(f));

    // Load it from another folder: the file's folder becomes current.
    QTemporaryDir other;
    QDir::setCurrent(other.path());
    h.dialog_answers << folder.Path("GA_DATA.txt");
    f.loadButton->click();
    QVERIFY2(h.messages.isEmpty(), qPrintable(h.messages.join("\n")));
    QCOMPARE(QDir::current().canonicalPath(), QDir(folder.dir.path()).canonicalPath());
    QVERIFY(Ready(f));
    QCOMPARE(Rows(h.run().state().store, 0, 30), saved);
    QCOMPARE(f.countLabel->text(), QString("1"));
    QCOMPARE(f.SeriesSize(Plot::Population), std::size_t{30});
    QCOMPARE(f.SeriesSize(Plot::BestHistory), std::size_t{0});
    QVERIFY(!h.f().RunGoing());
    // The loaded problem runs.
    h.Start();
    QCOMPARE(f.countLabel->text(), QString("200"));
  }

  // Save says in the status bar where it wrote, as a whole path.
  void saveSaysWhereItWrote() {
    InFolder folder;
    Harness h;
    MainWindow& f = h.f();
    h.Draw();
    QString said;
    h.OnTick([&] { f.stopButton->click(); });
    h.OnTick([&] {
      f.saveButton->click();
      said = f.statusBar()->currentMessage();
      f.resetButton->click();
    });
    h.Start();
    QVERIFY2(h.messages.isEmpty(), qPrintable(h.messages.join("\n")));
    const QString path = QDir::toNativeSeparators(QDir::current().absoluteFilePath(QStringLiteral("GA_DATA.txt")));
    QCOMPARE(said, QStringLiteral("Saved the population to %1").arg(path));
    QVERIFY(QFileInfo::exists(folder.Path("GA_DATA.txt")));
  }

  // Save under a climber writes the climber's one row to HC_DATA.txt.
  void saveUnderAClimber() {
    InFolder folder;
    Harness h;
    MainWindow& f = h.f();
    f.sahcRadio->click();
    h.Draw();
    QByteArray row;
    h.OnTick([&] { f.stopButton->click(); });
    h.OnTick([&] {
      f.saveButton->click();
      row = Rows(h.run().state().store, h.run().state().climber, 1);
      f.resetButton->click();
    });
    h.Start();
    QVERIFY2(h.messages.isEmpty(), qPrintable(h.messages.join("\n")));
    QCOMPARE(ReadAll(folder.Path("HC_DATA.txt")), row);
    QCOMPARE(row.size(), 10);
    QVERIFY(!QFileInfo(folder.Path("GA_DATA.txt")).isFile());
  }

  // Load with "real" chosen switches to "gray" (captions and bitLengthEdit as the
  // Coding handler leaves them) even when the dialog is then cancelled, and
  // a cancel changes nothing else.
  void loadCancelled() {
    InFolder folder;
    Harness h;
    MainWindow& f = h.f();
    f.codingGroup->Item(2)->click();
    QCOMPARE(f.realCrossoverGroup->title(), QString("RealGA Crossover"));
    f.rouletteOffsetEdit->setText("4");
    const ControlStates before = TakeStates(f);
    f.loadButton->click();  // no answer: cancelled
    QCOMPARE(f.codingGroup->ItemIndex(), 1);
    QCOMPARE(f.realCrossoverGroup->title(), QString("RealGA Crossover (only real coding)"));
    QCOMPARE(f.realMutationGroup->title(), QString("RealGA Mutation (only real coding)"));
    QVERIFY(!OwnEnabled(f.realCrossoverGroup));
    QVERIFY(!OwnEnabled(f.realMutationGroup));
    QVERIFY(OwnEnabled(f.bitLengthEdit));
    QVERIFY(h.messages.isEmpty());
    QVERIFY(!h.StorePresent());
    QCOMPARE(f.rouletteOffsetEdit->text(), QString("4"));
    ControlStates after = TakeStates(f);
    ControlStates want = before;
    want.enabled["realCrossoverGroup"] = false;
    want.enabled["realMutationGroup"] = false;
    QVERIFY2(after == want, qPrintable(Diff(after, want)));
    QCOMPARE(QDir::currentPath(), folder.dir.path());
  }

  // A file that cannot be opened, or holds a word that is not a row, shows
  // what is wrong and leaves the window idle with the panel's texts kept.
  void loadRefused_data() {
    QTest::addColumn<QByteArray>("content");  // empty: no such file
    QTest::addColumn<QString>("message_part");
    QTest::newRow("missing file") << QByteArray() << "Can't open file!";
    QTest::newRow("non-digit") << QByteArray("01010101\r\n01x10101\r\n") << "line 2";
    QTest::newRow("short word") << QByteArray("01010101 0101\n") << "0101";
    QTest::newRow("no word") << QByteArray(" \r\n\t\n") << "";
  }
  void loadRefused() {
    QFETCH(QByteArray, content);
    QFETCH(QString, message_part);
    InFolder folder;
    Harness h;
    MainWindow& f = h.f();
    const QString path = folder.Path("bits.txt");
    if (!content.isEmpty()) WriteAll(path, content);
    f.populationSizeEdit->setText("31");
    f.rouletteOffsetEdit->setText("4");
    h.dialog_answers << path;
    f.loadButton->click();
    QCOMPARE(h.messages.size(), 1);
    QVERIFY2(h.messages[0].contains(message_part), qPrintable(h.messages[0]));
    QVERIFY(Idle(f));
    QVERIFY(!h.StorePresent());
    QCOMPARE(f.populationSizeEdit->text(), QString("31"));
    QCOMPARE(f.rouletteOffsetEdit->text(), QString("4"));
    QCOMPARE(f.SeriesSize(Plot::Curve), std::size_t{0});
    // The window goes on: a draw works.
    f.populationSizeEdit->setText("30");
    h.Draw();
    QVERIFY(Ready(f));
  }

  // Save refuses "real" coding, and reports a file it cannot create or may
  // not write; the folder's files stay as they were.
  void saveRefused_data() {
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<bool>("climber");
    QTest::addColumn<QString>("message");
    QTest::newRow("real coding") << "real" << false << "You can't select \"real\" mode.";
    QTest::newRow("a folder named GA_DATA.txt") << "folder" << false << "Cannot open output file";
    QTest::newRow("read-only folder") << "read-only folder" << false << "Cannot open output file";
    QTest::newRow("current folder removed") << "removed" << false << "Cannot open output file";
    QTest::newRow("read-only GA_DATA.txt") << "read-only file" << false << "Cannot open output file";
    QTest::newRow("read-only HC_DATA.txt") << "read-only file" << true << "Cannot open output file";
  }
  void saveRefused() {
    QFETCH(QString, obstacle);
    QFETCH(bool, climber);
    QFETCH(QString, message);
    if (obstacle.startsWith("read-only") && ::geteuid() == 0) {
      RerunAsPlainUser();
      return;
    }
    InFolder folder;
    Harness h;
    MainWindow& f = h.f();
    if (climber) f.sahcRadio->click();
    if (obstacle == "real") f.codingGroup->Item(2)->click();
    if (obstacle == "folder") QVERIFY(QDir(folder.dir.path()).mkdir("GA_DATA.txt"));
    QString save_folder = folder.dir.path();
    if (obstacle == "read-only folder") {
      QVERIFY(QDir(folder.dir.path()).mkdir("locked"));
      save_folder = folder.Path("locked");
      QFile::setPermissions(save_folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
      QDir::setCurrent(save_folder);
    }
    if (obstacle == "removed") {
      save_folder = folder.Path("gone");
      QVERIFY(QDir(folder.dir.path()).mkdir("gone"));
      QDir::setCurrent(save_folder);
      QVERIFY(QDir(folder.dir.path()).rmdir("gone"));
    }
    const QString file_name = climber ? "HC_DATA.txt" : "GA_DATA.txt";
    const QFileDevice::Permissions read_only = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (obstacle == "read-only file") {
      WriteAll(folder.Path(file_name), "11111111\r\n00000000\r\n");
      QVERIFY(QFile::setPermissions(folder.Path(file_name), read_only));
    }
    const QMap<QString, QByteArray> before = Files(folder.dir.path()), before_in_save_folder = Files(save_folder);
    h.Draw();
    h.OnTick([&] { f.stopButton->click(); });
    h.OnTick([&] {
      f.saveButton->click();
      f.resetButton->click();
    });
    h.Start();
    QVERIFY2(h.messages == QStringList{message}, qPrintable(h.messages.join(" / ")));
    QVERIFY(Files(folder.dir.path()) == before);
    QVERIFY(Files(save_folder) == before_in_save_folder);  // no temporary left behind
    if (obstacle == "folder") QVERIFY(QDir(folder.Path("GA_DATA.txt")).isEmpty());
    if (obstacle == "read-only file")  // and its owner's, who saved
      QCOMPARE(QFile::permissions(folder.Path(file_name)), read_only | QFileDevice::ReadUser);
    if (obstacle == "read-only folder") QFile::setPermissions(save_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }

  // A Load under a climber shows one point, the climber's, and starts from row 0.
  void loadUnderAClimber() {
    InFolder folder;
    Harness h;
    MainWindow& f = h.f();
    QByteArray text;
    for (int i = 0; i < 30; ++i) text += (i % 2 ? "11110000\r\n" : "00001111\r\n");
    WriteAll(folder.Path("HC_DATA.txt"), text);
    f.nahcRadio->click();
    h.dialog_answers << folder.Path("HC_DATA.txt");
    f.loadButton->click();
    QVERIFY2(h.messages.isEmpty(), qPrintable(h.messages.join("\n")));
    QVERIFY(Ready(f));
    QCOMPARE(h.run().state().climber, 0);
    QCOMPARE(f.SeriesSize(Plot::Population), std::size_t{1});
    QCOMPARE(Rows(h.run().state().store, 0, 2), QByteArray("00001111\r\n11110000\r\n"));
  }
};

QTEST_MAIN(FilesTest)
#include "files_test.moc"
