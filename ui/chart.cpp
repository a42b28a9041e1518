/*
 * Draws charts on Qt Charts from a view that holds numbered slots. Each slot is either a line
 * series, on the left axis or on an optional shared right axis, or a self-painted scatter item
 * (PointPlot), and a floating PlotLegend sits in whichever corner of the plot covers the fewest
 * line points. Data enters through SetPoints. Lines keep every finite point in their slot and hand
 * the series a per-pixel-column thinned copy whenever the x range changes. Point plots store their
 * points with optional palette indices, then cull and deduplicate them per pixel when they paint.
 * Every range change (Rescale's automatic fit, rubber-band zoom, animation frames, right-drag and
 * wheel panning, resizes) goes through ApplyRange, which picks tick intervals from the widget
 * size. The axes' rangeChanged and the chart's plotAreaChanged signals make the overlay items
 * repaint or recompute their bounds. ChartSvgBytes renders the chart's scene to SVG with its size
 * given in pixels.
 */
#include "ui/chart.h"

#include <QBuffer>
#include <QContextMenuEvent>
#include <QGraphicsLayout>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QRubberBand>
#include <QSvgGenerator>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/app_settings.h"

namespace allelon::ui {

namespace {

// A drag shorter than this many pixels is a click, not a gesture.
constexpr int kDragThreshold = 4;
// Zoom animation frame interval.
constexpr int kAnimationFrameMs = 15;
// Lines with up to this many points more than four per pixel column are
// drawn point for point.
constexpr int kThinFrom = 1000;

// 1, 2 or 5 times a power of ten, at least `raw`.
double NiceStep(double raw) {
  // The test is written as !(raw > 0) so that NaN is caught as well; zero, negative, NaN and
  // infinite input all give 1, so callers always get a positive finite step.
  if (!(raw > 0) || !std::isfinite(raw)) return 1;
  // The largest power of ten not above raw: for raw 0.037, log10 is about -1.43, its floor is -2,
  // and magnitude is 0.01.
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    // The tiny tolerance keeps a raw value that equals a candidate up to rounding from being
    // bumped to the next one. Worked example: raw 0.037 with magnitude 0.01 rejects 0.01 and 0.02
    // and returns 0.05; raw 7 with magnitude 1 returns 10.
    if (m * magnitude >= raw * (1 - 1e-12)) return m * magnitude;
  }
  // Reached only if even ten times the magnitude falls short of raw; the same value is returned.
  return 10 * magnitude;
}

// Widens a range that holds a single value, so the axis has a length.
void Widen(double& lo, double& hi) {
  if (hi > lo) return;
  // Only an empty or inverted range is widened, by a tenth of the value on each side. For example,
  // 50..50 becomes 45..55 and 0..0 becomes -1..1.
  const double d = lo != 0 ? std::fabs(lo) * 0.1 : 1.0;
  lo -= d;
  hi += d;
}

// A running box of the points added. It starts at opposite infinities so the first Add sets all
// four edges; `any` tells an empty box apart from a real range.
struct Bounds {
  double x0 = std::numeric_limits<double>::infinity();
  double x1 = -std::numeric_limits<double>::infinity();
  double y0 = std::numeric_limits<double>::infinity();
  double y1 = -std::numeric_limits<double>::infinity();
  bool any = false;
  void Add(const QPointF& p) {
    x0 = std::min(x0, p.x());
    x1 = std::max(x1, p.x());
    y0 = std::min(y0, p.y());
    y1 = std::max(y1, p.y());
    any = true;
  }
};

// Gives every value axis the same look: black labels and line, a one-pixel dotted grey grid, no
// minor ticks, and labels printed with up to ten significant digits.
void StyleAxis(QValueAxis* axis) {
  const QFont font = ChartFont();
  axis->setLabelsFont(font);
  axis->setTitleFont(font);
  axis->setLabelsColor(Qt::black);
  axis->setTitleBrush(QBrush(Qt::black));
  axis->setLinePen(QPen(Qt::black, 1));
  QPen grid(QColor(160, 160, 160), 1, Qt::DotLine);
  // A cosmetic pen stays one device pixel wide under any painter transform, including the SVG
  // export.
  grid.setCosmetic(true);
  axis->setGridLinePen(grid);
  axis->setMinorTickCount(0);
  axis->setLabelFormat(QStringLiteral("%.10g"));
  // Dynamic ticks anchored at 0 fall on whole multiples of the tick interval, which SetAxisRange
  // sets.
  axis->setTickType(QValueAxis::TicksDynamic);
  axis->setTickAnchor(0);
}

}  // namespace

// --- PointPlot -----------------------------------------------------------

PointPlot::PointPlot(ChartView* owner, Pointer pointer, const QColor& color, int half_size)
    : QGraphicsItem(owner->chart()), owner_(owner), pointer_(pointer), color_(color), half_(half_size) {
  // The item paints itself, and it takes no mouse buttons so that presses reach the view's zoom
  // and pan handlers. The call to PlotAreaChanged sets the initial bounds.
  setFlag(QGraphicsItem::ItemHasNoContents, false);
  setAcceptedMouseButtons(Qt::NoButton);
  PlotAreaChanged();
}

// The colour list is either empty (all markers in color_) or made exactly as long as the points.
// Missing entries get index 0, the palette's first colour, and extra entries are dropped; for
// example, 5 points with 3 colours give the last two points index 0.
void PointPlot::SetPoints(QList<QPointF>&& points, std::vector<uint8_t>&& colours) {
  points_ = std::move(points);
  colours_ = std::move(colours);
  if (!colours_.empty()) colours_.resize(static_cast<std::size_t>(points_.size()), 0);
  update();
}

// Colour indices are uint8_t, so palette entries past 255 could never be picked.
void PointPlot::SetPalette(QList<QColor> palette) {
  if (palette.size() > 256) palette.resize(256);
  palette_ = std::move(palette);
  update();
}

// Falls back to color_ when k is out of range, when there are no per-point colours, or when the
// stored index lies past the palette. An example of the last case is index 255 with a 10-entry
// palette.
QColor PointPlot::PointColour(int k) const {
  if (k < 0 || static_cast<std::size_t>(k) >= colours_.size() || colours_[static_cast<std::size_t>(k)] >= palette_.size())
    return color_;
  return palette_[colours_[static_cast<std::size_t>(k)]];
}

// prepareGeometryChange must come before bounds_ changes so that the scene drops the old rectangle
// from its index. The rectangle reaches half_ + 2 pixels beyond the plot on each side.
void PointPlot::PlotAreaChanged() {
  prepareGeometryChange();
  const double m = half_ + 2;
  bounds_ = owner_->chart()->plotArea().adjusted(-m, -m, m, m);
  update();
}

QRectF PointPlot::boundingRect() const { return bounds_; }

// Maps each point to chart coordinates from the current axis ranges, keeps the first point that
// lands on each whole pixel, and then draws the surviving markers clipped to the plot.
void PointPlot::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  if (points_.isEmpty()) return;
  const QRectF plot = owner_->chart()->plotArea();
  const double x0 = owner_->AxisX()->min(), x1 = owner_->AxisX()->max();
  const double y0 = owner_->AxisY()->min(), y1 = owner_->AxisY()->max();
  // A degenerate axis or an empty plot area would make the scale factors below divide by zero or
  // flip.
  if (!(x1 > x0) || !(y1 > y0) || plot.width() <= 0 || plot.height() <= 0) return;
  // Pixels per data unit. For example, a 400-pixel plot over x 0..10 gives sx = 40, so x = 2.5
  // lands 100 pixels right of the plot's left edge. y is subtracted from the bottom because screen
  // y grows downward.
  const double sx = plot.width() / (x1 - x0), sy = plot.height() / (y1 - y0);
  const double left = plot.left(), bottom = plot.bottom();
  const double h = half_;
  // Points far outside the plot (a zoomed chart) are skipped before their
  // marker is built, so huge coordinates never reach the painter.
  const QRectF keep = plot.adjusted(-h - 1, -h - 1, h + 1, h + 1);

  // Markers are placed on whole pixels, and a marker is drawn once per
  // pixel: a population of ten thousand often sits on a few hundred places,
  // and drawing the same opaque marker twice on one spot changes nothing.
  const int kx0 = static_cast<int>(std::floor(keep.left())), ky0 = static_cast<int>(std::floor(keep.top()));
  // A one-bit-per-pixel grid over the kept area, with two spare columns and rows so that a rounded
  // centre on the far edge still has a cell.
  const int kw = static_cast<int>(std::ceil(keep.width())) + 2, kh = static_cast<int>(std::ceil(keep.height())) + 2;
  // Cleared on every paint, rounded up to whole 64-bit words. For example, a 500 x 300 grid is
  // 150000 bits, or 2344 words.
  seen_.assign((static_cast<std::size_t>(kw) * kh + 63) / 64, 0);
  auto first_at = [&](int x, int y) {
    // The cell index is row-major; bit / 64 picks the word and bit % 64 picks the bit inside it.
    const std::size_t bit = static_cast<std::size_t>(y - ky0) * kw + static_cast<std::size_t>(x - kx0);
    const uint64_t mask = uint64_t{1} << (bit % 64);
    if (seen_[bit / 64] & mask) return false;
    seen_[bit / 64] |= mask;
    return true;
  };
  centres_.clear();
  centre_colours_.clear();
  const bool coloured = !colours_.empty();
  for (qsizetype k = 0; k < points_.size(); ++k) {
    const QPointF& p = points_[k];
    const double px = left + (p.x() - x0) * sx;
    const double py = bottom - (p.y() - y0) * sy;
    // This floating-point test comes before lround, so the int conversion only ever sees
    // coordinates near the plot.
    if (!keep.contains(px, py)) continue;
    const int ix = static_cast<int>(std::lround(px)), iy = static_cast<int>(std::lround(py));
    // Checked again in whole pixels, since rounding can land one cell past the edge.
    if (ix < kx0 || iy < ky0 || ix >= kx0 + kw || iy >= ky0 + kh) continue;
    // Only the first point at a pixel is kept. With per-point colours, that point's colour is the
    // one drawn there and later points on the same pixel are dropped.
    if (first_at(ix, iy)) {
      centres_.push_back(QPoint(ix, iy));
      if (coloured) centre_colours_.push_back(colours_[static_cast<std::size_t>(k)]);
    }
  }

  // save and restore keep the clip, render hint, pen and brush changes from reaching other items.
  painter->save();
  painter->setClipRect(plot);
  painter->setRenderHint(QPainter::Antialiasing, false);
  if (coloured)
    PaintColoured(painter);
  else
    PaintMarkers(painter, color_, centres_.data(), centres_.data() + centres_.size());
  painter->restore();
}

// Used by both the plot and the legend, with the pen and brush already set by the caller. h is the
// half size in pixels; a Star is a horizontal, a vertical and two diagonal strokes through c.
void PointPlot::DrawMarker(QPainter* painter, Pointer pointer, QPoint c, int h) {
  const int x = c.x(), y = c.y();
  switch (pointer) {
    case Pointer::Star: {
      const QLine lines[4] = {{x - h, y, x + h, y}, {x, y - h, x, y + h}, {x - h, y - h, x + h, y + h}, {x - h, y + h, x + h, y - h}};
      painter->drawLines(lines, 4);
      break;
    }
    case Pointer::Circle:
      painter->drawEllipse(c, h, h);
      break;
    case Pointer::Diamond: {
      const QPoint corners[4] = {{x, y - h}, {x + h, y}, {x, y + h}, {x - h, y}};
      painter->drawPolygon(corners, 4);
      break;
    }
  }
}

// Worked example with a 3-colour palette (4 slots) and centre colours {2, 0, 7, 0}. Index 7 clamps
// to slot 3, the counts become start = [0, 2, 0, 1, 1] and the prefix sums [0, 2, 2, 3, 4]. Slot 0
// then draws sorted[0..2), slot 2 draws [2..3) and slot 3 draws [3..4) in color_.
void PointPlot::PaintColoured(QPainter* painter) {
  // The markers sorted by colour (a counting sort), each colour then drawn
  // in one go, the palette's first colour first.
  const int colours = static_cast<int>(palette_.size()) + 1;  // the last: past the palette, in color()
  std::vector<int> start(static_cast<std::size_t>(colours) + 1, 0);
  // Any index at or past the palette size shares the last slot, which is drawn in color_, just as
  // PointColour falls back.
  auto slot_of = [&](uint8_t index) { return std::min<int>(index, colours - 1); };
  // The counts are stored one slot to the right, so the running sum below turns start[c] into slot
  // c's first position.
  for (uint8_t index : centre_colours_) ++start[static_cast<std::size_t>(slot_of(index)) + 1];
  for (int c = 0; c < colours; ++c) start[static_cast<std::size_t>(c) + 1] += start[static_cast<std::size_t>(c)];
  std::vector<QPoint> sorted(centres_.size());
  {
    // The write position for each slot; the placement is stable, so markers of one colour keep
    // their order.
    std::vector<int> next(start.begin(), start.end() - 1);
    for (std::size_t k = 0; k < centres_.size(); ++k)
      sorted[static_cast<std::size_t>(next[static_cast<std::size_t>(slot_of(centre_colours_[k]))]++)] = centres_[k];
  }
  // Where markers overlap, later slots are drawn over earlier ones: palette order is stacking
  // order, with color_ on top.
  for (int c = 0; c < colours; ++c) {
    const int begin = start[static_cast<std::size_t>(c)], end = start[static_cast<std::size_t>(c) + 1];
    if (begin == end) continue;
    const QColor colour = c < colours - 1 ? palette_[c] : color_;
    PaintMarkers(painter, colour, sorted.data() + begin, sorted.data() + end);
  }
}

void PointPlot::PaintMarkers(QPainter* painter, const QColor& colour, const QPoint* begin, const QPoint* end) {
  const int h = half_;
  // Stars go out in a single drawLines call. lines_ is a member, so its capacity is kept from one
  // paint to the next.
  if (pointer_ == Pointer::Star) {
    // Every star's four strokes in one call.
    lines_.clear();
    lines_.reserve(static_cast<std::size_t>(end - begin) * 4);
    for (const QPoint* c = begin; c != end; ++c) {
      const int x = c->x(), y = c->y();
      lines_.emplace_back(x - h, y, x + h, y);
      lines_.emplace_back(x, y - h, x, y + h);
      lines_.emplace_back(x - h, y - h, x + h, y + h);
      lines_.emplace_back(x - h, y + h, x + h, y - h);
    }
    QPen pen(colour, 1);
    pen.setCosmetic(true);
    painter->setPen(pen);
    painter->drawLines(lines_.data(), static_cast<int>(lines_.size()));
  } else if (pointer_ == Pointer::Circle) {
    // Circles are filled with the colour and outlined in one-pixel black.
    QPen pen(Qt::black, 1);
    pen.setCosmetic(true);
    painter->setPen(pen);
    painter->setBrush(colour);
    for (const QPoint* c = begin; c != end; ++c) painter->drawEllipse(*c, h, h);
  } else {
    // Any other pointer, so far only Diamond, is a hollow outline two pixels wide in the colour,
    // with mitred corners.
    QPen pen(colour, 2);
    pen.setCosmetic(true);
    pen.setJoinStyle(Qt::MiterJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    for (const QPoint* c = begin; c != end; ++c) DrawMarker(painter, pointer_, *c, h);
  }
}

// --- PlotLegend ------------------------------------------------------------------

namespace {

// A legend row is either marker, gap and text, or text, two gaps, the low label, a gap, the ramp,
// a gap and the high label. BoxSize and paint step through the same sequence.
constexpr int kLegendPad = 4;       // inside the box
constexpr int kLegendInset = 6;     // from the plot area's edge
constexpr int kLegendGlyph = 14;    // a marker's column
constexpr int kLegendRamp = 48;     // a ramp's bar
constexpr int kLegendGap = 4;

}  // namespace

// With a z value of 1000 the legend sits above every point plot (100 plus the slot index) while
// there are fewer than 900 slots.
PlotLegend::PlotLegend(ChartView* owner) : QGraphicsItem(owner->chart()), owner_(owner) {
  setFlag(QGraphicsItem::ItemHasNoContents, false);
  setAcceptedMouseButtons(Qt::NoButton);
  setZValue(1000);
  PlotAreaChanged();
}

// Forgetting the measured size makes Box() estimate again until the next paint measures the new
// entries.
void PlotLegend::SetEntries(std::vector<Entry> entries) {
  entries_ = std::move(entries);
  size_ = QSizeF();
  update();
}

// The bounds cover the whole plot area, because the box can move to any of its corners.
void PlotLegend::PlotAreaChanged() {
  prepareGeometryChange();
  bounds_ = owner_->chart()->plotArea();
  update();
}

QRectF PlotLegend::boundingRect() const { return bounds_; }

// The row height is the larger of the font height and the glyph column; the width is the widest
// entry plus padding. For example, 2 entries with a 12-pixel font give rows of 14 and a height of
// 2 * 14 + 8 = 36.
QSizeF PlotLegend::BoxSize(const QFontMetrics& metrics) const {
  const int row = std::max(metrics.height(), kLegendGlyph);
  double width = 0;
  for (const Entry& e : entries_) {
    double w = metrics.horizontalAdvance(e.text);
    if (e.ramp.isEmpty()) {
      w += kLegendGlyph + kLegendGap;
    } else {
      // These terms mirror the x advances paint makes for a ramp entry.
      w += 2 * kLegendGap + metrics.horizontalAdvance(e.low) + kLegendGap + kLegendRamp + kLegendGap + metrics.horizontalAdvance(e.high);
    }
    width = std::max(width, w);
  }
  return {width + 2 * kLegendPad, static_cast<double>(row) * static_cast<double>(entries_.size()) + 2 * kLegendPad};
}

// An empty legend gives a null rectangle, so ToolTipAt's containment test fails for it.
QRectF PlotLegend::Box() const {
  if (entries_.empty()) return {};
  // The size the last paint measured (the font's advances depend on the
  // device painted on), or before any paint an estimate.
  return Box(size_.isEmpty() ? BoxSize(QFontMetrics(ChartFont())) : size_);
}

// Only shown line slots on the left axis are counted. Point slots give no LineSeries and
// right-axis lines use another scale. Each box is grown by 2 pixels for the test, and ties go to
// the earlier corner, so an uncovered chart puts the legend bottom left.
QRectF PlotLegend::Box(QSizeF size) const {
  const QRectF plot = owner_->chart()->plotArea();
  // The four corners, bottom left first; the one over the fewest points of
  // the lines shown (the curve) wins.
  const QPointF corners[4] = {
      {plot.left() + kLegendInset, plot.bottom() - kLegendInset - size.height()},
      {plot.right() - kLegendInset - size.width(), plot.bottom() - kLegendInset - size.height()},
      {plot.left() + kLegendInset, plot.top() + kLegendInset},
      {plot.right() - kLegendInset - size.width(), plot.top() + kLegendInset}};
  QRectF boxes[4];
  int covered[4] = {0, 0, 0, 0};
  for (int c = 0; c < 4; ++c) boxes[c] = QRectF(corners[c], size).adjusted(-2, -2, 2, 2);
  // Data maps to chart coordinates exactly as in PointPlot::paint, using the series' current,
  // possibly thinned, points.
  const QRectF range = owner_->VisibleRange();
  if (range.width() > 0 && range.height() > 0) {
    const double sx = plot.width() / range.width(), sy = plot.height() / range.height();
    for (int slot = 0; slot < owner_->SeriesCount(); ++slot) {
      QLineSeries* line = owner_->LineSeries(slot);
      if (!line || !owner_->LineShown(slot)) continue;
      if (owner_->AxisRight() && line->attachedAxes().contains(owner_->AxisRight())) continue;
      const QList<QPointF> points = owner_->ShownPoints(slot);
      for (const QPointF& p : points) {
        const QPointF at(plot.left() + (p.x() - range.left()) * sx, plot.bottom() - (p.y() - range.top()) * sy);
        for (int c = 0; c < 4; ++c) covered[c] += boxes[c].contains(at);
      }
    }
  }
  int best = 0;
  for (int c = 1; c < 4; ++c)
    if (covered[c] < covered[best]) best = c;
  // The corner is returned at the box's true size, without the 2-pixel margin used for counting.
  return QRectF(corners[best], size);
}

// The size is measured with the painter's own font metrics and stored, so that Box() and tooltips
// later use the same rectangle that was drawn.
void PlotLegend::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  if (entries_.empty()) return;
  painter->save();
  const QFont font = ChartFont();
  painter->setFont(font);
  const QFontMetrics metrics = painter->fontMetrics();
  size_ = BoxSize(metrics);
  const QRectF box = Box(size_);
  const int row = std::max(metrics.height(), kLegendGlyph);
  painter->setRenderHint(QPainter::Antialiasing, false);
  QPen frame(QColor(128, 128, 128), 1);
  frame.setCosmetic(true);
  painter->setPen(frame);
  painter->setBrush(QColor(255, 255, 255, 225));
  // Aligned to whole pixels and shrunk by one, so the one-pixel frame lies inside the box.
  painter->drawRect(box.toAlignedRect().adjusted(0, 0, -1, -1));
  double y = box.top() + kLegendPad;
  for (const Entry& e : entries_) {
    double x = box.left() + kLegendPad;
    // The row's vertical centre in whole pixels, shared by the marker and the ramp.
    const int mid = static_cast<int>(std::lround(y + row / 2.0));
    // Draws t in black in a box one pixel wider than its advance, vertically centred in the row,
    // and moves x past it.
    auto text = [&](const QString& t) {
      painter->setPen(Qt::black);
      const double w = metrics.horizontalAdvance(t);
      painter->drawText(QRectF(x, y, w + 1, row), Qt::AlignLeft | Qt::AlignVCenter, t);
      x += w;
    };
    if (e.ramp.isEmpty()) {
      const QPoint c(static_cast<int>(std::lround(x + kLegendGlyph / 2.0)), mid);
      // The same pens and brushes as PaintMarkers, so that the legend glyph matches the plotted
      // marker (a star gets a one-pixel pen).
      if (e.pointer == PointPlot::Pointer::Circle) {
        QPen pen(Qt::black, 1);
        pen.setCosmetic(true);
        painter->setPen(pen);
        painter->setBrush(e.colour);
      } else {
        QPen pen(e.colour, e.pointer == PointPlot::Pointer::Diamond ? 2 : 1);
        pen.setCosmetic(true);
        pen.setJoinStyle(Qt::MiterJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
      }
      // The half size is capped at 6 so that the marker fits its 14-pixel column.
      PointPlot::DrawMarker(painter, e.pointer, c, std::min(e.half_size, kLegendGlyph / 2 - 1));
      x += kLegendGlyph + kLegendGap;
      text(e.text);
    } else {
      text(e.text);
      x += 2 * kLegendGap;
      text(e.low);
      x += kLegendGap;
      const int n = static_cast<int>(e.ramp.size());
      const int top = mid - 4;
      for (int k = 0; k < kLegendRamp; ++k) {
        // Column k takes ramp entry k * n / 48. With 3 entries, columns 0..15 take entry 0, 16..31
        // entry 1 and 32..47 entry 2; with 256 entries, column 47 takes entry 250.
        painter->setPen(e.ramp[std::min(n - 1, k * n / kLegendRamp)]);
        // Each column is a 9-pixel vertical stroke centred on the row's middle.
        painter->drawLine(QPoint(static_cast<int>(x) + k, top), QPoint(static_cast<int>(x) + k, top + 8));
      }
      x += kLegendRamp + kLegendGap;
      text(e.high);
    }
    y += row;
  }
  painter->restore();
}

// --- ChartView -----------------------------------------------------------------

ChartView::ChartView(QWidget* parent) : QChartView(parent) {
  // The view's own rubber band and drag modes are turned off below, so that the mouse handlers in
  // this view own every gesture.
  chart_ = new QChart();
  setChart(chart_);
  setRenderHint(QPainter::Antialiasing, false);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setRubberBand(QChartView::NoRubberBand);
  setDragMode(QGraphicsView::NoDrag);
  setMouseTracking(false);

  // Qt Charts' animations are off; zooming is animated by the animation_ timer instead.
  chart_->setAnimationOptions(QChart::NoAnimation);
  chart_->setBackgroundRoundness(0);
  chart_->setDropShadowEnabled(false);
  chart_->setBackgroundBrush(palette().window());
  chart_->setBackgroundPen(Qt::NoPen);
  chart_->setPlotAreaBackgroundVisible(true);
  chart_->setPlotAreaBackgroundBrush(Qt::white);
  chart_->setPlotAreaBackgroundPen(QPen(QColor(128, 128, 128), 1));
  chart_->setMargins(QMargins(2, 2, 8, 2));
  if (chart_->layout()) chart_->layout()->setContentsMargins(0, 0, 0, 0);
  chart_->legend()->setFont(ChartFont());
  chart_->legend()->setLabelColor(Qt::black);
  // The built-in legend stays hidden; PlotLegend draws the legend.
  chart_->legend()->hide();

  axis_x_ = new QValueAxis(this);
  axis_y_ = new QValueAxis(this);
  StyleAxis(axis_x_);
  StyleAxis(axis_y_);
  chart_->addAxis(axis_x_, Qt::AlignBottom);
  chart_->addAxis(axis_y_, Qt::AlignLeft);
  // The axes start at 0..1 until data arrives.
  ApplyRange(0, 1, 0, 1);

  // Created after the axes exist, because the legend's constructor reads the chart's plot area.
  legend_ = new PlotLegend(this);

  // The plot area moves when the axis labels change width or the widget resizes, so the overlay
  // items recompute their bounds.
  connect(chart_, &QChart::plotAreaChanged, this, [this] {
    for (const Slot& s : slots_)
      if (s.points) s.points->PlotAreaChanged();
    legend_->PlotAreaChanged();
  });
  // Point plots and the legend map data through the axis ranges themselves, so any range change
  // must repaint them.
  auto repaint_points = [this] {
    for (const Slot& s : slots_)
      if (s.points) s.points->update();
    legend_->update();
  };
  connect(axis_x_, &QValueAxis::rangeChanged, this, repaint_points);
  connect(axis_y_, &QValueAxis::rangeChanged, this, repaint_points);

  animation_.setInterval(kAnimationFrameMs);
  // Each tick moves all four edges linearly toward to_. For example, with zoom_steps_ = 10, frame
  // 4 gives t = 0.4, so an edge going from 0 to 5 sits at 2.0. Every frame goes through
  // ApplyRange, so ticks and thinning follow, and the timer stops once t reaches 1.
  connect(&animation_, &QTimer::timeout, this, [this] {
    ++animation_frame_;
    const double t = zoom_steps_ > 0 ? std::min(1.0, double(animation_frame_) / zoom_steps_) : 1.0;
    double r[4];
    for (int i = 0; i < 4; ++i) r[i] = from_[i] + (to_[i] - from_[i]) * t;
    ApplyRange(r[0], r[1], r[2], r[3]);
    if (t >= 1.0) animation_.stop();
  });
}

// The series is parented to this view, so it keeps an owner while it is off the chart.
QLineSeries* ChartView::MakeLineSeries(const QString& title, const QColor& color) {
  auto* series = new QLineSeries(this);
  series->setName(title);
  QPen pen(color, 1);
  pen.setCosmetic(true);
  series->setPen(pen);
  series->setPointsVisible(false);
  series->setPointLabelsVisible(false);
  return series;
}

// The returned index is the slot's position in slots_, and every other slot method takes it.
int ChartView::AddLineSeries(const QString& title, const QColor& color) {
  QLineSeries* series = MakeLineSeries(title, color);
  chart_->addSeries(series);
  series->attachAxis(axis_x_);
  series->attachAxis(axis_y_);
  Slot slot;
  slot.line = series;
  slots_.push_back(std::move(slot));
  return static_cast<int>(slots_.size()) - 1;
}

// Right-axis lines start hidden and off the chart; SetLineShown adds them, and the one right axis
// they all share, when they are shown. The axis is created once, on the first such line.
int ChartView::AddRightAxisLineSeries(const QString& title, const QColor& color) {
  if (!axis_right_) {
    axis_right_ = new QValueAxis(this);
    StyleAxis(axis_right_);
    axis_right_->setRange(0, 1);
  }
  Slot slot;
  slot.line = MakeLineSeries(title, color);
  slot.right = true;
  slot.shown = false;
  slots_.push_back(std::move(slot));
  return static_cast<int>(slots_.size()) - 1;
}

// Does nothing for point slots or when the state does not change.
void ChartView::SetLineShown(int slot, bool shown) {
  Slot& s = slots_.at(static_cast<std::size_t>(slot));
  if (!s.line || s.shown == shown) return;
  s.shown = shown;
  if (shown) {
    // The containment check keeps a second right-axis line from adding the axis twice.
    if (s.right && !chart_->axes(Qt::Vertical).contains(axis_right_)) chart_->addAxis(axis_right_, Qt::AlignRight);
    if (s.right) axis_right_->setVisible(true);  // hidden when it was taken off
    chart_->addSeries(s.line);
    s.line->attachAxis(axis_x_);
    s.line->attachAxis(s.right ? axis_right_ : axis_y_);
  } else {
    // The chart gives the series (and the axis) back; they stay this view's.
    chart_->removeSeries(s.line);
    s.line->setParent(this);
    bool right_in_use = false;
    // Worked out after s.shown has been updated, so the line being hidden does not keep the axis.
    for (const Slot& other : slots_) right_in_use = right_in_use || (other.right && other.shown);
    // Hidden before it is taken off: an axis removed from a chart that has
    // been shown leaves its line, labels and title drawn (Qt Charts 6.4).
    if (s.right && !right_in_use && chart_->axes(Qt::Vertical).contains(axis_right_)) {
      axis_right_->setVisible(false);
      chart_->removeAxis(axis_right_);
      axis_right_->setParent(this);
    }
  }
  // Rescale refits the right axis to the right-axis lines now shown.
  Rescale();
  viewport()->update();
}

bool ChartView::LineShown(int slot) const { return slots_.at(static_cast<std::size_t>(slot)).shown; }

// A point slot is not attached to any axis; its item maps and paints its points itself.
int ChartView::AddPointSeries(PointPlot::Pointer pointer, const QColor& color, int half_size) {
  auto* item = new PointPlot(this, pointer, color, half_size);
  // Above every line series and in the order added.
  item->setZValue(100 + static_cast<double>(slots_.size()));
  Slot slot;
  slot.points = item;
  slots_.push_back(std::move(slot));
  return static_cast<int>(slots_.size()) - 1;
}

// Non-finite points are dropped together with their colours, so the two lists stay aligned. Points
// past the end of colours get 255, which is drawn in color_ unless the palette has 256 entries.
void ChartView::SetPoints(int slot, const std::vector<SeriesPoint>& points, const std::vector<uint8_t>& colours) {
  if (colours.empty()) {
    SetPoints(slot, points);
    return;
  }
  Slot& s = slots_.at(static_cast<std::size_t>(slot));
  // Colours are ignored for line slots.
  if (!s.points) {
    SetPoints(slot, points);
    return;
  }
  QList<QPointF> shown;
  std::vector<uint8_t> shown_colours;
  shown.reserve(static_cast<qsizetype>(points.size()));
  shown_colours.reserve(points.size());
  for (std::size_t k = 0; k < points.size(); ++k) {
    const SeriesPoint& p = points[k];
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    shown.append(QPointF(p.x, p.y));
    shown_colours.push_back(k < colours.size() ? colours[k] : uint8_t{255});
  }
  s.points->SetPoints(std::move(shown), std::move(shown_colours));
}

// Only followed slots take part in Rescale's fit of the main axes.
void ChartView::SetFollowed(int slot, bool followed) { slots_.at(static_cast<std::size_t>(slot)).followed = followed; }

void ChartView::SetPoints(int slot, const std::vector<SeriesPoint>& points) {
  Slot& s = slots_.at(static_cast<std::size_t>(slot));
  QList<QPointF> shown;
  shown.reserve(static_cast<qsizetype>(points.size()));
  // A line goes on through infinite values, drawn at the highest (or
  // lowest) finite value of its points; NaN leaves a gap.
  double top = 0, bottom = 0;
  bool finite = false;
  // top and bottom are worked out only for lines, so point plots drop infinite y values. For
  // example, y values {1, +inf, 3, -inf} draw the infinities at 3 and 1.
  if (s.line) {
    for (const SeriesPoint& p : points) {
      if (!std::isfinite(p.y)) continue;
      top = finite ? std::max(top, p.y) : p.y;
      bottom = finite ? std::min(bottom, p.y) : p.y;
      finite = true;
    }
  }
  for (const SeriesPoint& p : points) {
    // A point whose x is not finite is always dropped.
    if (!std::isfinite(p.x)) continue;
    if (std::isfinite(p.y)) {
      shown.append(QPointF(p.x, p.y));
    } else if (s.line && finite && std::isinf(p.y)) {
      shown.append(QPointF(p.x, p.y > 0 ? top : bottom));
    }
  }
  if (s.line) {
    // A line keeps every shown point in all; ShowLine decides what the series itself receives.
    s.all.assign(shown.begin(), shown.end());
    ShowLine(s);
  } else {
    // A point plot keeps every finite point; culling to the view happens when it paints.
    s.points->SetPoints(std::move(shown));
  }
}

// The whole list goes to the series when it is short, when its x values are not sorted, or when
// the x range is empty. "Short" means at most kThinFrom + 4 * columns points: 4200 for an
// 800-pixel plot.
void ChartView::ShowLine(Slot& slot) {
  const std::vector<QPointF>& all = slot.all;
  const double x0 = axis_x_->min(), x1 = axis_x_->max();
  const QRectF plot = chart_->plotArea();
  // Before layout gives a plot area more than 10 pixels wide, the widget's width stands in for the
  // column count.
  const int columns = std::max(1, static_cast<int>(plot.width() > 10 ? plot.width() : width()));
  const bool sorted = std::is_sorted(all.begin(), all.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
  if (static_cast<int>(all.size()) <= kThinFrom + 4 * columns || !sorted || !(x1 > x0)) {
    slot.line->replace(QList<QPointF>(all.begin(), all.end()));
    slot.thinned = false;
    return;
  }
  QList<QPointF> shown;
  shown.reserve(4 * columns + 8);
  // Consecutive points in one column are reduced to the first, the lowest, the highest and the
  // last, in x order. This keeps the column's vertical extent and its joins to the neighbouring
  // columns. For example, a run 10..20 with its minimum at 14 and maximum at 12 keeps 10, 12, 14
  // and 20.
  const double width_per_column = (x1 - x0) / columns;
  const std::size_t n = all.size();
  std::size_t i = 0;
  while (i < n && all[i].x() < x0) ++i;
  if (i > 0) shown.append(all[i - 1]);  // the line comes in from the left
  while (i < n && all[i].x() <= x1) {
    const double column = std::floor((all[i].x() - x0) / width_per_column);
    std::size_t lo = i, hi = i, j = i + 1;
    while (j < n && all[j].x() <= x1 && std::floor((all[j].x() - x0) / width_per_column) == column) {
      if (all[j].y() < all[lo].y()) lo = j;
      if (all[j].y() > all[hi].y()) hi = j;
      ++j;
    }
    const std::size_t last = j - 1;
    std::size_t keep[4] = {i, std::min(lo, hi), std::max(lo, hi), last};
    // n is never a real index, so the first kept index is always appended. Afterwards only repeats
    // of the index just appended are dropped: a one-point column, where all four indices are i,
    // adds a single point.
    std::size_t previous = n;
    for (std::size_t k : keep) {
      if (k != previous) shown.append(all[k]);
      previous = k;
    }
    i = j;
  }
  if (i < n) shown.append(all[i]);  // and goes out to the right
  slot.line->replace(shown);
  // The thinned flag makes ApplyRange recompute this on every x change, and restore the full list
  // once it fits.
  slot.thinned = true;
}

// For a line these are the series' points, which may be thinned, not the full list in all.
QList<QPointF> ChartView::ShownPoints(int slot) const {
  const Slot& s = slots_.at(static_cast<std::size_t>(slot));
  return s.line ? s.line->points() : s.points->points();
}

QLineSeries* ChartView::LineSeries(int slot) const { return slots_.at(static_cast<std::size_t>(slot)).line; }
PointPlot* ChartView::PointSeries(int slot) const { return slots_.at(static_cast<std::size_t>(slot)).points; }

void ChartView::Rescale() {
  if (axis_right_) {
    // The right-hand axis follows its own lines, zoomed or not.
    Bounds right;
    for (const Slot& s : slots_)
      if (s.line && s.right && s.shown)
        for (const QPointF& p : s.all) right.Add(p);
    // The right axis always includes 0. For example, values 3..8 give 0..8 and values -5..-2 give
    // -5..-2; with no values it is 0..1.
    double lo = right.any ? std::min(0.0, right.y0) : 0.0, hi = right.any ? right.y1 : 1.0;
    Widen(lo, hi);
    SetAxisRange(axis_right_, lo, hi, std::max(44.0, height() - 40.0), 32);
  }
  // While zoomed_ is set, the user's view is kept until ResetZoom.
  if (zoomed_) return;
  Bounds all, marked;
  int radius = 0;
  for (const Slot& s : slots_) {
    // Right-axis lines and slots that are not followed leave the main axes alone.
    if ((s.line && s.right) || !s.followed) {
      continue;
    } else if (s.line) {
      for (const QPointF& p : s.all) all.Add(p);
    } else {
      for (const QPointF& p : s.points->points()) {
        all.Add(p);
        marked.Add(p);
      }
      // The radius in pixels is the largest marker half size, plus one, over point slots that have
      // points.
      if (!s.points->points().isEmpty()) radius = std::max(radius, s.points->HalfSize() + 1);
    }
  }
  if (!all.any) {
    ApplyRange(0, 1, 0, 1);
    return;
  }
  double x0 = all.x0, x1 = all.x1, y0 = all.y0, y1 = all.y1;
  Widen(x0, x1);
  Widen(y0, y1);
  if (marked.any && radius > 0) {
    // A marker at the edge of the data is drawn whole: the axes leave room
    // for its radius beyond the outermost points.
    // The room is worked out on the chart's size less a fixed allowance for
    // the axis labels rather than on the plot area itself, whose size
    // depends on the labels of the range being chosen: the same points must
    // always give the same axes.
    const double w = std::max(40.0, width() - 70.0);
    const double h = std::max(40.0, height() - 40.0);
    // Padding p on each side leaves radius pixels out of w: p / (range + 2p) = radius / w. For
    // example, a data width of 10, w = 500 and radius 5 give p = 50 / 490, about 0.102.
    const double px = (x1 - x0) * radius / (w - 2.0 * radius);
    const double py = (y1 - y0) * radius / (h - 2.0 * radius);
    x0 = std::min(x0, marked.x0 - px);
    x1 = std::max(x1, marked.x1 + px);
    y0 = std::min(y0, marked.y0 - py);
    y1 = std::max(y1, marked.y1 + py);
  }
  ApplyRange(x0, x1, y0, y1);
}

// The animation is stopped first, so that its next frame cannot overwrite the refit.
void ChartView::ResetZoom() {
  animation_.stop();
  zoomed_ = false;
  Rescale();
  viewport()->update();
}

// left and top hold the x and y minima: in data terms y grows upward, so the rectangle's top is
// the bottom of the plot.
QRectF ChartView::VisibleRange() const {
  return QRectF(axis_x_->min(), axis_y_->min(), axis_x_->max() - axis_x_->min(), axis_y_->max() - axis_y_->min());
}

// One label is aimed for every label_pixels. For example, 600 pixels at 60 per label gives 10
// ticks, so a range of 0..37 has a raw step of 3.7 and gets a step of 5.
void ChartView::SetAxisRange(QValueAxis* axis, double lo, double hi, double pixels, double label_pixels) {
  const double ticks = std::max(2.0, pixels / label_pixels);
  const double step = NiceStep((hi - lo) / ticks);
  // The axis lays out its ticks at every change. Of the two changes, the one
  // that makes the ticks fewer goes first, so that no step in between pairs
  // a wide range with a fine interval (thousands of labels).
  if (step >= axis->tickInterval()) {
    if (axis->tickInterval() != step) axis->setTickInterval(step);
    axis->setRange(lo, hi);
  } else {
    axis->setRange(lo, hi);
    axis->setTickInterval(step);
  }
}

// Non-finite edges leave the axes unchanged. Edges are put in order, and an empty range is widened
// as in Widen.
void ChartView::ApplyRange(double x0, double x1, double y0, double y1) {
  if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return;
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  Widen(x0, x1);
  Widen(y0, y1);
  // The tick count is worked out from the chart's own size, not from the
  // plot area: the plot area depends on the labels the ticks produce, and a
  // tick interval must never change under a range that stays.
  const double w = std::max(60.0, width() - 70.0);
  const double h = std::max(44.0, height() - 40.0);
  // Compared before the axes are set; y-only changes leave each point's column the same, so they
  // do not re-thin.
  const bool x_changed = axis_x_->min() != x0 || axis_x_->max() != x1;
  SetAxisRange(axis_x_, x0, x1, w, 60);
  SetAxisRange(axis_y_, y0, y1, h, 32);
  if (x_changed) {
    for (Slot& s : slots_)
      if (s.line && (s.thinned || static_cast<int>(s.all.size()) > kThinFrom)) ShowLine(s);
  }
}

// The animation starts from what is now visible. to_ also keeps the target, so ScrollByPixels can
// jump to it.
void ChartView::AnimateTo(double x0, double x1, double y0, double y1) {
  const QRectF now = VisibleRange();
  from_[0] = now.left();
  from_[1] = now.right();
  from_[2] = now.top();
  from_[3] = now.bottom();
  to_[0] = x0;
  to_[1] = x1;
  to_[2] = y0;
  to_[3] = y1;
  animation_frame_ = 0;
  animation_.start();
}

// A rectangle with no area is ignored. With zoom_steps_ at 0 or below, the range changes at once.
void ChartView::ZoomTo(const QRectF& data_rect) {
  const QRectF r = data_rect.normalized();
  if (!(r.width() > 0) || !(r.height() > 0)) return;
  animation_.stop();
  zoomed_ = true;
  if (zoom_steps_ > 0) {
    AnimateTo(r.left(), r.right(), r.top(), r.bottom());
  } else {
    ApplyRange(r.left(), r.right(), r.top(), r.bottom());
  }
}

// The content follows the drag. For example, on a 400-pixel plot showing x 0..10, dragging 40
// pixels right gives dx = -1, and the view becomes -1..9.
void ChartView::ScrollByPixels(QPointF delta) {
  const QRectF plot = chart_->plotArea();
  if (plot.width() <= 0 || plot.height() <= 0) return;
  // A running animation is finished first, so that the pan starts from the zoom target.
  if (animation_.isActive()) {
    animation_.stop();
    ApplyRange(to_[0], to_[1], to_[2], to_[3]);
  }
  const QRectF now = VisibleRange();
  const double dx = -delta.x() / plot.width() * now.width();
  const double dy = delta.y() / plot.height() * now.height();
  // Any pan counts as zoomed, so Rescale does not snap the view back.
  zoomed_ = true;
  ApplyRange(now.left() + dx, now.right() + dx, now.top() + dy, now.bottom() + dy);
}

// Viewport to scene to chart coordinates, then the plot-to-range map; DataToViewport is its
// inverse. Positions outside the plot give values outside the visible range.
QPointF ChartView::ViewportToData(QPointF pos) const {
  const QPointF in_chart = chart_->mapFromScene(mapToScene(pos.toPoint()));
  const QRectF plot = chart_->plotArea();
  const QRectF range = VisibleRange();
  const double x = range.left() + (in_chart.x() - plot.left()) / plot.width() * range.width();
  const double y = range.top() + (plot.bottom() - in_chart.y()) / plot.height() * range.height();
  return {x, y};
}

QPointF ChartView::DataToViewport(QPointF data) const {
  const QRectF plot = chart_->plotArea();
  const QRectF range = VisibleRange();
  const QPointF in_chart(plot.left() + (data.x() - range.left()) / range.width() * plot.width(),
                         plot.bottom() - (data.y() - range.top()) / range.height() * plot.height());
  return mapFromScene(chart_->mapToScene(in_chart));
}

// Point slots are hit-tested in data order against a square of half size + 3 pixels around each
// point; the first hit's tooltip text wins. The legend box is tested only after all of them.
QString ChartView::ToolTipAt(QPoint pos) const {
  const QRectF plot = chart_->plotArea();
  const QPointF in_chart = chart_->mapFromScene(mapToScene(pos));
  if (!plot.contains(in_chart)) return {};
  // The topmost series first: the last one added.
  for (auto it = slots_.rbegin(); it != slots_.rend(); ++it) {
    const PointPlot* plot_item = it->points;
    if (!plot_item || plot_item->ToolTipText().isEmpty()) continue;
    const double reach = plot_item->HalfSize() + 3;
    for (const QPointF& p : plot_item->points()) {
      const QPointF at = DataToViewport(p);
      if (std::fabs(at.x() - pos.x()) <= reach && std::fabs(at.y() - pos.y()) <= reach) return plot_item->ToolTipText();
    }
  }
  if (legend_->Box().contains(in_chart)) return legend_->ToolTipText();
  return {};
}

// Tooltip events are always consumed here. An empty text hides any tip that is showing.
bool ChartView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = ToolTipAt(help->pos());
    if (text.isEmpty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      QToolTip::showText(help->globalPos(), text, viewport());
    }
    return true;
  }
  return QChartView::viewportEvent(event);
}

// A left press starts a rubber-band zoom and a right press starts a pan or the menu; other buttons
// are ignored so that they propagate. The band is created once, as a child of the viewport, so
// that it takes viewport positions.
void ChartView::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (event->button() == Qt::LeftButton) {
    zooming_ = true;
    press_pos_ = pos;
    if (!rubber_band_) rubber_band_ = new QRubberBand(QRubberBand::Rectangle, viewport());
    rubber_band_->setGeometry(QRect(pos, QSize()));
    rubber_band_->show();
    event->accept();
  } else if (event->button() == Qt::RightButton) {
    panning_ = true;
    pan_moved_ = false;
    press_pos_ = last_pos_ = pos;
    event->accept();
  } else {
    event->ignore();
  }
}

// A pan starts only after the cursor has moved 4 pixels (Manhattan distance) from the press, then
// scrolls by each move since the last position.
void ChartView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (zooming_ && rubber_band_) rubber_band_->setGeometry(QRect(press_pos_, pos).normalized());
  if (panning_) {
    if (!pan_moved_ && (pos - press_pos_).manhattanLength() >= kDragThreshold) pan_moved_ = true;
    if (pan_moved_) {
      ScrollByPixels(pos - last_pos_);
      last_pos_ = pos;
    }
  }
  event->accept();
}

// Worked example with a press at (100, 100): a release at (150, 160) zooms, a release at (90, 95)
// resets, and a release at (98, 60) does nothing, since only drags past the threshold on both axes
// in one of the two diagonal directions count.
void ChartView::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (event->button() == Qt::LeftButton && zooming_) {
    zooming_ = false;
    if (rubber_band_) rubber_band_->hide();
    // Dragged down and to the right: zoom into the rectangle. Dragged up and
    // to the left: back to the automatic axes, the undo gesture users know.
    if (pos.x() >= press_pos_.x() + kDragThreshold && pos.y() >= press_pos_.y() + kDragThreshold) {
      // Data y grows upward, so the corners are rebuilt from their minima and maxima.
      const QPointF a = ViewportToData(press_pos_), b = ViewportToData(pos);
      ZoomTo(QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                    QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y()))));
    } else if (pos.x() <= press_pos_.x() - kDragThreshold && pos.y() <= press_pos_.y() - kDragThreshold) {
      ResetZoom();
    }
    event->accept();
  } else if (event->button() == Qt::RightButton && panning_) {
    panning_ = false;
    // A right click without a drag opens the popup where the button was released.
    if (!pan_moved_ && popup_) popup_->popup(mapToGlobal(pos));
    event->accept();
  } else {
    event->ignore();
  }
}

// Double clicks are accepted and do nothing else.
void ChartView::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

// One notch is 120 angle units, and Shift swaps the axes so that a vertical wheel scrolls
// sideways. For example, one notch up on a 300-pixel-high plot gives dy = 30 pixels.
void ChartView::wheelEvent(QWheelEvent* event) {
  const QRectF plot = chart_->plotArea();
  QPoint steps = event->angleDelta();
  if (event->modifiers() & Qt::ShiftModifier) steps = QPoint(steps.y(), steps.x());
  // One notch scrolls a tenth of the plot.
  const double dx = -steps.x() / 120.0 * plot.width() * 0.1;
  const double dy = steps.y() / 120.0 * plot.height() * 0.1;
  if (dx != 0 || dy != 0) ScrollByPixels(QPointF(dx, dy));
  event->accept();
}

// Setting the same range again recomputes the tick intervals for the new size. The overlay items
// then take the new plot area.
void ChartView::resizeEvent(QResizeEvent* event) {
  QChartView::resizeEvent(event);
  // The tick intervals depend on the chart's size.
  const QRectF now = VisibleRange();
  ApplyRange(now.left(), now.right(), now.top(), now.bottom());
  for (const Slot& s : slots_)
    if (s.points) s.points->PlotAreaChanged();
  legend_->PlotAreaChanged();
}

// A keyboard request opens the popup at the position the event gives.
void ChartView::contextMenuEvent(QContextMenuEvent* event) {
  // A right click opens the menu when the button is released (a right drag
  // scrolls instead); only the keyboard's menu key is handled here.
  if (event->reason() != QContextMenuEvent::Mouse && popup_) popup_->popup(event->globalPos());
  event->accept();
}

// --- SVG ------------------------------------------------------------------------

QByteArray ChartSvgBytes(QChartView* chart, const QString& title, const QString& description, QSize size) {
  // An empty size means the widget's current size.
  if (size.isEmpty()) size = chart->size();
  // The picture is one pixel smaller than size in each direction, and never less than 1.
  const int w = std::max(1, size.width() - 1);
  const int h = std::max(1, size.height() - 1);
  QBuffer svg;
  // The generator and painter go out of scope before the buffer is read, so painting has ended and
  // all output is written.
  svg.open(QIODevice::WriteOnly);
  {
    QSvgGenerator generator;
    generator.setOutputDevice(&svg);
    generator.setSize(QSize(w, h));
    generator.setViewBox(QRect(0, 0, w, h));
    // The resolution is 96 dots per inch.
    generator.setResolution(96);
    generator.setTitle(title);
    generator.setDescription(description);
    QPainter painter(&generator);
    // The scene's top-left w x h region is drawn into a target of the same size, with no scaling.
    chart->scene()->render(&painter, QRectF(0, 0, w, h), QRectF(0, 0, w, h), Qt::IgnoreAspectRatio);
  }
  // The generator gives the size in millimetres, which readers turn back
  // into pixels at differing resolutions; the picture is exactly w x h pixels.
  QByteArray text = svg.data();
  const qsizetype header_end = text.indexOf('>', text.indexOf("<svg"));
  // Only when an <svg ...> tag is found are its width and height attributes rewritten.
  if (header_end > 0) {
    QString header = QString::fromUtf8(text.left(header_end));
    // Each width= and height= in the text before the tag's end becomes a plain number of pixels.
    header.replace(QRegularExpression(QStringLiteral("width=\"[^\"]*\"")), QStringLiteral("width=\"%1\"").arg(w));
    header.replace(QRegularExpression(QStringLiteral("height=\"[^\"]*\"")), QStringLiteral("height=\"%1\"").arg(h));
    text = header.toUtf8() + text.mid(header_end);
  }
  return text;
}

}  // namespace allelon::ui
