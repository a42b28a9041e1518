// The option handlers keep the panels consistent with the chosen method,
// coding and operators: a table of click sequences and what they leave.
#include "ui_test_support.h"

using namespace allelon;
using namespace allelon::ui;
using namespace allelon::ui::testing;

namespace {

struct Expect {
  const char* control;
  bool on;
};

struct Case {
  const char* name;
  std::vector<const char*> clicks;  // a control name, or "RadioGroupN:i" for an item
  std::vector<Expect> enabled;
  const char* label8;               // nullptr: not checked
  const char* title7;
  const char* title8;
};

const std::vector<Expect> kClimberOff = {
    {"evaluationsEdit", true},       {"codingGroup", false}, {"sharingGroup", false},   {"selectionGroup", false},
    {"realCrossoverGroup", false},   {"realMutationGroup", false},   {"generationsEdit", false},       {"crossoverRateEdit", false},
    {"mutationRateEdit", false},       {"eliteRateEdit", false},       {"tournamentSizeEdit", false},      {"rouletteFactorEdit", false},
    {"rouletteOffsetEdit", false},      {"sigmaShareEdit", false},      {"rouletteRadio", false}, {"tournamentRadio", false},
    {"randomRadio", false}, {"eliteCheck", false},  {"sharingCheck", false},   {"generationsLabel", false},
    {"mutationRateLabel", false},      {"crossoverRateLabel", false},      {"sigmaShareLabel", false},
    // What the climbers keep usable.
    {"xLowEdit", true},        {"xHighEdit", true},        {"populationSizeEdit", true},        {"bitLengthEdit", true},
};

const std::vector<Expect> kGaOn = {
    {"evaluationsEdit", false},      {"codingGroup", true},  {"sharingGroup", true},    {"selectionGroup", true},
    {"realCrossoverGroup", false},   {"realMutationGroup", false},   {"generationsEdit", true},        {"crossoverRateEdit", true},
    {"mutationRateEdit", true},        {"eliteRateEdit", true},        {"tournamentSizeEdit", true},       {"rouletteFactorEdit", true},
    {"rouletteOffsetEdit", true},       {"sigmaShareEdit", true},       {"rouletteRadio", true}, {"tournamentRadio", true},
    {"randomRadio", true}, {"eliteCheck", true},    {"sharingCheck", true},    {"generationsLabel", true},
    {"mutationRateLabel", true},       {"crossoverRateLabel", true},       {"sigmaShareLabel", true},
};

const char* kLong7 = "RealGA Crossover (only real coding)";
const char* kLong8 = "RealGA Mutation (only real coding)";
const char* kShort7 = "RealGA Crossover";
const char* kShort8 = "RealGA Mutation";

std::vector<Expect> With(std::vector<Expect> base, const std::vector<Expect>& changes) {
  for (const Expect& c : changes) {
    bool found = false;
    for (Expect& e : base) {
      if (QString::fromLatin1(e.control) == QString::fromLatin1(c.control)) {
        e.on = c.on;
        found = true;
      }
    }
    if (!found) base.push_back(c);
  }
  return base;
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"SAHC", {"sahcRadio"}, kClimberOff, "Evaluation Time :", kLong7, kLong8},
      {"NAHC", {"nahcRadio"}, kClimberOff, "Evaluation Time :", kLong7, kLong8},
      {"RMHC", {"rmhcRadio"}, kClimberOff, "Evaluation Time :", kLong7, kLong8},
      // GA enables the selection and sharing boxes whatever is chosen in them.
      {"SAHC then GA", {"sahcRadio", "gaRadio"}, kGaOn, "Generation    :", kLong7, kLong8},
      {"Tournament, SAHC, GA",
       {"tournamentRadio", "sahcRadio", "gaRadio"},
       kGaOn,
       "Generation    :",
       kLong7,
       kLong8},
      {"real", {"codingGroup:2"}, {{"realCrossoverGroup", true}, {"realMutationGroup", true}, {"bitLengthEdit", false}}, nullptr, kShort7, kShort8},
      {"real then gray",
       {"codingGroup:2", "codingGroup:1"},
       {{"realCrossoverGroup", false}, {"realMutationGroup", false}, {"bitLengthEdit", true}},
       nullptr,
       kLong7,
       kLong8},
      {"real then binary", {"codingGroup:2", "codingGroup:0"}, {{"realCrossoverGroup", false}, {"bitLengthEdit", true}}, nullptr, kLong7, kLong8},
      {"real then SAHC",
       {"codingGroup:2", "sahcRadio"},
       With(kClimberOff, {{"bitLengthEdit", false}}),
       "Evaluation Time :",
       kShort7,
       kShort8},
      {"real, SAHC, GA",
       {"codingGroup:2", "sahcRadio", "gaRadio"},
       With(kGaOn, {{"realCrossoverGroup", true}, {"realMutationGroup", true}, {"bitLengthEdit", false}}),
       "Generation    :",
       kShort7,
       kShort8},
      {"sharing on, then gray", {"sharingCheck", "codingGroup:1"}, {{"sigmaShareEdit", true}}, nullptr, kLong7, kLong8},
      // The real-coding operators can be chosen once "real" opens their boxes.
      {"UNDX", {"codingGroup:2", "undxRadio"}, {{"undxSdEdit", true}, {"blxAlphaEdit", false}}, nullptr, kShort7, kShort8},
      {"UNDX then BLX-alpha",
       {"codingGroup:2", "undxRadio", "blxAlphaRadio"},
       {{"blxAlphaEdit", true}, {"undxSdEdit", false}},
       nullptr,
       kShort7,
       kShort8},
      {"Normal", {"codingGroup:2", "normalMutationRadio"}, {{"normalSdEdit", true}, {"uniformSizeEdit", false}}, nullptr, kShort7, kShort8},
      {"Normal then Uniform",
       {"codingGroup:2", "normalMutationRadio", "uniformMutationRadio"},
       {{"uniformSizeEdit", true}, {"normalSdEdit", false}},
       nullptr,
       kShort7,
       kShort8},
      {"Tournament", {"tournamentRadio"}, {{"tournamentSizeEdit", true}, {"rouletteFactorEdit", false}, {"rouletteOffsetEdit", false}}, nullptr, kLong7, kLong8},
      {"Random", {"randomRadio"}, {{"tournamentSizeEdit", false}, {"rouletteFactorEdit", false}, {"rouletteOffsetEdit", false}}, nullptr, kLong7, kLong8},
      {"Tournament then Roulette",
       {"tournamentRadio", "rouletteRadio"},
       {{"tournamentSizeEdit", false}, {"rouletteFactorEdit", true}, {"rouletteOffsetEdit", true}},
       nullptr,
       kLong7,
       kLong8},
      {"Elite Strategy off", {"eliteCheck"}, {{"eliteRateEdit", false}}, nullptr, kLong7, kLong8},
      {"Elite Strategy off and on", {"eliteCheck", "eliteCheck"}, {{"eliteRateEdit", true}}, nullptr, kLong7, kLong8},
      {"Sharing on", {"sharingCheck"}, {{"sigmaShareEdit", true}}, nullptr, kLong7, kLong8},
      {"Multimodal1", {"functionGroup:1"}, {{"expressionEdit", false}}, nullptr, kLong7, kLong8},
      {"Multimodal2", {"functionGroup:2"}, {{"expressionEdit", false}}, nullptr, kLong7, kLong8},
      {"Multimodal1 then Input?", {"functionGroup:1", "functionGroup:0"}, {{"expressionEdit", true}}, nullptr, kLong7, kLong8},
  };
  return cases;
}

void Click(MainWindow& f, const QString& what) {
  if (what.contains(':')) {
    const QStringList parts = what.split(':');
    auto* group = f.findChild<ChoiceGroup*>(parts[0]);
    QVERIFY(group);
    QTest::mouseClick(group->Item(parts[1].toInt()), Qt::LeftButton);
    return;
  }
  auto* button = f.findChild<QAbstractButton*>(what);
  QVERIFY2(button, qPrintable(what));
  QVERIFY2(button->isEnabled(), qPrintable(what + " cannot be clicked"));
  QTest::mouseClick(button, Qt::LeftButton);
}

}  // namespace

class OptionHandlersTest : public QObject {
  Q_OBJECT

 private slots:
  void table_data() {
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(Cases().size()); ++i) QTest::newRow(Cases()[i].name) << i;
  }
  void table() {
    QFETCH(int, index);
    const Case& c = Cases()[static_cast<std::size_t>(index)];
    Harness h;
    for (const char* click : c.clicks) {
      Click(h.f(), QString::fromLatin1(click));
      if (QTest::currentTestFailed()) return;
    }
    for (const Expect& e : c.enabled) {
      QWidget* w = h.f().findChild<QWidget*>(QString::fromLatin1(e.control));
      QVERIFY2(w, e.control);
      QVERIFY2(OwnEnabled(w) == e.on, qPrintable(QStringLiteral("%1 should be %2").arg(e.control, e.on ? "on" : "off")));
    }
    if (c.label8) QCOMPARE(h.f().countCaptionLabel->text(), QString::fromLatin1(c.label8));
    QCOMPARE(h.f().realCrossoverGroup->title(), QString::fromLatin1(c.title7));
    QCOMPARE(h.f().realMutationGroup->title(), QString::fromLatin1(c.title8));
  }

  // The radio buttons of one box form one choice, and the panel reads it.
  void panelReadsTheChoices() {
    Harness h;
    MainWindow& f = h.f();
    QTest::mouseClick(f.codingGroup->Item(2), Qt::LeftButton);
    QTest::mouseClick(f.undxRadio, Qt::LeftButton);
    QVERIFY(!f.blxAlphaRadio->isChecked());
    QVERIFY(!f.ReadPanel().blx_crossover);
    QTest::mouseClick(f.normalMutationRadio, Qt::LeftButton);
    QVERIFY(!f.uniformMutationRadio->isChecked());
    QVERIFY(!f.ReadPanel().uniform_mutation);
    QTest::mouseClick(f.randomRadio, Qt::LeftButton);
    QCOMPARE(f.ReadPanel().selection, SelectionMethod::Random);
    QTest::mouseClick(f.tournamentRadio, Qt::LeftButton);
    QCOMPARE(f.ReadPanel().selection, SelectionMethod::Tournament);
    QTest::mouseClick(f.codingGroup->Item(2), Qt::LeftButton);
    QCOMPARE(f.ReadPanel().coding, Coding::Real);
    QTest::mouseClick(f.functionGroup->Item(2), Qt::LeftButton);
    QCOMPARE(f.ReadPanel().function, FunctionChoice::Multimodal2);
    QTest::mouseClick(f.sharingCheck, Qt::LeftButton);
    QVERIFY(f.ReadPanel().sharing);
    QTest::mouseClick(f.eliteCheck, Qt::LeftButton);
    QVERIFY(!f.ReadPanel().elitism);
    for (auto [button, method] : {std::pair{f.rmhcRadio, SearchMethod::RMHC}, {f.nahcRadio, SearchMethod::NAHC},
                                  {f.sahcRadio, SearchMethod::SAHC}, {f.gaRadio, SearchMethod::GA}}) {
      QTest::mouseClick(button, Qt::LeftButton);
      QCOMPARE(f.ReadPanel().method, method);
      int checked = 0;
      for (QRadioButton* b : {f.gaRadio, f.sahcRadio, f.nahcRadio, f.rmhcRadio}) checked += b->isChecked();
      QCOMPARE(checked, 1);
    }
    // Each setting is read from its own box, in the order of the settings.
    QLineEdit* const boxes[kSettingCount] = {
        f.expressionEdit,     f.xLowEdit,           f.xHighEdit,       f.generationsEdit, f.populationSizeEdit,
        f.crossoverRateEdit,  f.mutationRateEdit,   f.bitLengthEdit,   f.eliteRateEdit,   f.tournamentSizeEdit,
        f.rouletteFactorEdit, f.rouletteOffsetEdit, f.sigmaShareEdit,  f.evaluationsEdit, f.blxAlphaEdit,
        f.undxSdEdit,         f.uniformSizeEdit,    f.normalSdEdit};
    for (int i = 0; i < kSettingCount; ++i) {
      const Setting setting = static_cast<Setting>(i);
      QLineEdit* edit = boxes[i];
      QCOMPARE(f.EditFor(setting), edit);
      edit->setText(QStringLiteral("box %1").arg(i + 1));
    }
    const PanelSettings panel = f.ReadPanel();
    for (int i = 0; i < kSettingCount; ++i)
      QCOMPARE(QString::fromStdString(panel.text(static_cast<Setting>(i))), QStringLiteral("box %1").arg(i + 1));
    // A suggested roulette offset goes into rouletteOffsetEdit, its first digits in view.
    f.RouletteOffsetSuggested("12.5");
    QCOMPARE(f.rouletteOffsetEdit->text(), QString("12.5"));
    QCOMPARE(f.rouletteOffsetEdit->cursorPosition(), 0);
  }

  // The panel is locked from draw to Reset: a locked group keeps its
  // controls' own states and they apply again when it opens.
  void lockingKeepsOwnStates() {
    Harness h;
    MainWindow& f = h.f();
    QTest::mouseClick(f.tournamentRadio, Qt::LeftButton);  // tournamentSizeEdit on, rouletteFactorEdit off
    f.drawButton->click();
    QVERIFY(!f.tournamentSizeEdit->isEnabled());
    QVERIFY(OwnEnabled(f.tournamentSizeEdit));
    f.resetButton->click();
    QVERIFY(f.tournamentSizeEdit->isEnabled());
    QVERIFY(!f.rouletteFactorEdit->isEnabled());
  }

  // After draw and Reset every part is enabled as the choices' clicks left
  // it before draw: the real-coded panels only for real coding, a climber's
  // panels grey, the selection's own boxes as chosen.
  void resetLeavesTheStatesTheChoicesLeft_data() {
    QTest::addColumn<int>("coding");
    QTest::addColumn<QString>("method");
    for (int coding = 0; coding < 3; ++coding)
      for (const char* method : {"gaRadio", "sahcRadio", "nahcRadio", "rmhcRadio"})
        QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(coding).arg(method))) << coding << QString(method);
  }
  void resetLeavesTheStatesTheChoicesLeft() {
    QFETCH(int, coding);
    QFETCH(QString, method);
    Harness h;
    MainWindow& f = h.f();
    f.codingGroup->Item(coding)->click();
    f.findChild<QRadioButton*>(method)->click();
    std::map<QString, bool> before;
    const QList<QWidget*> parts = f.centralWidget()->findChildren<QWidget*>();
    for (QWidget* w : parts)
      if (!w->objectName().isEmpty()) before[w->objectName()] = OwnEnabled(w);
    h.Draw();
    QVERIFY2(h.messages.isEmpty(), qPrintable(h.messages.join("\n")));
    f.resetButton->click();
    for (QWidget* w : parts)
      if (!w->objectName().isEmpty())
        QVERIFY2(OwnEnabled(w) == before[w->objectName()], qPrintable(w->objectName()));
  }

  // The result group is empty until something is drawn.
  void resultIsEmptyBeforeDraw() {
    Harness h;
    MainWindow& f = h.f();
    QCOMPARE(f.countLabel->text(), QString());
    QCOMPARE(f.bestXLabel->text(), QString());
    QCOMPARE(f.bestValueLabel->text(), QString());
    h.Draw();
    QCOMPARE(f.countLabel->text(), QStringLiteral("1"));
  }
};

QTEST_MAIN(OptionHandlersTest)
#include "option_handlers_test.moc"
