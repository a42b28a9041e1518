// The landscape window ("Landscape", Run > Landscape…): the exact landscape
// of the problem on the charts under the binary, Gray and integer
// neighbourhoods: the curve with every local optimum of the chosen one, a
// band of the basins steepest ascent flows into, the Hamming cliffs, and
// the figures side by side with a line that says what they mean.
// Worked out on a thread of its own; follows draw and Load, stops at Reset,
// a new problem and closing.
#pragma once

#include <QTimer>
#include <QWidget>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "landscape/landscape.h"

class QButtonGroup;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace allelon::ui {

class MainWindow;

// What the view draws of one neighbourhood, worked out on the worker thread:
// at most a marker or two per pixel column, however many optima there are.
struct LandscapePicture {
  struct Marker {
    float x = 0, f = 0;
    uint32_t basin = 0;  // index of the optimum, for its colour
    bool strict = false;
    bool global = false;
  };
  std::vector<Marker> optima;                // of each neighbourhood, by x
  std::vector<uint32_t> band;                // per column, the optimum most climbs there reach
  std::vector<LandscapePicture::Marker> cliffs;  // binary's optima that Gray has not
};

// The curve, the optima of the chosen neighbourhood and the band of basins.
class LandscapeView : public QWidget {
  Q_OBJECT
 public:
  explicit LandscapeView(QWidget* parent = nullptr);
  // Nothing to draw but `text` (none: blank).
  void ShowText(const QString& text);
  void Show(const landscape::Landscape& l, const LandscapePicture& picture, float x_first, float x_last);
  QSize sizeHint() const override { return {900, 380}; }
  // The basin colours: optimum i is drawn in Colour(i).
  static QColor Colour(uint32_t index);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  const landscape::Landscape* landscape_ = nullptr;
  const LandscapePicture* picture_ = nullptr;
  float x_first_ = 0, x_last_ = 1;
};

class LandscapeWindow : public QWidget {
  Q_OBJECT
 public:
  LandscapeWindow(MainWindow& main, QWidget* parent);
  ~LandscapeWindow() override;

  // --- The controls, each also findable by its name as objectName. ---
  QRadioButton *binaryRadio, *grayRadio, *integerRadio;
  LandscapeView* view;
  QTableWidget* table;
  QLabel *statusLabel, *summaryLabel, *legendLabel;
  QProgressBar* progressBar;
  QPushButton *cancelButton, *computeButton;

  // --- What the main window tells it. ---
  // A problem was drawn or loaded: its landscape replaces the last one.
  void ProblemChanged();
  // Reset: the problem is gone.
  void ProblemCleared();
  // Stops any work and waits for its thread.
  void Stop();

  // True while a worker thread is alive (a cancelled one included).
  bool Working() const;
  // The landscape shown (none while there is nothing to show).
  const landscape::Landscape* Result() const { return result_ ? &*result_ : nullptr; }
  landscape::Neighbourhood Chosen() const;
  // The line in words under the table, for a landscape.
  static QString Summary(const landscape::Landscape& l);

  // More points than this are worked out only once the user agrees.
  static constexpr int32_t kAskAboveBits = 24;
  static constexpr uint32_t kColumns = 1024;
  // Asks a yes-or-no question (the tests answer it).
  std::function<bool(const QString& question)> ask;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  struct Job;
  void BuildWindow();
  // Works out the landscape of the problem on the charts; a large one only
  // when `agreed` or once the user agrees.
  void Compute(bool agreed);
  void Cancel();
  void JobEnded(uint64_t ticket);
  void ShowProgress();
  void ShowResult();
  void FillTable();
  void Redraw();
  QString Estimate(const ProblemSettings& p) const;

  MainWindow& main_;
  QButtonGroup* choice_ = nullptr;
  std::vector<std::shared_ptr<Job>> jobs_;
  uint64_t wanted_ = 0;  // the ticket of the job whose answer is wanted (0: none)
  uint64_t next_ticket_ = 1;
  bool stale_ = true;  // the problem changed while the window was hidden
  std::optional<landscape::Landscape> result_;
  std::array<LandscapePicture, 3> pictures_;
  float x_first_ = 0, x_last_ = 1;
  QTimer progress_timer_;
};

}  // namespace allelon::ui
