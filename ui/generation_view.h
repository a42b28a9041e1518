// The Generation view (Run > Generation, Ctrl+G): the step on screen string
// by string, as the textbook's table has a generation. For the GA each row
// is an individual of the population selection read (its string, x, f(x),
// fitness, chance p, expected and actual picks) beside the row of the next
// population made in its place (parents, cut, the new string with its
// crossing site marked and its mutated bits highlighted, new x and f(x),
// elite); for a climber, the pass: the row before, each neighbour tried,
// the row after. Sums and averages under the table; a click on a row marks
// the new individual on the function chart, and hovering a point of the
// chart selects its row.
//
// While the view is open the run reports every step to it (nothing when it
// is closed), and the table is refreshed at most once a frame: live while
// the run is paused or stepped, or any step the replay shows (made again
// by the run's timeline).
#pragma once

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <optional>

#include "core/step_trace.h"

class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

namespace allelon::ui {

class MainWindow;

class GenerationModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // Numbers for sorting; the new string's cut (-1: none) and mutated
  // positions (bit k: position k) for drawing it.
  enum Role { SortRole = Qt::UserRole + 1, CutRole, MutatedRole };

  explicit GenerationModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

  void SetGeneration(const GenerationTrace& trace);
  void SetPass(const PassTrace& trace);
  void Clear();
  bool IsPass() const { return pass_.has_value(); }
  bool Empty() const { return !generation_ && !pass_; }
  int64_t Step() const { return generation_ ? generation_->generation : pass_ ? pass_->pass : 0; }
  const GenerationTrace* Generation() const { return generation_ ? &*generation_ : nullptr; }
  const PassTrace* Pass() const { return pass_ ? &*pass_ : nullptr; }
  void SetDecimalSeparator(char separator) { separator_ = separator; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // The sums and averages line under the table.
  QString Totals() const;
  // The whole table: CSV with every number in full (the batch runner's
  // shortest texts), or Markdown as shown, with the sums and averages.
  QString Csv() const;
  QString Markdown() const;
  // Where row `row`'s individual stands on the function chart: the new
  // individual of a GA row, the climber's point of a pass row.
  std::optional<QPointF> ChartPoint(int row) const;

 private:
  QString Cell(int row, int column, bool full) const;
  QString Number(double v, int digits) const;
  std::optional<GenerationTrace> generation_;
  std::optional<PassTrace> pass_;
  char separator_ = '.';
};

// Draws a bit string in a monospace font: a bar at the crossing site and
// the mutated (or flipped) bits in a highlight.
class BitStringDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class GenerationView : public QWidget {
  Q_OBJECT
 public:
  explicit GenerationView(MainWindow& window);
  ~GenerationView() override;

  QLabel* stepLabel;
  QTableView* table;
  QLabel* totalsLabel;
  QPushButton *copyCsvButton, *copyMarkdownButton, *exportCsvButton, *exportMarkdownButton;
  GenerationModel* model;
  QSortFilterProxyModel* proxy;

  // Brings the table up to the step on screen; the frame timer calls it.
  void Refresh();
  // Table refreshes so far (at most one a frame; while the run goes on its
  // own, at most one every kGoingRefreshMs).
  long Refreshes() const { return refreshes_; }
  // The function chart's series that marks the chosen row's individual.
  int MarkSlot() const { return mark_slot_; }
  // Selects the row of the chart's point nearest `viewport_pos` within a
  // few pixels, as hovering does; returns the row or -1.
  int SelectRowAt(QPoint viewport_pos);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Listener;
  void Show(int64_t step);
  void MarkChosenRow();
  void Export(bool markdown);

  MainWindow& window_;
  std::unique_ptr<Listener> listener_;
  QTimer frame_timer_;
  static constexpr int kGoingRefreshMs = 125;
  QElapsedTimer since_show_;
  int mark_slot_ = -1;
  bool marked_ = false;
  int fitted_columns_ = 0;
  long refreshes_ = 0;
  int64_t shown_step_ = 0;     // 0: nothing shown
  bool shown_replay_ = false;  // the step shown came from the replay
};

// Adds "Generation" (Ctrl+G) to the Run menu; the view is made when first asked for.
void AddGenerationView(MainWindow& window);
// The window's Generation view, if it has been opened.
GenerationView* FindGenerationView(MainWindow& window);

}  // namespace allelon::ui
