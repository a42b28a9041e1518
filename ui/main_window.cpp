// The main window's construction: every control at its place with its
// caption and starting state, the menus, and the wiring of the handlers.
#include "ui/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <cstdio>
#include <cstdlib>

#include "ui/app_settings.h"
#include "ui/chart.h"
#include "ui/controls.h"
#include "ui/generation_view.h"
#include "ui/readable_text.h"

namespace allelon::ui {

namespace {

constexpr int kClientWidth = 846;
constexpr int kClientHeight = 398;

const QColor kRed(255, 0, 0);
const QColor kGreen(0, 128, 0);
const QColor kBlue(0, 0, 255);

template <class W>
W* Place(W* widget, const char* name, int x, int y, int w, int h) {
  widget->setObjectName(QLatin1String(name));
  widget->setGeometry(x, y, w, h);
  return widget;
}

// A label whose design height is that of one 12-pixel line: the text is
// centred on the line it was designed for, and the label grows to fit its
// text as a self-sizing label does.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int y, int w, int h,
                  bool fit_text = true) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  const int line = std::max(h, label->fontMetrics().height());
  const int width = fit_text ? std::max(w, label->sizeHint().width()) : w;
  label->setGeometry(x, y + h / 2 - line / 2, width, line);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return label;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const QString& text, int x, int y, int w, int h) {
  auto* edit = Place(new QLineEdit(text, parent), name, x, y, w, h);
  edit->setTextMargins(0, 0, 0, 0);
  return edit;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int x) {
  auto* button = Place(new QPushButton(caption, parent), name, x, 370, 41, 25);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("MainWindow"));
  setWindowTitle(kAppTitle);
  setFont(WindowFont());
  run_.SetSeedSource([this] { return run_seed_; });

  labels_ = {"", "", ""};  // nothing to report before the first draw

  BuildWindow();
  BuildMenus();
  ConnectHandlers();
  BuildReplay();
  AddGenerationView(*this);

  flush_timer_.setSingleShot(true);
  connect(&flush_timer_, &QTimer::timeout, this, [this] {
    // Runs from the event loop, which no exception may reach; a display
    // that cannot be brought up to date now is tried again at the next change.
    try {
      FlushDisplay();
    } catch (...) {
    }
  });
  connect(&run_timer_, &QTimer::timeout, this, &MainWindow::DriveRun);
  since_flush_.start();

  open_file_dialog = [this] {
    return QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("All files (*)"));
  };
  save_file_dialog = [this](const QString& filter) {
    return QFileDialog::getSaveFileName(this, QString(), QString(), filter);
  };
  show_message = [this](const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, kAppTitle, text, QMessageBox::Ok, this);
    box.exec();
  };
  exit_process = [](int code) {
    std::fflush(nullptr);
    std::quick_exit(code);
  };
  ask_seed = [this](uint32_t current) -> std::optional<QString> {
    bool ok = false;
    const QString text = QInputDialog::getText(this, kAppTitle, QStringLiteral("Seed for every draw and Load (0 to 4294967295):"),
                                               QLineEdit::Normal, QString::number(current), &ok);
    if (!ok) return std::nullopt;
    return text;
  };
  quit_application = [] { QCoreApplication::quit(); };
  open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); };

  // The status bar: notes about the settings and what the last action did.
  offsetNoteLabel = new QLabel(this);
  offsetNoteLabel->setObjectName(QStringLiteral("offsetNoteLabel"));
  offsetNoteLabel->setMinimumWidth(0);
  offsetNoteLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  restoreOffsetButton = new QPushButton(this);
  restoreOffsetButton->setObjectName(QStringLiteral("restoreOffsetButton"));
  restoreOffsetButton->setAutoDefault(false);
  restoreOffsetButton->hide();
  statusBar()->setObjectName(QStringLiteral("statusBar"));
  statusBar()->setSizeGripEnabled(false);
  statusBar()->addWidget(offsetNoteLabel, 1);
  offsetNoteLabel->hide();  // until draw has something to say
  statusBar()->addPermanentWidget(restoreOffsetButton);
  connect(restoreOffsetButton, &QPushButton::clicked, this, &MainWindow::onRestoreOffsetClicked);
  BuildNotes();
  // A text typed into the box is the user's own: the offer to restore goes.
  connect(rouletteOffsetEdit, &QLineEdit::textEdited, this, [this] {
    replaced_offset_.reset();
    ShowOffsetNote();
  });

  // The client area opens at its designed size under the menu bar, centred;
  // a larger window gives the charts the room it adds (LayOutClient).
  centralWidget()->setMinimumSize(kClientWidth, kClientHeight);
  centralWidget()->installEventFilter(this);
  adjustSize();
  setMinimumSize(sizeHint());
  resize(sizeHint());
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == centralWidget() && event->type() == QEvent::Resize) {
    LayOutClient(centralWidget()->size());
    ShowOffsetNote();  // its whole text or its shorter form, as the width allows
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::LayOutClient(QSize client) {
  QWidget* area = centralWidget();
  if (designed_.empty()) {
    for (QWidget* w : area->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) designed_.emplace_back(w, w->geometry());
  }
  // The room beyond the designed size: two thirds of the width to the
  // function chart, the rest to the history chart; the height to both charts.
  const int extra_w = std::max(0, client.width() - kClientWidth), extra_h = std::max(0, client.height() - kClientHeight);
  const int to_function = extra_w * 2 / 3, to_history = extra_w - to_function;
  for (const auto& [w, r] : designed_) {
    QRect g = r;
    if (w == functionChart) {
      g.setSize(r.size() + QSize(to_function, extra_h));
    } else if (w == historyChart) {
      g = QRect(r.x() + to_function, r.y(), r.width() + to_history, r.height() + extra_h);
    } else if (r.x() >= 600) {  // the real-coded panels, under the history chart
      g = QRect(r.x() + to_function, r.y() + extra_h, r.width() + to_history, r.height());
    } else if (r.x() >= 426) {  // the middle column of settings
      g.moveLeft(r.x() + to_function);
    } else {  // under the function chart: method, result, expression, buttons, function
      g.moveTop(r.y() + extra_h);
      if (w == expressionEdit || w == progressBar) g.setWidth(r.width() + to_function);
      else if (w == functionGroup) g.moveLeft(r.x() + to_function);
    }
    if (w->geometry() != g) w->setGeometry(g);
  }
}

MainWindow::~MainWindow() {
  if (step_thread_.joinable()) step_thread_.join();  // the step's run goes with the window
  // The Generation view listens to the run and draws on the function
  // chart: it goes while both are there.
  delete FindGenerationView(*this);
}

void MainWindow::BuildWindow() {
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("ClientArea"));
  setCentralWidget(client);

  // --- Charts. ---
  functionChart = Place(new ChartView(client), "functionChart", 2, 2, 421, 261);
  functionChart->AddLineSeries(QStringLiteral("f(x)"), kRed);                         // slot 0: the curve
  functionChart->AddPointSeries(PointPlot::Pointer::Star, kGreen, 2);             // slot 1: the population
  functionChart->AddPointSeries(PointPlot::Pointer::Circle, kRed, 4);             // slot 2: the best point
  // Slot 3: the exact optimum, a hollow diamond. It arrives from a thread
  // after the problem is drawn; the axes leave it alone, so they never move then.
  functionChart->AddPointSeries(PointPlot::Pointer::Diamond, QColor(214, 0, 214), 6);
  functionChart->SetFollowed(kOptimumSlot, false);
  functionChart->chart()->setTitle(QString());

  historyChart = Place(new ChartView(client), "historyChart", 600, 8, 241, 193);
  historyChart->AddLineSeries(QStringLiteral("best"), kRed);                        // slot 0: the best history
  historyChart->AddLineSeries(QStringLiteral("average"), kGreen);                   // slot 1: the average history
  historyChart->chart()->legend()->setAlignment(Qt::AlignTop);
  historyChart->chart()->legend()->show();
  historyChart->chart()->setMargins(QMargins(2, 5, 8, 2));
  historyChart->AxisX()->setTitleText(QStringLiteral("generation"));
  historyChart->AxisY()->setTitleText(QStringLiteral("fitness"));
  historyChart->SetAnimatedZoom(8);
  historyChart->AddRightAxisLineSeries(QStringLiteral("diversity"), kBlue);        // slot 2: the diversity, hidden
  historyChart->AxisRight()->setTitleText(QStringLiteral("bits"));

  // --- Search method. ---
  methodGroup = Place(new QGroupBox(QStringLiteral("Search Method"), client), "methodGroup", 4, 266, 227, 61);
  gaRadio = Place(new QRadioButton(QStringLiteral("GA"), methodGroup), "gaRadio", 4, 16, 37, 17);
  methodSeparator = Place(new Bevel(methodGroup), "methodSeparator", 44, 12, 3, 45);
  methodSeparator->setFrameShape(QFrame::VLine);
  sahcRadio = Place(new QRadioButton(QStringLiteral("SAHC"), methodGroup), "sahcRadio", 52, 16, 51, 17);
  nahcRadio = Place(new QRadioButton(QStringLiteral("NAHC"), methodGroup), "nahcRadio", 110, 16, 53, 17);
  rmhcRadio = Place(new QRadioButton(QStringLiteral("RMHC"), methodGroup), "rmhcRadio", 170, 16, 53, 17);
  evaluationsLabel = MakeLabel(methodGroup, "evaluationsLabel", QStringLiteral("Evaluation Time  "), 62, 38, 90, 12, false);
  evaluationsEdit = MakeEdit(methodGroup, "evaluationsEdit", QString(), 156, 34, 59, 20);

  // --- Result. ---
  resultGroup = Place(new QGroupBox(QStringLiteral("Result"), client), "resultGroup", 234, 266, 189, 61);
  countCaptionLabel = MakeLabel(resultGroup, "countCaptionLabel", QStringLiteral("Generation    : "), 8, 18, 82, 12);
  countLabel = MakeLabel(resultGroup, "countLabel", QString(), 100, 18, 85, 12, false);
  maximumCaptionLabel = MakeLabel(resultGroup, "maximumCaptionLabel", QStringLiteral("Maximum (X,Y) = "), 6, 38, 88, 12);
  bestXLabel = MakeLabel(resultGroup, "bestXLabel", QString(), 100, 38, 85, 12, false);
  bestValueLabel = MakeLabel(resultGroup, "bestValueLabel", QString(), 144, 38, 43, 12, false);
  // bestXLabel may run under bestValueLabel, as the two halves of one "(x, y)" text.
  bestValueLabel->raise();
  // The group is locked with the inputs from draw to Reset, but it shows the
  // run's result: its texts keep their normal colour.
  KeepTextReadableWhenDisabled(resultGroup);

  // --- Expression, progress, run control. ---
  expressionLabel = MakeLabel(client, "expressionLabel", QStringLiteral("Y ="), 14, 338, 17, 12);
  expressionEdit = MakeEdit(client, "expressionEdit", QString(), 34, 334, 281, 20);
  progressBar = Place(new QProgressBar(client), "progressBar", 2, 358, 313, 8);
  progressBar->setTextVisible(false);
  progressBar->setRange(0, 100);
  progressBar->setValue(0);

  drawButton = MakeButton(client, "drawButton", QStringLiteral("draw"), 2);
  startButton = MakeButton(client, "startButton", QStringLiteral("start"), 46);
  stopButton = MakeButton(client, "stopButton", QStringLiteral("stop"), 90);
  stepButton = MakeButton(client, "stepButton", QStringLiteral("step"), 134);
  resetButton = MakeButton(client, "resetButton", QStringLiteral("Reset"), 178);
  buttonSeparator = Place(new Bevel(client), "buttonSeparator", 222, 370, 5, 26);
  loadButton = MakeButton(client, "loadButton", QStringLiteral("Load"), 230);
  saveButton = MakeButton(client, "saveButton", QStringLiteral("Save"), 274);

  functionGroup = new ChoiceGroup(QStringLiteral("Function"),
                                {QStringLiteral("Input?"), QStringLiteral("Multimodal1"), QStringLiteral("Multimodal2")},
                                1, client);
  Place(functionGroup, "functionGroup", 322, 330, 101, 65);

  // --- X size. ---
  rangeGroup = Place(new QGroupBox(QStringLiteral("X size"), client), "rangeGroup", 426, 2, 169, 49);
  xLowEdit = MakeEdit(rangeGroup, "xLowEdit", QString(), 8, 20, 49, 20);
  rangeLabel = MakeLabel(rangeGroup, "rangeLabel", QStringLiteral("≦ X ＜"), 64, 24, 39, 12);
  xHighEdit = MakeEdit(rangeGroup, "xHighEdit", QString(), 112, 20, 49, 20);

  // --- Parameter. ---
  parameterGroup = Place(new QGroupBox(QStringLiteral("Parameter"), client), "parameterGroup", 426, 54, 169, 141);
  generationsLabel = MakeLabel(parameterGroup, "generationsLabel", QStringLiteral("Generation"), 8, 20, 55, 12);
  generationsEdit = MakeEdit(parameterGroup, "generationsEdit", QString(), 100, 16, 61, 20);
  populationSizeLabel = MakeLabel(parameterGroup, "populationSizeLabel", QStringLiteral("Population Size"), 8, 44, 78, 12);
  populationSizeEdit = MakeEdit(parameterGroup, "populationSizeEdit", QString(), 100, 40, 61, 20);
  crossoverRateLabel = MakeLabel(parameterGroup, "crossoverRateLabel", QStringLiteral("Crossover Rate"), 8, 68, 80, 12);
  crossoverRateEdit = MakeEdit(parameterGroup, "crossoverRateEdit", QString(), 100, 64, 61, 20);
  mutationRateLabel = MakeLabel(parameterGroup, "mutationRateLabel", QStringLiteral("Mutation Rate"), 8, 92, 72, 12);
  mutationRateEdit = MakeEdit(parameterGroup, "mutationRateEdit", QString(), 100, 88, 61, 20);
  bitLengthLabel = MakeLabel(parameterGroup, "bitLengthLabel", QStringLiteral("Maximum Length"), 8, 116, 86, 12);
  bitLengthEdit = MakeEdit(parameterGroup, "bitLengthEdit", QString(), 100, 112, 61, 20);

  // --- Coding. ---
  codingGroup = new ChoiceGroup(QStringLiteral("Coding"),
                                {QStringLiteral("binary"), QStringLiteral("gray"), QStringLiteral("real")}, 3, client);
  Place(codingGroup, "codingGroup", 426, 198, 169, 33);

  // --- Selection method. ---
  selectionGroup = Place(new QGroupBox(QStringLiteral("Selection Method"), client), "selectionGroup", 426, 234, 169, 117);
  rouletteRadio = Place(new QRadioButton(QStringLiteral("Roulette"), selectionGroup), "rouletteRadio", 8, 20, 65, 17);
  rouletteFactorEdit = MakeEdit(selectionGroup, "rouletteFactorEdit", QString(), 72, 19, 21, 20);
  rouletteOffsetLabel = MakeLabel(selectionGroup, "rouletteOffsetLabel", QStringLiteral("f +"), 96, 22, 14, 12);
  rouletteOffsetEdit = MakeEdit(selectionGroup, "rouletteOffsetEdit", QString(), 116, 19, 45, 20);
  tournamentRadio = Place(new QRadioButton(QStringLiteral("Tournament"), selectionGroup), "tournamentRadio", 8, 44, 81, 17);
  tournamentSizeEdit = MakeEdit(selectionGroup, "tournamentSizeEdit", QString(), 92, 43, 21, 20);
  randomRadio = Place(new QRadioButton(QStringLiteral("Random"), selectionGroup), "randomRadio", 8, 68, 65, 17);
  eliteCheck = Place(new QCheckBox(QStringLiteral("Elite Strategy"), selectionGroup), "eliteCheck", 8, 92, 97, 17);
  eliteRateEdit = MakeEdit(selectionGroup, "eliteRateEdit", QString(), 100, 89, 37, 20);

  // --- Sharing. ---
  sharingGroup = Place(new QGroupBox(QStringLiteral("Sharing"), client), "sharingGroup", 426, 354, 169, 41);
  sharingCheck = Place(new QCheckBox(QStringLiteral("On"), sharingGroup), "sharingCheck", 12, 16, 41, 17);
  sigmaShareLabel = MakeLabel(sharingGroup, "sigmaShareLabel", QStringLiteral("Sigma Share"), 66, 18, 64, 12);
  sigmaShareEdit = MakeEdit(sharingGroup, "sigmaShareEdit", QString(), 134, 16, 27, 20);

  // --- Real-coded crossover and mutation. ---
  realCrossoverGroup = Place(new QGroupBox(QStringLiteral("RealGA Crossover (only real coding)"), client), "realCrossoverGroup", 600,
                    208, 241, 89);
  blxAlphaRadio = Place(new QRadioButton(QStringLiteral("BLX-alpha"), realCrossoverGroup), "blxAlphaRadio", 16, 32, 81, 17);
  blxAlphaLabel = MakeLabel(realCrossoverGroup, "blxAlphaLabel", QStringLiteral("alpha"), 136, 32, 27, 12);
  blxAlphaEdit = MakeEdit(realCrossoverGroup, "blxAlphaEdit", QString(), 176, 32, 49, 20);
  undxRadio = Place(new QRadioButton(QStringLiteral("UNDX"), realCrossoverGroup), "undxRadio", 16, 64, 73, 17);
  undxSdLabel = MakeLabel(realCrossoverGroup, "undxSdLabel", QStringLiteral("SD"), 136, 64, 15, 12);
  undxSdEdit = MakeEdit(realCrossoverGroup, "undxSdEdit", QString(), 176, 64, 49, 20);

  realMutationGroup = Place(new QGroupBox(QStringLiteral("RealGA Mutation (only real coding)"), client), "realMutationGroup", 600,
                    304, 241, 89);
  uniformMutationRadio =
      Place(new QRadioButton(QStringLiteral("Uniform distribution"), realMutationGroup), "uniformMutationRadio", 16, 24, 121, 17);
  uniformSizeLabel = MakeLabel(realMutationGroup, "uniformSizeLabel", QStringLiteral("size"), 144, 24, 20, 12);
  uniformSizeEdit = MakeEdit(realMutationGroup, "uniformSizeEdit", QString(), 176, 24, 49, 20);
  normalMutationRadio =
      Place(new QRadioButton(QStringLiteral("Normal distribution"), realMutationGroup), "normalMutationRadio", 16, 56, 121, 17);
  normalSdLabel = MakeLabel(realMutationGroup, "normalSdLabel", QStringLiteral("SD"), 144, 56, 15, 12);
  normalSdEdit = MakeEdit(realMutationGroup, "normalSdEdit", QString(), 176, 56, 49, 20);

  for (int i = 0; i < codingGroup->Count(); ++i)
    codingGroup->Item(i)->setObjectName(QStringLiteral("codingGroup_item%1").arg(i));
  for (int i = 0; i < functionGroup->Count(); ++i)
    functionGroup->Item(i)->setObjectName(QStringLiteral("functionGroup_item%1").arg(i));

  // --- Texts and choices at start-up. ---
  // In the order of the settings they hold.
  edits_ = {expressionEdit,  xLowEdit,  xHighEdit,  generationsEdit,  populationSizeEdit,  crossoverRateEdit,  mutationRateEdit,  bitLengthEdit,  eliteRateEdit,
            tournamentSizeEdit, rouletteFactorEdit, rouletteOffsetEdit, sigmaShareEdit, evaluationsEdit, blxAlphaEdit, undxSdEdit, uniformSizeEdit, normalSdEdit};
  // The numbers are typed and read in the user's own notation, so the
  // defaults are written with the user's decimal separator (the expression
  // is not a number and keeps its text).
  const char separator = DecimalSeparator();
  for (int i = 0; i < kSettingCount; ++i) {
    const Setting setting = static_cast<Setting>(i);
    std::string text = DefaultSettingText(setting);
    if (setting != Setting::Expression && separator != '.') {
      for (char& c : text)
        if (c == '.') c = separator;
    }
    edits_[i]->setText(QString::fromStdString(text));
    edits_[i]->setCursorPosition(0);
  }

  gaRadio->setChecked(true);
  rouletteRadio->setChecked(true);
  eliteCheck->setChecked(true);
  sharingCheck->setChecked(false);
  blxAlphaRadio->setChecked(true);
  uniformMutationRadio->setChecked(true);
  codingGroup->SetItemIndex(0);
  functionGroup->SetItemIndex(0);

  for (QWidget* off : std::initializer_list<QWidget*>{tournamentSizeEdit, sigmaShareEdit, evaluationsEdit, undxSdEdit, normalSdEdit, realCrossoverGroup, realMutationGroup,
                                                      startButton, stopButton, stepButton, resetButton, saveButton})
    off->setEnabled(false);
}

void MainWindow::BuildMenus() {
  mainMenuBar = new QMenuBar(this);
  mainMenuBar->setObjectName(QStringLiteral("mainMenuBar"));
  setMenuBar(mainMenuBar);
  fileMenu = mainMenuBar->addMenu(QStringLiteral("File(&F)"));
  fileMenu->setObjectName(QStringLiteral("fileMenu"));
  exitAction = fileMenu->addAction(QStringLiteral("Exit(&E)"));
  exitAction->setObjectName(QStringLiteral("exitAction"));
  runMenu = mainMenuBar->addMenu(QStringLiteral("Run(&R)"));
  runMenu->setObjectName(QStringLiteral("runMenu"));
  fixSeedAction = runMenu->addAction(QStringLiteral("Fix Seed…"));
  fixSeedAction->setObjectName(QStringLiteral("fixSeedAction"));
  clockSeedAction = runMenu->addAction(QStringLiteral("Seed from Clock"));
  clockSeedAction->setObjectName(QStringLiteral("clockSeedAction"));
  clockSeedAction->setCheckable(true);
  clockSeedAction->setChecked(true);
  AddExperimentAction();
  AddLandscapeAction();
  speedMenu = mainMenuBar->addMenu(QStringLiteral("Speed(&S)"));
  speedMenu->setObjectName(QStringLiteral("speedMenu"));
  auto* speeds = new QActionGroup(this);
  speeds->setExclusive(true);
  const QString speed_captions[] = {QStringLiteral("as fast as possible"), QStringLiteral("100 per second"),
                                    QStringLiteral("20 per second"), QStringLiteral("5 per second"),
                                    QStringLiteral("1 per second")};
  for (int i = 0; i < static_cast<int>(speedActions.size()); ++i) {
    QAction* action = speedMenu->addAction(speed_captions[i]);
    action->setObjectName(QStringLiteral("speedAction%1").arg(i));
    action->setCheckable(true);
    action->setChecked(i == 0);
    action->setShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_0 + i)));
    speeds->addAction(action);
    speedActions[i] = action;
  }
  helpMenu = mainMenuBar->addMenu(QStringLiteral("Help(&H)"));
  helpMenu->setObjectName(QStringLiteral("helpMenu"));
  aboutAction = helpMenu->addAction(QStringLiteral("About(&A)"));
  aboutAction->setObjectName(QStringLiteral("aboutAction"));
  webSiteAction = helpMenu->addAction(QStringLiteral("Web Site"));
  webSiteAction->setObjectName(QStringLiteral("webSiteAction"));
  userGuideAction = helpMenu->addAction(QStringLiteral("User Guide"));
  userGuideAction->setObjectName(QStringLiteral("userGuideAction"));
  userGuideAction->setShortcut(QKeySequence(Qt::Key_F1));

  historyChartMenu = new QMenu(this);
  historyChartMenu->setObjectName(QStringLiteral("historyChartMenu"));
  copyBitmapAction = historyChartMenu->addAction(QStringLiteral("ビットマップ形式でコピー"));
  copyBitmapAction->setObjectName(QStringLiteral("copyBitmapAction"));
  copySvgAction = historyChartMenu->addAction(QStringLiteral("メタファイル形式でコピー"));
  copySvgAction->setObjectName(QStringLiteral("copySvgAction"));
  historySavePngAction = historyChartMenu->addAction(QStringLiteral("Save as PNG…"));
  historySavePngAction->setObjectName(QStringLiteral("historySavePngAction"));
  historySaveSvgAction = historyChartMenu->addAction(QStringLiteral("Save as SVG…"));
  historySaveSvgAction->setObjectName(QStringLiteral("historySaveSvgAction"));
  historyChartMenu->addSeparator();
  diversityAction = historyChartMenu->addAction(QStringLiteral("diversity"));
  diversityAction->setObjectName(QStringLiteral("diversityAction"));
  diversityAction->setCheckable(true);
  diversityAction->setChecked(false);
  historyChart->SetPopupMenu(historyChartMenu);

  functionChartMenu = new QMenu(this);
  functionChartMenu->setObjectName(QStringLiteral("functionChartMenu"));
  functionCopyBitmapAction = functionChartMenu->addAction(QStringLiteral("ビットマップ形式でコピー"));
  functionCopyBitmapAction->setObjectName(QStringLiteral("functionCopyBitmapAction"));
  functionCopySvgAction = functionChartMenu->addAction(QStringLiteral("メタファイル形式でコピー"));
  functionCopySvgAction->setObjectName(QStringLiteral("functionCopySvgAction"));
  functionSavePngAction = functionChartMenu->addAction(QStringLiteral("Save as PNG…"));
  functionSavePngAction->setObjectName(QStringLiteral("functionSavePngAction"));
  functionSaveSvgAction = functionChartMenu->addAction(QStringLiteral("Save as SVG…"));
  functionSaveSvgAction->setObjectName(QStringLiteral("functionSaveSvgAction"));
  functionChart->SetPopupMenu(functionChartMenu);
}

void MainWindow::ConnectHandlers() {
  connect(drawButton, &QPushButton::clicked, this, &MainWindow::onDrawClicked);
  connect(startButton, &QPushButton::clicked, this, &MainWindow::onStartClicked);
  connect(stopButton, &QPushButton::clicked, this, &MainWindow::onStopResumeClicked);
  connect(stepButton, &QPushButton::clicked, this, &MainWindow::onStepClicked);
  connect(resetButton, &QPushButton::clicked, this, &MainWindow::onResetClicked);
  connect(loadButton, &QPushButton::clicked, this, &MainWindow::onLoadClicked);
  connect(saveButton, &QPushButton::clicked, this, &MainWindow::onSaveClicked);

  // The option handlers run whenever their choice changes, by mouse,
  // keyboard or program (Load's switch to "gray" runs the Coding handler).
  connect(eliteCheck, &QCheckBox::toggled, this, &MainWindow::onEliteToggled);
  connect(sharingCheck, &QCheckBox::toggled, this, &MainWindow::onSharingToggled);
  auto on_check = [this](QRadioButton* button, void (MainWindow::*handler)()) {
    connect(button, &QRadioButton::toggled, this, [this, handler](bool checked) {
      if (checked) (this->*handler)();
    });
  };
  on_check(rouletteRadio, &MainWindow::onRouletteChosen);
  on_check(tournamentRadio, &MainWindow::onTournamentChosen);
  on_check(randomRadio, &MainWindow::onRandomChosen);
  on_check(gaRadio, &MainWindow::onGaChosen);
  on_check(sahcRadio, &MainWindow::onClimberChosen);
  on_check(nahcRadio, &MainWindow::onClimberChosen);
  on_check(rmhcRadio, &MainWindow::onClimberChosen);
  on_check(blxAlphaRadio, &MainWindow::onBlxAlphaChosen);
  on_check(undxRadio, &MainWindow::onUndxChosen);
  on_check(uniformMutationRadio, &MainWindow::onUniformMutationChosen);
  on_check(normalMutationRadio, &MainWindow::onNormalMutationChosen);
  connect(codingGroup, &ChoiceGroup::Click, this, &MainWindow::onCodingChosen);
  connect(functionGroup, &ChoiceGroup::Click, this, &MainWindow::onFunctionChosen);

  connect(exitAction, &QAction::triggered, this, &MainWindow::onExitTriggered);
  connect(fixSeedAction, &QAction::triggered, this, &MainWindow::onFixSeedTriggered);
  connect(clockSeedAction, &QAction::triggered, this, &MainWindow::onClockSeedTriggered);
  connect(aboutAction, &QAction::triggered, this, &MainWindow::onAboutTriggered);
  connect(webSiteAction, &QAction::triggered, this, &MainWindow::onWebSiteTriggered);
  connect(userGuideAction, &QAction::triggered, this, &MainWindow::onUserGuideTriggered);
  connect(copyBitmapAction, &QAction::triggered, this, &MainWindow::onCopyBitmapTriggered);
  connect(copySvgAction, &QAction::triggered, this, &MainWindow::onCopySvgTriggered);
  connect(historySavePngAction, &QAction::triggered, this, [this] { SaveChartPng(historyChart); });
  connect(historySaveSvgAction, &QAction::triggered, this, [this] { SaveChartSvg(historyChart); });
  connect(diversityAction, &QAction::toggled, this, &MainWindow::onDiversityToggled);
  connect(functionCopyBitmapAction, &QAction::triggered, this, [this] { CopyChartBitmap(functionChart); });
  connect(functionCopySvgAction, &QAction::triggered, this, [this] { CopyChartSvg(functionChart); });
  connect(functionSavePngAction, &QAction::triggered, this, [this] { SaveChartPng(functionChart); });
  connect(functionSaveSvgAction, &QAction::triggered, this, [this] { SaveChartSvg(functionChart); });
  for (int i = 0; i < static_cast<int>(speedActions.size()); ++i)
    connect(speedActions[i], &QAction::triggered, this, [this, i] { onSpeedChosen(i); });
}

}  // namespace allelon::ui
