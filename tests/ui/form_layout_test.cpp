// The main window as it opens: every control's kind, caption, place, size
// and starting state, the window itself, the menus and the fonts.
#include <QFontInfo>
#include <QMenuBar>

#include "ui_test_support.h"

using namespace allelon;
using namespace allelon::ui;
using namespace allelon::ui::testing;

namespace {

// One expected control: it is found by object name anywhere in the window, and its class, caption,
// geometry and start-up enabled state are each compared.
struct Control {
  const char* name;
  const char* kind;     // Qt class the control must be
  const char* caption;  // its caption or text; nullptr: not checked
  // Compared exactly with QWidget::geometry(), so a shift of one pixel or a size off by one fails
  // that row.
  int x, y, w, h;
  // The children of realCrossoverGroup are listed as true while the group is false, so this is the
  // control's own setting, read through OwnEnabled, not the state that Qt's isEnabled inherits
  // from a disabled parent.
  bool enabled;
};

// Places are relative to the client area or to the enclosing group box.
const Control kControls[] = {
    {"functionChart", "allelon::ui::ChartView", nullptr, 2, 2, 421, 261, true},
    {"historyChart", "allelon::ui::ChartView", nullptr, 600, 8, 241, 193, true},
    {"methodGroup", "QGroupBox", "Search Method", 4, 266, 227, 61, true},
    {"resultGroup", "QGroupBox", "Result", 234, 266, 189, 61, true},
    {"expressionEdit", "QLineEdit", "-(x-12)*(x-12)*sin(x+2)-10", 34, 334, 281, 20, true},
    {"progressBar", "QProgressBar", nullptr, 2, 358, 313, 8, true},
    {"drawButton", "QPushButton", "draw", 2, 370, 41, 25, true},
    {"startButton", "QPushButton", "start", 46, 370, 41, 25, false},
    {"stopButton", "QPushButton", "stop", 90, 370, 41, 25, false},
    {"stepButton", "QPushButton", "step", 134, 370, 41, 25, false},
    {"resetButton", "QPushButton", "Reset", 178, 370, 41, 25, false},
    {"buttonSeparator", "allelon::ui::Bevel", nullptr, 222, 370, 5, 26, true},
    {"loadButton", "QPushButton", "Load", 230, 370, 41, 25, true},
    {"saveButton", "QPushButton", "Save", 274, 370, 41, 25, false},
    {"functionGroup", "allelon::ui::ChoiceGroup", "Function", 322, 330, 101, 65, true},
    {"rangeGroup", "QGroupBox", "X size", 426, 2, 169, 49, true},
    {"parameterGroup", "QGroupBox", "Parameter", 426, 54, 169, 141, true},
    {"codingGroup", "allelon::ui::ChoiceGroup", "Coding", 426, 198, 169, 33, true},
    {"selectionGroup", "QGroupBox", "Selection Method", 426, 234, 169, 117, true},
    {"sharingGroup", "QGroupBox", "Sharing", 426, 354, 169, 41, true},
    {"realCrossoverGroup", "QGroupBox", "RealGA Crossover (only real coding)", 600, 208, 241, 89, false},
    {"realMutationGroup", "QGroupBox", "RealGA Mutation (only real coding)", 600, 304, 241, 89, false},
    // rangeGroup
    {"xLowEdit", "QLineEdit", "10", 8, 20, 49, 20, true},
    {"xHighEdit", "QLineEdit", "30", 112, 20, 49, 20, true},
    // parameterGroup
    {"generationsEdit", "QLineEdit", "200", 100, 16, 61, 20, true},
    {"populationSizeEdit", "QLineEdit", "30", 100, 40, 61, 20, true},
    {"crossoverRateEdit", "QLineEdit", "0.7", 100, 64, 61, 20, true},
    {"mutationRateEdit", "QLineEdit", "0.01", 100, 88, 61, 20, true},
    {"bitLengthEdit", "QLineEdit", "8", 100, 112, 61, 20, true},
    // sharingGroup
    {"sharingCheck", "QCheckBox", "On", 12, 16, 41, 17, true},
    {"sigmaShareEdit", "QLineEdit", "5", 134, 16, 27, 20, false},
    // selectionGroup
    {"rouletteRadio", "QRadioButton", "Roulette", 8, 20, 65, 17, true},
    {"rouletteFactorEdit", "QLineEdit", "1", 72, 19, 21, 20, true},
    {"rouletteOffsetEdit", "QLineEdit", "0", 116, 19, 45, 20, true},
    {"tournamentRadio", "QRadioButton", "Tournament", 8, 44, 81, 17, true},
    {"tournamentSizeEdit", "QLineEdit", "6", 92, 43, 21, 20, false},
    {"randomRadio", "QRadioButton", "Random", 8, 68, 65, 17, true},
    {"eliteCheck", "QCheckBox", "Elite Strategy", 8, 92, 97, 17, true},
    {"eliteRateEdit", "QLineEdit", "0.1", 100, 89, 37, 20, true},
    // methodGroup
    {"gaRadio", "QRadioButton", "GA", 4, 16, 37, 17, true},
    {"methodSeparator", "allelon::ui::Bevel", nullptr, 44, 12, 3, 45, true},
    {"sahcRadio", "QRadioButton", "SAHC", 52, 16, 51, 17, true},
    {"nahcRadio", "QRadioButton", "NAHC", 110, 16, 53, 17, true},
    {"rmhcRadio", "QRadioButton", "RMHC", 170, 16, 53, 17, true},
    {"evaluationsEdit", "QLineEdit", "400", 156, 34, 59, 20, false},
    // realCrossoverGroup
    {"blxAlphaRadio", "QRadioButton", "BLX-alpha", 16, 32, 81, 17, true},
    {"blxAlphaEdit", "QLineEdit", "0.5", 176, 32, 49, 20, true},
    {"undxRadio", "QRadioButton", "UNDX", 16, 64, 73, 17, true},
    {"undxSdEdit", "QLineEdit", "0.5", 176, 64, 49, 20, false},
    // realMutationGroup
    {"uniformMutationRadio", "QRadioButton", "Uniform distribution", 16, 24, 121, 17, true},
    {"uniformSizeEdit", "QLineEdit", "10", 176, 24, 49, 20, true},
    {"normalMutationRadio", "QRadioButton", "Normal distribution", 16, 56, 121, 17, true},
    {"normalSdEdit", "QLineEdit", "0.5", 176, 56, 49, 20, false},
};

// Labels size themselves to their text: their left edge is where it was
// designed and their text line is centred where the designed line was.
struct LabelPlace {
  const char* name;
  const char* text;
  // Only x is compared exactly; y and h describe the designed text line, whose centre at y + h/2
  // the label must match within a pixel. There is no width, because the label sizes itself.
  int x, y, h;
};
// The entries with empty text are the value labels; labels() exempts those three from the
// whole-text width check.
const LabelPlace kLabels[] = {
    {"expressionLabel", "Y =", 14, 338, 12},
    {"rangeLabel", "≦ X ＜", 64, 24, 12},
    {"generationsLabel", "Generation", 8, 20, 12},
    {"populationSizeLabel", "Population Size", 8, 44, 12},
    {"crossoverRateLabel", "Crossover Rate", 8, 68, 12},
    {"mutationRateLabel", "Mutation Rate", 8, 92, 12},
    {"bitLengthLabel", "Maximum Length", 8, 116, 12},
    {"sigmaShareLabel", "Sigma Share", 66, 18, 12},
    {"rouletteOffsetLabel", "f +", 96, 22, 12},
    {"evaluationsLabel", "Evaluation Time  ", 62, 38, 12},
    {"blxAlphaLabel", "alpha", 136, 32, 12},
    {"undxSdLabel", "SD", 136, 64, 12},
    {"uniformSizeLabel", "size", 144, 24, 12},
    {"normalSdLabel", "SD", 144, 56, 12},
    {"countCaptionLabel", "Generation    : ", 8, 18, 12},
    {"countLabel", "", 100, 18, 12},
    {"maximumCaptionLabel", "Maximum (X,Y) = ", 6, 38, 12},
    {"bestXLabel", "", 100, 38, 12},
    {"bestValueLabel", "", 144, 38, 12},
};

// Takes the text from whichever Qt accessor the control's kind uses, tried in order: button text,
// line-edit contents, group-box title, label text. Any other kind gives an empty QString, so only
// rows with a caption rely on it.
QString Caption(QWidget* w) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  return QString();
}

}  // namespace

// Each private slot is one Qt Test case, and each builds its own Harness, so no window state
// carries from one case to the next.
class FormLayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void window() {
    Harness h;
    MainWindow& f = h.f();
    QCOMPARE(f.windowTitle(), QString("Allelon ver.1.1"));
    // The client area, not the framed window, must be the designed 846 by 398, whatever the menu
    // bar and frame add.
    QCOMPARE(f.centralWidget()->size(), QSize(846, 398));
    QCOMPARE(f.mainMenuBar, f.menuBar());
    // QRect::bottom() is top + height - 1, so the +1 puts the client area's first row directly
    // under the menu bar, with no gap or overlap.
    QCOMPARE(f.centralWidget()->geometry().top(), f.menuBar()->geometry().bottom() + 1);
  }

  // The window opens at its designed size and no smaller; enlarged, the
  // charts take the room and every part stays inside; back at the designed
  // size every part is where it was.
  void chartsGrowWithTheWindow() {
    Harness h;
    MainWindow& f = h.f();
    // A minimum equal to the opening size means the window can never be shrunk below its design.
    QCOMPARE(f.minimumSize(), f.size());
    // Captured before the resize, so that after shrinking back the layout can be shown to return
    // exactly to these rectangles.
    const QRect function = f.functionChart->geometry(), history = f.historyChart->geometry();
    QCOMPARE(function, QRect(2, 2, 421, 261));
    f.resize(1600, 1000);
    // Lets the pending resize and layout events run, so that the geometries read next reflect the
    // new size.
    QCoreApplication::processEvents();
    const QSize client = f.centralWidget()->size();
    // The bounds are below 1600 by 1000 to leave room for the frame and menu bar.
    QVERIFY(client.width() > 1500 && client.height() > 850);
    // The function chart must more than double: wider than 842 from its 421, and taller than 522
    // from its 261.
    QVERIFY(f.functionChart->width() > 2 * function.width());
    QVERIFY(f.functionChart->height() > 2 * function.height());
    // The history chart need only get wider, but its height must pass 386, twice its designed 193.
    QVERIFY(f.historyChart->width() > history.width() && f.historyChart->height() > 2 * history.height());
    // Only direct children of the client are checked; nested controls are positioned inside their
    // group boxes.
    for (QWidget* w : f.centralWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      QVERIFY2(QRect(QPoint(0, 0), client).contains(w->geometry()), qPrintable(w->objectName()));
    // The charts may overlap neither each other nor the option column that rangeGroup heads.
    QVERIFY(!f.functionChart->geometry().intersects(f.historyChart->geometry()));
    QVERIFY(!f.functionChart->geometry().intersects(f.rangeGroup->geometry()));
    // Back at the minimum size, the charts must land on their designed rectangles exactly, so
    // growing must be fully reversible.
    f.resize(f.minimumSize());
    QCoreApplication::processEvents();
    QCOMPARE(f.functionChart->geometry(), function);
    QCOMPARE(f.historyChart->geometry(), history);
  }

  // Adds one data row per table entry, named after the control so a failure reports which control
  // broke; the row carries only the index into kControls.
  void controls_data() {
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(std::size(kControls)); ++i) QTest::newRow(kControls[i].name) << i;
  }
  void controls() {
    QFETCH(int, index);
    const Control& c = kControls[index];
    Harness h;
    // findChild searches recursively, so the controls inside group boxes are found by name as
    // well.
    QWidget* w = h.f().findChild<QWidget*>(QString::fromLatin1(c.name));
    QVERIFY2(w, "no control of that name");
    // Compares the exact class name, so a subclass of the expected kind also fails.
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), QString::fromLatin1(c.kind));
    // A null caption skips the text check; captions are read as UTF-8 while names are Latin-1.
    if (c.caption) QCOMPARE(Caption(w), QString::fromUtf8(c.caption));
    QCOMPARE(w->geometry(), QRect(c.x, c.y, c.w, c.h));
    // Together with the control table, this fixes startButton, stopButton, stepButton, resetButton
    // and saveButton as disabled at start-up.
    QCOMPARE(OwnEnabled(w), c.enabled);
  }

  // The data rows mirror controls_data, one row per entry in kLabels.
  void labels_data() {
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(std::size(kLabels)); ++i) QTest::newRow(kLabels[i].name) << i;
  }
  void labels() {
    QFETCH(int, index);
    const LabelPlace& l = kLabels[index];
    Harness h;
    auto* label = h.f().findChild<QLabel*>(QString::fromLatin1(l.name));
    QVERIFY(label);
    // Read as UTF-8 because texts such as the range label contain non-ASCII symbols.
    QCOMPARE(label->text(), QString::fromUtf8(l.text));
    QCOMPARE(label->x(), l.x);
    // For expressionLabel the designed centre is 338 + 12 / 2 = 344. The one-pixel tolerance
    // absorbs the rounding of QRect::center() and of text heights.
    QVERIFY2(std::abs(label->geometry().center().y() - (l.y + l.h / 2)) <= 1,
             qPrintable(QStringLiteral("centre at %1").arg(label->geometry().center().y())));
    // A self-sizing label shows its whole text.
    if (QString::fromLatin1(l.name) != "countLabel" && QString::fromLatin1(l.name) != "bestXLabel" &&
        QString::fromLatin1(l.name) != "bestValueLabel")
      QVERIFY(label->width() >= label->sizeHint().width());
  }

  // Each radio group holds one choice; the groups the window opens with.
  void choicesAtStartUp() {
    Harness h;
    MainWindow& f = h.f();
    QCOMPARE(f.codingGroup->Count(), 3);
    QCOMPARE(f.codingGroup->Item(0)->text(), QString("binary"));
    QCOMPARE(f.codingGroup->Item(1)->text(), QString("gray"));
    QCOMPARE(f.codingGroup->Item(2)->text(), QString("real"));
    // Both choice groups open on their first item: binary for the coding and Input? for the
    // function.
    QCOMPARE(f.codingGroup->ItemIndex(), 0);
    QCOMPARE(f.functionGroup->Item(0)->text(), QString("Input?"));
    QCOMPARE(f.functionGroup->Item(1)->text(), QString("Multimodal1"));
    QCOMPARE(f.functionGroup->Item(2)->text(), QString("Multimodal2"));
    QCOMPARE(f.functionGroup->ItemIndex(), 0);
    // Three columns in one row for the coding, one column for the function.
    QCOMPARE(f.codingGroup->Item(0)->y(), f.codingGroup->Item(2)->y());
    // The coding items must share one row and run left to right; the function items must share one
    // column and run downward.
    QVERIFY(f.codingGroup->Item(0)->x() < f.codingGroup->Item(1)->x());
    QCOMPARE(f.functionGroup->Item(0)->x(), f.functionGroup->Item(2)->x());
    QVERIFY(f.functionGroup->Item(0)->y() < f.functionGroup->Item(1)->y());
    for (int i = 0; i < 3; ++i) {
      // Each item's centre is tested against the group's own rect, so the items must lie inside
      // the visible group.
      QVERIFY(f.codingGroup->rect().contains(f.codingGroup->Item(i)->geometry().center()));
      QVERIFY(f.functionGroup->rect().contains(f.functionGroup->Item(i)->geometry().center()));
    }
    QVERIFY(f.gaRadio->isChecked());
    QVERIFY(f.rouletteRadio->isChecked());
    QVERIFY(f.eliteCheck->isChecked());
    QVERIFY(!f.sharingCheck->isChecked());
    QVERIFY(f.blxAlphaRadio->isChecked());
    QVERIFY(f.uniformMutationRadio->isChecked());
    // The panel reads as the batch runner's defaults, choices and texts.
    const PanelSettings panel = f.ReadPanel(), defaults;
    // Function, method and coding are checked against explicit values. The other choices are
    // compared with a default-constructed PanelSettings.
    QCOMPARE(panel.function, FunctionChoice::Input);
    QCOMPARE(panel.method, SearchMethod::GA);
    QCOMPARE(panel.coding, Coding::Binary);
    QCOMPARE(panel.selection, defaults.selection);
    QCOMPARE(panel.elitism, defaults.elitism);
    QCOMPARE(panel.sharing, defaults.sharing);
    QCOMPARE(panel.blx_crossover, defaults.blx_crossover);
    QCOMPARE(panel.uniform_mutation, defaults.uniform_mutation);
    // The texts are compared only when the window's decimal separator is '.', matching the point
    // in captions such as 0.7 and 0.01.
    if (f.DecimalSeparator() == '.') QVERIFY(panel.texts == defaults.texts);
    QVERIFY(f.countLabel->text().isEmpty());  // nothing drawn yet
    // The progress bar opens as an empty 0 to 100 range.
    QCOMPARE(f.progressBar->maximum(), 100);
    QCOMPARE(f.progressBar->value(), 0);
    QCOMPARE(f.progressBar->minimum(), 0);
  }

  // At start-up the only disabled controls of the option panels are tournamentSizeEdit,
  // sigmaShareEdit, evaluationsEdit, undxSdEdit, normalSdEdit, realCrossoverGroup and realMutationGroup.
  void onlyTheseOptionsAreOffAtStartUp() {
    Harness h;
    QStringList off;
    // Walks every descendant of the window, not only the direct children of the client area.
    for (QWidget* w : h.f().findChildren<QWidget*>()) {
      const QString name = w->objectName();
      // Only names ending in these suffixes count. Buttons, charts and bevels are skipped, so the
      // disabled start and stop buttons do not appear in the list, while any disabled label would.
      if (!(name.endsWith("Edit") || name.endsWith("Group") || name.endsWith("Radio") || name.endsWith("Check") ||
            name.endsWith("Label")))
        continue;
      if (!OwnEnabled(w)) off << name;
    }
    // Both lists are sorted so that the order findChildren returns does not matter; an extra or
    // missing name fails the comparison.
    off.sort();
    QStringList want({"tournamentSizeEdit", "sigmaShareEdit", "evaluationsEdit", "undxSdEdit", "normalSdEdit",
                      "realCrossoverGroup", "realMutationGroup"});
    want.sort();
    QCOMPARE(off, want);
  }

  void menus() {
    Harness h;
    MainWindow& f = h.f();
    // The menu captions carry their accelerator as "(&X)" after the word.
    QCOMPARE(f.fileMenu->title(), QString("File(&F)"));
    QCOMPARE(f.exitAction->text(), QString("Exit(&E)"));
    QCOMPARE(f.helpMenu->title(), QString("Help(&H)"));
    QCOMPARE(f.aboutAction->text(), QString("About(&A)"));
    QCOMPARE(f.webSiteAction->text(), QString("Web Site"));
    QCOMPARE(f.copyBitmapAction->text(), QString::fromUtf8("ビットマップ形式でコピー"));
    QCOMPARE(f.copySvgAction->text(), QString::fromUtf8("メタファイル形式でコピー"));
    // Each chart's popup menu must be the window's own menu object, compared by pointer.
    QCOMPARE(f.historyChart->PopupMenu(), f.historyChartMenu);
    QCOMPARE(f.functionChart->PopupMenu(), f.functionChartMenu);
    QCOMPARE(f.functionCopyBitmapAction->text(), QString::fromUtf8("ビットマップ形式でコピー"));
    QCOMPARE(f.functionCopySvgAction->text(), QString::fromUtf8("メタファイル形式でコピー"));
    QCOMPARE(f.speedMenu->title(), QString("Speed(&S)"));
  }

  // The window asks for its designed fonts by name and gets the IPA fonts.
  void fonts() {
    Harness h;
    // QFontInfo reports the family actually matched, while QFont::family() returns the family that
    // was asked for.
    const QFontInfo window(h.f().populationSizeEdit->font());
    QCOMPARE(h.f().populationSizeEdit->font().family(), QString::fromUtf8("ＭＳ Ｐゴシック"));
    QCOMPARE(window.family(), QString("IPAPGothic"));
    // The size is set in pixels, so pixelSize() reads 12.
    QCOMPARE(h.f().populationSizeEdit->font().pixelSize(), 12);
    const QFont axis = h.f().historyChart->AxisY()->labelsFont();
    QCOMPARE(axis.family(), QString::fromUtf8("ＭＳ Ｐ明朝"));
    QCOMPARE(QFontInfo(axis).family(), QString("IPAPMincho"));
    QCOMPARE(axis.pixelSize(), 12);
    // The history legend asks for the same family as the axis labels.
    QCOMPARE(h.f().historyChart->chart()->legend()->font().family(), QString::fromUtf8("ＭＳ Ｐ明朝"));
  }

  void charts() {
    Harness h;
    MainWindow& f = h.f();
    // Only the history chart shows a legend, placed at the top.
    QVERIFY(!f.functionChart->chart()->legend()->isVisible());
    QVERIFY(f.historyChart->chart()->legend()->isVisible());
    QCOMPARE(f.historyChart->chart()->legend()->alignment(), Qt::AlignTop);
    QCOMPARE(f.historyChart->AxisX()->titleText(), QString("generation"));
    QCOMPARE(f.historyChart->AxisY()->titleText(), QString("fitness"));
    QCOMPARE(f.historyChart->LineSeries(0)->name(), QString("best"));
    QCOMPARE(f.historyChart->LineSeries(1)->name(), QString("average"));
    QCOMPARE(f.historyChart->LineSeries(0)->pen().color(), QColor(Qt::red));
    QCOMPARE(f.historyChart->LineSeries(1)->pen().color(), QColor(0, 128, 0));
    QCOMPARE(f.functionChart->LineSeries(0)->pen().color(), QColor(Qt::red));
    // Point slot 1 holds the population as green stars; slot 2 holds the best point as a red
    // circle.
    QCOMPARE(f.functionChart->PointSeries(1)->pointer(), PointPlot::Pointer::Star);
    QCOMPARE(f.functionChart->PointSeries(1)->color(), QColor(0, 128, 0));
    QCOMPARE(f.functionChart->PointSeries(2)->pointer(), PointPlot::Pointer::Circle);
    QCOMPARE(f.functionChart->PointSeries(2)->color(), QColor(Qt::red));
    // The best point is drawn over the population.
    QVERIFY(f.functionChart->PointSeries(2)->zValue() > f.functionChart->PointSeries(1)->zValue());
    // Before anything is drawn, none of the three point slots shows a point.
    for (int slot = 0; slot < 3; ++slot) QCOMPARE(f.functionChart->ShownPoints(slot).size(), 0);
  }
};

// QTEST_MAIN creates the application and runs each private slot in order. The .moc include
// supplies the meta-object code for a Q_OBJECT class declared in a .cpp file.
QTEST_MAIN(FormLayoutTest)
#include "form_layout_test.moc"
