/*
 * Shows one step of the run as a table in its own window: either a genetic-algorithm generation
 * (each row's string, value, fitness, selection share, parents, cut and child) or a climber's pass
 * (the row before, each neighbour tried, the row after). GenerationModel holds whichever trace it
 * was given last and renders each cell for display, sorting, CSV and Markdown. BitStringDelegate
 * paints every cell, drawing bit strings with the crossing site as a gap and mutated bits
 * highlighted. GenerationView installs its Listener as the run's trace observer only while shown.
 * A 16 ms timer then calls Refresh, which copies the latest report into the model or has the run's
 * timeline make a missed step again. Hovering over the function chart selects the nearest row, and
 * the selected row is marked on the chart as a dot.
 */
#include "ui/generation_view.h"

#include <QAction>
#include <QElapsedTimer>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <limits>
#include <new>

#include "core/errors.h"
#include "core/format.h"
#include "io/bitstring_file.h"
#include "ui/chart.h"
#include "ui/main_window.h"
#include "ui/replay_window.h"

namespace allelon::ui {

namespace {

// Column order of the generation table; kGaColumns is the count that sizes kGaHeaders, and these
// values are compared directly with column numbers in Cell, data, Csv and Markdown.
enum GaColumn { kRow, kString, kX, kF, kFitness, kP, kExpected, kPicked, kParents, kCut, kNewString, kNewX, kNewF, kElite, kGaColumns };
// Column order of the pass table; kPassColumns sizes kPassHeaders and is the column count whenever
// a pass is held.
enum PassColumn { kStep, kBit, kPassString, kPassX, kPassF, kAccepted, kPassColumns };

const char* const kGaHeaders[kGaColumns] = {"#",       "string", "x",          "f(x)",  "fitness",  "p",        "expected",
                                            "picked",  "parents", "cut",       "new string", "new x", "new f(x)", "elite"};
const char* const kPassHeaders[kPassColumns] = {"step", "bit", "string", "x", "f(x)", "accepted"};

// Adds each Bit to '0', so bits {1,0,1} with len 3 give "101".
QString BitsText(const Bit* row, int32_t len) {
  QString s(len, QLatin1Char('0'));
  for (int32_t k = 0; k < len; ++k) s[k] = QLatin1Char(static_cast<char>('0' + row[k]));
  return s;
}

// Rows of a pass: the row before, each neighbour, the row after.
int PassRows(const PassTrace& p) { return static_cast<int>(p.tried.size()) + 2; }

// Quotes a field only when it holds a comma or a double quote, doubling the quotes inside, so a"b
// becomes "a""b" while 1.5 stays as it is.
QString CsvField(QString s) {
  if (s.contains(QLatin1Char(',')) || s.contains(QLatin1Char('"'))) {
    s.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
  }
  return s;
}

}  // namespace

// --- The model ---

void GenerationModel::SetGeneration(const GenerationTrace& trace) {
  // The reset brackets let the proxy and table drop every index before the shape changes; pass_ is
  // cleared first so rowCount and columnCount take the generation branch, and the optional is
  // filled only when empty so an existing one is assigned over.
  beginResetModel();
  pass_.reset();
  if (!generation_) generation_.emplace();
  *generation_ = trace;
  endResetModel();
}

// The model holds a generation or a pass, never both; the reset drops the other.
void GenerationModel::SetPass(const PassTrace& trace) {
  beginResetModel();
  generation_.reset();
  pass_ = trace;
  endResetModel();
}

void GenerationModel::Clear() {
  beginResetModel();
  generation_.reset();
  pass_.reset();
  endResetModel();
}

// A flat table: a generation gives pop rows, a pass gives its tried neighbours plus 2, and an
// empty model gives 0.
int GenerationModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return generation_ ? generation_->pop : pass_ ? PassRows(*pass_) : 0;
}

// With nothing held this still reports the generation's columns, so the header keeps its shape in
// an empty table.
int GenerationModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return pass_ ? static_cast<int>(kPassColumns) : static_cast<int>(kGaColumns);
}

// Real-coded generations rename the two string columns to gene; the section checks keep the header
// arrays from being read past their ends.
QVariant GenerationModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (pass_) return section < kPassColumns ? QString::fromLatin1(kPassHeaders[section]) : QVariant();
  if (generation_ && generation_->real && (section == kString || section == kNewString))
    return section == kString ? QStringLiteral("gene") : QStringLiteral("new gene");
  return section < kGaColumns ? QString::fromLatin1(kGaHeaders[section]) : QVariant();
}

QString GenerationModel::Number(double v, int digits) const {
  QString s = QString::number(v, 'g', digits);
  if (separator_ != '.') s.replace(QLatin1Char('.'), QLatin1Char(separator_));
  return s;
}

// A cell's text: as shown (`full` false), or in full for CSV.
QString GenerationModel::Cell(int row, int column, bool full) const {
  // `single` takes the float columns and `real` the double ones; with `full` both switch to
  // ShortestText, for CSV, instead of the rounded display text.
  auto single = [&](float v) { return full ? QString::fromStdString(ShortestText(v)) : Number(v, 7); };
  auto real = [&](double v, int digits) { return full ? QString::fromStdString(ShortestText(v)) : Number(v, digits); };
  if (generation_) {
    const GenerationTrace& t = *generation_;
    // The child is looked up for every column before the switch, so `row` must be below pop; data
    // checks this against rowCount.
    const GenerationTrace::Child& c = t.children[row];
    switch (column) {
      case kRow: return QString::number(row);
      case kString: return t.real ? single(t.gene[row]) : BitsText(t.Row(row), t.len);
      case kX: return single(t.x[row]);
      case kF: return single(t.f[row]);
      case kFitness: return single(t.fitness[row]);
      case kP: return real(t.p[row], 4);
      case kExpected: return real(t.Expected(row), 3);
      case kPicked: return QString::number(t.picked[row]);
      case kParents:
        // A negative second parent marks a child made from one row; two parents show as "a × b".
        return c.parents[1] < 0 ? QString::number(c.parents[0])
                                : QStringLiteral("%1 × %2").arg(c.parents[0]).arg(c.parents[1]);
      // A negative cut means the pair was not crossed.
      case kCut: return c.cut < 0 ? QStringLiteral("none") : QString::number(c.cut);
      case kNewString:
        if (t.real) {
          // A mutated real gene shows its value before and after, as "before → after".
          return c.gene_mutated ? single(c.gene_before) + QStringLiteral(" → ") + single(t.child_gene[row])
                                : single(t.child_gene[row]);
        }
        return BitsText(t.ChildRow(row), t.len);
      case kNewX: return single(t.child_x[row]);
      case kNewF: return single(t.child_f[row]);
      case kElite: return c.elite ? QStringLiteral("yes") : QString();
      default: return {};
    }
  }
  if (pass_) {
    const PassTrace& p = *pass_;
    // Row 0 is the state before the pass, row `last` the state after, and rows in between map to
    // tried[row - 1]: with 3 neighbours there are 5 rows and row 2 shows tried[1].
    const int last = PassRows(p) - 1;
    const bool neighbour = row > 0 && row < last;
    const PassTrace::Neighbour* n = neighbour ? &p.tried[static_cast<std::size_t>(row - 1)] : nullptr;
    switch (column) {
      case kStep: return row == 0 ? QStringLiteral("before") : row == last ? QStringLiteral("after") : QString::number(row);
      case kBit: return n ? QString::number(n->bit) : QString();
      case kPassString:
        return BitsText(row == 0 ? p.before_bits.data() : n ? p.TriedRow(static_cast<std::size_t>(row - 1)) : p.after_bits.data(), p.len);
      case kPassX: return single(row == 0 ? p.before_x : n ? n->x : p.after_x);
      case kPassF: return single(row == 0 ? p.before_f : n ? n->f : p.after_f);
      case kAccepted: return n ? (n->accepted ? QStringLiteral("accepted") : QStringLiteral("rejected")) : QString();
      default: return {};
    }
  }
  return {};
}

QVariant GenerationModel::data(const QModelIndex& index, int role) const {
  // Rejects rows past the held trace, so Cell's unchecked indexing is never reached with them.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const int row = index.row(), column = index.column();
  if (role == Qt::DisplayRole) return Cell(row, column, false);
  if (role == Qt::TextAlignmentRole) {
    // Strings, parents and the accepted column are left-aligned; numbers are right-aligned.
    const bool text = pass_ ? column == kPassString || column == kAccepted : column == kString || column == kNewString || column == kParents;
    return QVariant::fromValue(Qt::AlignVCenter | (text ? Qt::AlignLeft : Qt::AlignRight));
  }
  // CutRole feeds the delegate's gap; -1 means no gap and is what every other cell gets.
  if (role == CutRole) {
    if (generation_ && column == kNewString) return generation_->children[row].cut;
    return -1;
  }
  // MutatedRole is a mask where bit k marks string position k: a binary child gets its mutation
  // mask, a pass neighbour the single bit it flipped (bit 3 gives 8), and all other cells 0.
  if (role == MutatedRole) {
    if (generation_ && column == kNewString && !generation_->real) return generation_->children[row].mutated;
    if (pass_ && column == kPassString && row > 0 && row < PassRows(*pass_) - 1)
      return 1u << pass_->tried[static_cast<std::size_t>(row - 1)].bit;
    return 0u;
  }
  if (role == Qt::ToolTipRole && generation_ && column == kNewString) {
    const GenerationTrace::Child& c = generation_->children[row];
    // Chosen in order: elite copy, single-parent child, uncrossed copy, then a crossing at `cut`.
    QString tip = c.elite ? QStringLiteral("elite: a copy of row %1").arg(c.parents[0])
                  : c.parents[1] < 0 ? QStringLiteral("row %1 kept as it was").arg(c.parents[0])
                  : c.cut < 0 ? QStringLiteral("not crossed: a copy of row %1").arg(c.parents[0])
                              : QStringLiteral("row %1 up to position %2, then row %3").arg(c.parents[0]).arg(c.cut).arg(c.parents[1]);
    // Real-coded children are left out of the mutation count, since their mutation shows in the
    // cell text.
    if (std::popcount(c.mutated) > 0 && !generation_->real) tip += QStringLiteral("; mutated at %1 position(s)").arg(std::popcount(c.mutated));
    return tip;
  }
  // Sort keys for the proxy: numbers stay numbers so they sort by value rather than as text, and
  // bit strings sort as text.
  if (role == SortRole) {
    if (generation_) {
      const GenerationTrace& t = *generation_;
      const GenerationTrace::Child& c = t.children[row];
      switch (column) {
        case kRow: return row;
        case kString: return t.real ? QVariant(t.gene[row]) : QVariant(BitsText(t.Row(row), t.len));
        case kX: return t.x[row];
        case kF: return t.f[row];
        case kFitness: return t.fitness[row];
        case kP: return t.p[row];
        case kExpected: return t.Expected(row);
        case kPicked: return static_cast<qlonglong>(t.picked[row]);
        // Sorts by first parent, then second: 3 × 7 gives 3000007, while row 3 alone (second
        // parent -1) gives 2999999 and so comes just before it.
        case kParents: return c.parents[0] * 1e6 + c.parents[1];
        case kCut: return c.cut;
        case kNewString: return t.real ? QVariant(t.child_gene[row]) : QVariant(BitsText(t.ChildRow(row), t.len));
        case kNewX: return t.child_x[row];
        case kNewF: return t.child_f[row];
        case kElite: return c.elite ? 1 : 0;
        default: return {};
      }
    }
    if (pass_) {
      const PassTrace& p = *pass_;
      const int last = PassRows(p) - 1;
      const PassTrace::Neighbour* n = row > 0 && row < last ? &p.tried[static_cast<std::size_t>(row - 1)] : nullptr;
      switch (column) {
        case kStep: return row;
        case kBit: return n ? n->bit : -1;
        case kPassX: return row == 0 ? p.before_x : n ? n->x : p.after_x;
        case kPassF: return row == 0 ? p.before_f : n ? n->f : p.after_f;
        case kAccepted: return n ? (n->accepted ? 1 : 0) : -1;
        // The remaining pass column, the string, sorts by its full text.
        default: return Cell(row, column, true);
      }
    }
  }
  return {};
}

// Sums, averages and maxima over the population; an empty population divides by 1, and its maxima
// stay at minus infinity.
QString GenerationModel::Totals() const {
  if (generation_) {
    const GenerationTrace& t = *generation_;
    double f = 0, fitness = 0, p = 0, expected = 0, nf = 0;
    int64_t picked = 0;
    float max_f = -std::numeric_limits<float>::infinity(), max_nf = max_f;
    for (int32_t i = 0; i < t.pop; ++i) {
      f += t.f[i];
      fitness += t.fitness[i];
      p += t.p[i];
      expected += t.Expected(i);
      picked += t.picked[i];
      nf += t.child_f[i];
      max_f = std::max(max_f, t.f[i]);
      max_nf = std::max(max_nf, t.child_f[i]);
    }
    const double n = t.pop > 0 ? t.pop : 1;
    return QStringLiteral("Sum: f(x) %1, fitness %2, p %3, expected %4, picked %5, new f(x) %6\n"
                          "Average: f(x) %7, fitness %8, new f(x) %9    Maximum: f(x) %10, new f(x) %11")
        .arg(Number(f, 7), Number(fitness, 7), Number(p, 4), Number(expected, 4))
        .arg(picked)
        .arg(Number(nf, 7), Number(f / n, 7), Number(fitness / n, 7), Number(nf / n, 7), Number(max_f, 7),
             Number(max_nf, 7));
  }
  // Counts the accepted neighbours; a restart row of 0 or more is named, a negative one means no
  // restart.
  if (pass_) {
    int accepted = 0;
    for (const PassTrace::Neighbour& n : pass_->tried) accepted += n.accepted ? 1 : 0;
    return QStringLiteral("Row %1: %2 neighbour(s) tried, %3 accepted; %4")
        .arg(pass_->climber)
        .arg(pass_->tried.size())
        .arg(accepted)
        .arg(pass_->restart >= 0 ? QStringLiteral("value unchanged: restart on row %1").arg(pass_->restart)
                                 : QStringLiteral("no restart"));
  }
  return {};
}

// The header replaces spaces with underscores ("new string" becomes new_string), and cells use
// their full text so no digits are lost to display rounding.
QString GenerationModel::Csv() const {
  QString s;
  const int columns = columnCount();
  for (int c = 0; c < columns; ++c) s += (c ? QStringLiteral(",") : QString()) + headerData(c, Qt::Horizontal).toString().replace(QLatin1Char(' '), QLatin1Char('_'));
  s += QLatin1Char('\n');
  for (int r = 0; r < rowCount(); ++r) {
    for (int c = 0; c < columns; ++c) {
      QString cell = Cell(r, c, true);
      // The × and → separators are turned into plain spaces, so "3 × 7" is written as "3 7".
      if (generation_ && c == kParents) cell.replace(QStringLiteral(" × "), QStringLiteral(" "));
      if (generation_ && c == kNewString && generation_->real) cell.replace(QStringLiteral(" → "), QStringLiteral(" "));
      s += (c ? QStringLiteral(",") : QString()) + CsvField(cell);
    }
    s += QLatin1Char('\n');
  }
  return s;
}

// A title naming the step, a header, a rule row, one line per row in its shown text, then the
// totals.
QString GenerationModel::Markdown() const {
  QString s;
  const int columns = columnCount();
  auto line = [&](const QStringList& cells) {
    s += QStringLiteral("| ") + cells.join(QStringLiteral(" | ")) + QStringLiteral(" |\n");
  };
  QStringList header, rule;
  for (int c = 0; c < columns; ++c) {
    header << headerData(c, Qt::Horizontal).toString();
    rule << QStringLiteral("---");
  }
  s += generation_ ? QStringLiteral("Generation %1\n\n").arg(generation_->generation)
                   : pass_ ? QStringLiteral("Pass %1\n\n").arg(pass_->pass) : QString();
  line(header);
  line(rule);
  for (int r = 0; r < rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < columns; ++c) {
      QString cell = Cell(r, c, false);
      // The loop runs only when a trace is held, so with no pass a generation is present; only
      // binary children get marks.
      if (!pass_ && !generation_->real && c == kNewString) {
        // The crossing site as a bar, mutated bits in bold.
        const GenerationTrace::Child& ch = generation_->children[r];
        QString marked;
        for (int k = 0; k < cell.size(); ++k) {
          // A bar goes before position `cut` and mutated bits are bolded: "1011" with cut 2 and
          // bit 3 mutated gives "10|1**1**".
          if (k == ch.cut) marked += QLatin1Char('|');
          marked += (ch.mutated >> k) & 1u ? QStringLiteral("**%1**").arg(cell[k]) : QString(cell[k]);
        }
        cell = marked;
      }
      // Every pipe, the cut bar included, is escaped so it does not split the Markdown cell.
      cells << cell.replace(QLatin1Char('|'), QStringLiteral("\\|"));
    }
    line(cells);
  }
  const QString totals = Totals();
  // Each line break in the totals becomes two spaces and a break, a Markdown hard line break.
  if (!totals.isEmpty()) s += QLatin1Char('\n') + QString(totals).replace(QLatin1Char('\n'), QStringLiteral("  \n")) + QLatin1Char('\n');
  return s;
}

// Where a row sits on the function chart: a generation row at its child's new x and f, a pass row
// at its before, neighbour or after point.
std::optional<QPointF> GenerationModel::ChartPoint(int row) const {
  if (generation_ && row >= 0 && row < generation_->pop) return QPointF(generation_->child_x[row], generation_->child_f[row]);
  if (pass_ && row >= 0 && row < PassRows(*pass_)) {
    const PassTrace& p = *pass_;
    const int last = PassRows(p) - 1;
    if (row == 0) return QPointF(p.before_x, p.before_f);
    if (row == last) return QPointF(p.after_x, p.after_f);
    const PassTrace::Neighbour& n = p.tried[static_cast<std::size_t>(row - 1)];
    return QPointF(n.x, n.f);
  }
  return std::nullopt;
}

// --- The bit strings ---

void BitStringDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // This delegate draws every column of the table, so all cells use the fixed font; the roles give
  // -1 and 0, meaning no gap and no highlight, for cells that are not bit strings.
  const int cut = index.data(GenerationModel::CutRole).toInt();
  const uint32_t mutated = index.data(GenerationModel::MutatedRole).toUInt();
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const QString text = opt.text;
  // Clearing the text lets the style draw only the background and the selection; the text is drawn
  // below by hand.
  opt.text.clear();
  QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
  painter->save();
  const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  painter->setFont(font);
  const QFontMetrics metrics(font);
  const int advance = metrics.horizontalAdvance(QLatin1Char('0'));
  const QRect area = opt.rect.adjusted(4, 0, -4, 0);
  const bool selected = opt.state & QStyle::State_Selected;
  const QColor ink = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
  const int n = static_cast<int>(text.size());
  // Position k's left edge: a gap of 4 pixels at the crossing site.
  auto left = [&](int k) { return area.left() + k * advance + (cut >= 0 && k >= cut ? 4 : 0); };
  // A few calls a cell, however long the string: the plain bits in one run
  // of text on each side of the cut, then the mutated ones over a highlight.
  QString plain = text;
  // The mask has 32 bits, so only the first 32 positions can be highlighted; each mutated
  // character is blanked in `plain` and drawn later over its highlight.
  for (int k = 0; k < n && k < 32; ++k) {
    if (!((mutated >> k) & 1u)) continue;
    plain[k] = QLatin1Char(' ');
    painter->fillRect(QRect(left(k), area.top() + 2, advance, area.height() - 4), QColor(255, 196, 0));
  }
  painter->setPen(ink);
  // A cut outside 0..n draws the whole string as one run.
  const int split = cut >= 0 && cut <= n ? cut : n;
  painter->drawText(QRect(left(0), area.top(), split * advance, area.height()), Qt::AlignVCenter | Qt::AlignLeft, plain.left(split));
  if (split < n)
    painter->drawText(QRect(left(split), area.top(), (n - split) * advance, area.height()), Qt::AlignVCenter | Qt::AlignLeft, plain.mid(split));
  // A 2-pixel blue bar sits in the 4-pixel gap, starting 3 pixels left of position `cut`.
  if (cut >= 0 && cut <= n) painter->fillRect(QRect(left(cut) - 3, area.top() + 2, 2, area.height() - 4), QColor(0, 90, 230));
  painter->setPen(QColor(160, 0, 0));
  // Mutated characters are drawn last, in dark red, over their highlights.
  for (int k = 0; k < n && k < 32; ++k)
    if ((mutated >> k) & 1u) painter->drawText(QRect(left(k), area.top(), advance, area.height()), Qt::AlignVCenter | Qt::AlignLeft, text.mid(k, 1));
  painter->restore();
}

// Wide enough for the fixed-font string plus 14 pixels: 20 characters at 8 pixels give 174, or the
// style's own width if that is larger.
QSize BitStringDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QSize base = QStyledItemDelegate::sizeHint(option, index);
  const QFontMetrics metrics(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  const int chars = static_cast<int>(index.data().toString().size());
  return QSize(std::max(base.width(), chars * metrics.horizontalAdvance(QLatin1Char('0')) + 14), base.height());
}

// --- The view ---

// Keeps the run's last report while the view is open.
class GenerationView::Listener : public StepTraceObserver {
 public:
  // Keeps a copy of the report and drops any pass, so only the latest kind of step is held;
  // `fresh` tells Refresh there is something new.
  void GenerationTraced(const GenerationTrace& t) override {
    if (!generation) generation.emplace();
    *generation = t;
    pass.reset();
    fresh = true;
  }
  void PassTraced(const PassTrace& t) override {
    if (!pass) pass.emplace();
    *pass = t;
    generation.reset();
    fresh = true;
  }
  // The generation or pass number of the held report, 0 when none is held.
  int64_t Step() const { return generation ? generation->generation : pass ? pass->pass : 0; }
  std::optional<GenerationTrace> generation;
  std::optional<PassTrace> pass;
  // Set by each report and cleared once Refresh has shown it or taken a step from the timeline.
  bool fresh = false;
};

// The proxy sorts by SortRole, and a single-selection row mode keeps one chosen individual at a
// time.
GenerationView::GenerationView(MainWindow& window)
    : QWidget(&window, Qt::Window), window_(window), listener_(std::make_unique<Listener>()) {
  setObjectName(QStringLiteral("generationView"));
  setWindowTitle(QStringLiteral("Generation"));
  stepLabel = new QLabel(this);
  stepLabel->setObjectName(QStringLiteral("stepLabel"));
  table = new QTableView(this);
  table->setObjectName(QStringLiteral("generationTable"));
  model = new GenerationModel(this);
  proxy = new QSortFilterProxyModel(this);
  proxy->setSourceModel(model);
  proxy->setSortRole(GenerationModel::SortRole);
  table->setModel(proxy);
  table->setSortingEnabled(true);
  table->sortByColumn(-1, Qt::AscendingOrder);  // row order until a header is clicked
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setItemDelegate(new BitStringDelegate(table));
  table->verticalHeader()->hide();
  // Rows are sized from the font, plus 6 pixels.
  table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  table->setWordWrap(false);
  totalsLabel = new QLabel(this);
  totalsLabel->setObjectName(QStringLiteral("totalsLabel"));
  totalsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  copyCsvButton = new QPushButton(QStringLiteral("Copy CSV"), this);
  copyMarkdownButton = new QPushButton(QStringLiteral("Copy Markdown"), this);
  exportCsvButton = new QPushButton(QStringLiteral("Export CSV…"), this);
  exportMarkdownButton = new QPushButton(QStringLiteral("Export Markdown…"), this);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(copyCsvButton);
  buttons->addWidget(copyMarkdownButton);
  buttons->addStretch();
  buttons->addWidget(exportCsvButton);
  buttons->addWidget(exportMarkdownButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(stepLabel);
  layout->addWidget(table, 1);
  layout->addWidget(totalsLabel);
  layout->addLayout(buttons);

  connect(copyCsvButton, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(model->Csv()); });
  connect(copyMarkdownButton, &QPushButton::clicked, this,
          [this] { QApplication::clipboard()->setText(model->Markdown()); });
  connect(exportCsvButton, &QPushButton::clicked, this, [this] { Export(false); });
  connect(exportMarkdownButton, &QPushButton::clicked, this, [this] { Export(true); });
  // Choosing a row moves the mark on the chart.
  connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { MarkChosenRow(); });

  // The mark: a large dot on the chosen individual, which the axes do not follow.
  mark_slot_ = window_.functionChart->AddPointSeries(PointPlot::Pointer::Circle, QColor(0, 90, 230), 7);
  window_.functionChart->SetFollowed(mark_slot_, false);

  // About 60 ticks a second; each tick runs Refresh, which decides whether anything needs showing.
  frame_timer_.setInterval(16);
  connect(&frame_timer_, &QTimer::timeout, this, &GenerationView::Refresh);
  resize(900, 420);
}

// The window deletes the view first of all, while its run and chart are there.
GenerationView::~GenerationView() {
  // Detaches the listener before it is destroyed with the view, so the run is not left calling it.
  window_.run().SetTraceObserver(nullptr);
  window_.functionChart->viewport()->removeEventFilter(this);
}

void GenerationView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The listener and the hover filter are attached only while the view is shown; mouse tracking
  // makes moves with no button held reach the filter.
  window_.run().SetTraceObserver(listener_.get());
  window_.functionChart->viewport()->installEventFilter(this);
  window_.functionChart->viewport()->setMouseTracking(true);
  frame_timer_.start();
  Refresh();
}

void GenerationView::hideEvent(QHideEvent* event) {
  // Closed, the run reports nothing, and costs nothing more.
  window_.run().SetTraceObserver(nullptr);
  // The dropped reports and the cleared mark leave nothing stale for the next showing.
  listener_->generation.reset();
  listener_->pass.reset();
  frame_timer_.stop();
  window_.functionChart->viewport()->removeEventFilter(this);
  window_.functionChart->viewport()->setMouseTracking(false);
  window_.functionChart->SetPoints(mark_slot_, {});
  marked_ = false;
  QWidget::hideEvent(event);
}

bool GenerationView::eventFilter(QObject* watched, QEvent* event) {
  // Only moves with no button held choose a row; the event is then passed on so the chart still
  // receives it.
  if (event->type() == QEvent::MouseMove && static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton)
    SelectRowAt(static_cast<QMouseEvent*>(event)->position().toPoint());
  return QWidget::eventFilter(watched, event);
}

// Finds the row whose chart point lies nearest the pointer within 6 pixels (squared distance at
// most 36); on a tie the later row wins, and points that are not finite are skipped.
int GenerationView::SelectRowAt(QPoint viewport_pos) {
  constexpr double kReach = 6;
  int best = -1;
  double best_d = kReach * kReach;
  for (int r = 0; r < model->rowCount(); ++r) {
    const std::optional<QPointF> p = model->ChartPoint(r);
    if (!p || !std::isfinite(p->x()) || !std::isfinite(p->y())) continue;
    const QPointF at = window_.functionChart->DataToViewport(*p);
    const double dx = at.x() - viewport_pos.x(), dy = at.y() - viewport_pos.y();
    if (dx * dx + dy * dy <= best_d) {
      best_d = dx * dx + dy * dy;
      best = r;
    }
  }
  if (best >= 0) {
    // The table may be sorted, so the source row is mapped to its place in the proxy before
    // selecting it.
    const QModelIndex index = proxy->mapFromSource(model->index(best, 0));
    table->selectRow(index.row());
    table->scrollTo(index);
  }
  // Returns the source row chosen, or -1 when no point was near enough.
  return best;
}

void GenerationView::MarkChosenRow() {
  const QModelIndexList rows = table->selectionModel()->selectedRows();
  std::vector<SeriesPoint> mark;
  if (!rows.isEmpty()) {
    // The selection is in proxy rows; mapping back gives the model row whose point is marked.
    if (const std::optional<QPointF> p = model->ChartPoint(proxy->mapToSource(rows.first()).row()))
      mark.push_back(SeriesPoint{p->x(), p->y()});
  }
  // The chart is drawn again only when the mark moves.
  if (mark.empty() && !marked_) return;
  marked_ = !mark.empty();
  window_.functionChart->SetPoints(mark_slot_, mark);
}

void GenerationView::Show(int64_t step) {
  (void)step;
  // The chosen row stays chosen from step to step.
  const QModelIndexList rows = table->selectionModel()->selectedRows();
  // Remembered as a source row so the same population index is chosen again after the reset,
  // whatever order the table is sorted in.
  const int chosen = rows.isEmpty() ? -1 : proxy->mapToSource(rows.first()).row();
  model->SetDecimalSeparator(window_.DecimalSeparator());
  // The listener holds at most one of the two, so the model ends up with that one.
  if (listener_->generation) model->SetGeneration(*listener_->generation);
  if (listener_->pass) model->SetPass(*listener_->pass);
  const bool climber = model->IsPass();
  // The columns fit their contents when the table takes a new shape (the
  // header reads a sample of the rows, not all of a large population).
  if (model->columnCount() != fitted_columns_) {
    fitted_columns_ = model->columnCount();
    table->resizeColumnsToContents();
  }
  // A total is shown only for the GA; other methods read "of 0".
  const int64_t steps = window_.run().settings().problem.method == SearchMethod::GA
                            ? window_.run().settings().ga.generations
                            : 0;
  stepLabel->setText(climber ? QStringLiteral("Pass %1").arg(model->Step())
                             : QStringLiteral("Generation %1 of %2: the population selection read, and the next "
                                              "population made in its rows' places")
                                   .arg(model->Step())
                                   .arg(steps));
  totalsLabel->setText(model->Totals());
  // The check keeps an old choice out of a smaller table.
  if (chosen >= 0 && chosen < model->rowCount()) table->selectRow(proxy->mapFromSource(model->index(chosen, 0)).row());
  MarkChosenRow();
  ++refreshes_;
  // Restarted here so Refresh can pace live updates from the last time a step was shown.
  since_show_.start();
}

// Decides on each tick: clear when there is no run or no step, show a fresh live report (paced
// while running), skip a step already shown, or have the timeline make the wanted step again.
void GenerationView::Refresh() {
  RunController& run = window_.run();
  // Empties the model and the listener, shows `why` in place of the step, and removes the chart
  // mark.
  auto nothing = [&](const QString& why) {
    if (!model->Empty()) model->Clear();
    listener_->generation.reset();
    listener_->pass.reset();
    listener_->fresh = false;
    shown_step_ = 0;
    stepLabel->setText(why);
    totalsLabel->clear();
    if (marked_) window_.functionChart->SetPoints(mark_slot_, {});
    marked_ = false;
  };
  if (!run.state().store.present()) return nothing(QStringLiteral("No run: draw (or Load) a problem and start it."));
  ReplayWindow* replay = window_.Replay();
  // The step wanted is the replay window's when one is open, otherwise the number of steps made.
  const int64_t target = replay ? replay->Step() : window_.StepsMade();
  if (target <= 0) return nothing(QStringLiteral("No step made yet: start the run, or step it."));
  // Live: the run's last report. While the run goes on its own the table
  // follows a few times a second (a table redrawn every frame would cost
  // the run half its speed, and numbers changing faster cannot be read);
  // paused or stepped, at the next frame.
  const bool going = run.running() && !run.paused();
  // While running, a fresh report waits until kGoingRefreshMs have passed since the last one
  // shown; it stays fresh and is picked up on a later tick.
  if (!replay && listener_->fresh && going && since_show_.isValid() && since_show_.elapsed() < kGoingRefreshMs) return;
  if (!replay && listener_->fresh) {
    listener_->fresh = false;
    shown_replay_ = false;
    shown_step_ = listener_->Step();
    Show(shown_step_);
    return;
  }
  // Nothing to do when this step is already shown, in the same live or replay mode.
  if (shown_step_ == target && shown_replay_ == (replay != nullptr)) return;
  // The last report heard is the step wanted, so it is shown without remaking it.
  if (!replay && listener_->Step() == target) {
    shown_replay_ = false;
    shown_step_ = target;
    Show(target);
    return;
  }
  // A step the view did not hear (the replay's, or one made before the view
  // opened) is made again by the run's timeline, while the run waits.
  RunTimeline* timeline = window_.Timeline();
  // The timeline is used only while the run is paused or stopped.
  if (!timeline || (run.running() && !run.paused())) return;
  Listener made;
  try {
    // The timeline traces the step into a local listener, so the view's own one is replaced only
    // on success; failures clear the view and show the error as the step text.
    timeline->Trace(target, made);
  } catch (const std::bad_alloc&) {
    return nothing(QStringLiteral("Not enough memory to make this step again."));
  } catch (const std::exception& e) {
    return nothing(QString::fromStdString(e.what()));
  }
  if (made.generation) {
    listener_->generation = std::move(made.generation);
    listener_->pass.reset();
  } else if (made.pass) {
    listener_->pass = std::move(made.pass);
    listener_->generation.reset();
  } else {
    // Nothing was traced: the view stays as it is, and since shown_step_ is unchanged the next
    // tick tries again.
    return;
  }
  // Cleared so this remade step is not taken for a new live report.
  listener_->fresh = false;
  shown_replay_ = replay != nullptr;
  shown_step_ = target;
  Show(target);
}

void GenerationView::Export(bool markdown) {
  // Nothing is written from an empty model or when the window has no file dialog.
  if (model->Empty() || !window_.save_file_dialog) return;
  // The window's file dialog takes a filter; a name typed without a suffix gets one.
  QString path = window_.save_file_dialog(markdown ? QStringLiteral("Markdown (*.md)") : QStringLiteral("CSV (*.csv)"));
  if (path.isEmpty()) return;
  // A name such as "gen5" becomes "gen5.md" or "gen5.csv".
  if (QFileInfo(path).suffix().isEmpty()) path += markdown ? QStringLiteral(".md") : QStringLiteral(".csv");
  const QByteArray bytes = (markdown ? model->Markdown() : model->Csv()).toUtf8();
  try {
    io::WriteFileAtomically(path.toStdString(), std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  } catch (const std::exception& e) {
    // A failed write is reported through the window's message hook when it has one, and otherwise
    // goes unreported.
    if (window_.show_message) window_.show_message(QString::fromStdString(e.what()));
  }
}

// Ctrl+G opens the view, making it on first use and reusing the same window afterwards.
void AddGenerationView(MainWindow& window) {
  QAction* action = window.runMenu->addAction(QStringLiteral("Generation"));
  action->setObjectName(QStringLiteral("generationAction"));
  action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
  QObject::connect(action, &QAction::triggered, &window, [&window] {
    GenerationView* view = FindGenerationView(window);
    if (!view) view = new GenerationView(window);
    view->show();
    view->raise();
    view->activateWindow();
  });
}

GenerationView* FindGenerationView(MainWindow& window) {
  // Found by the object name the constructor sets, among the window's direct children, since the
  // view is created with the window as its parent.
  return window.findChild<GenerationView*>(QStringLiteral("generationView"), Qt::FindDirectChildrenOnly);
}

}  // namespace allelon::ui
