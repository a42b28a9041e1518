// The charts of the main window: a Qt Charts view with automatic axes that
// follow the points, zoom by dragging a rectangle, scrolling with the right
// button or the wheel, and series that are replaced in bulk.
//
// Line series are Qt Charts line series. Point series are painted by one
// graphics item each, all points in one go: a population of ten thousand
// points redrawn at every generation would otherwise cost ten thousand
// graphics items. A small legend of its own (PlotLegend) sits in a corner of
// the plot area, for what the chart's own legend cannot show.
#pragma once

#include <QChartView>
#include <QGraphicsItem>
#include <QLineSeries>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QValueAxis>
#include <cstdint>
#include <vector>

#include "core/series_data.h"

class QRubberBand;

namespace allelon::ui {

class ChartView;

// A point series: every point drawn with the same marker, in one colour or,
// when the points come with colour indices, each in its palette colour.
class PointPlot : public QGraphicsItem {
 public:
  // A star of four strokes, a filled circle with a black rim, a hollow diamond.
  enum class Pointer { Star, Circle, Diamond };
  PointPlot(ChartView* owner, Pointer pointer, const QColor& color, int half_size);

  // `colours` is empty (every point in color()) or holds an index into the
  // palette for each point.
  void SetPoints(QList<QPointF>&& points, std::vector<uint8_t>&& colours = {});
  const QList<QPointF>& points() const { return points_; }
  const std::vector<uint8_t>& ColourIndices() const { return colours_; }
  // At most 256 colours; an index past the end draws in color().
  void SetPalette(QList<QColor> palette);
  const QList<QColor>& Palette() const { return palette_; }
  // The colour point k is drawn in.
  QColor PointColour(int k) const;
  int HalfSize() const { return half_; }
  QColor color() const { return color_; }
  Pointer pointer() const { return pointer_; }
  void PlotAreaChanged();
  // The text shown when the mouse rests on one of the markers (none when empty).
  void SetToolTipText(const QString& text) { tool_tip_ = text; }
  const QString& ToolTipText() const { return tool_tip_; }

  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

  // One marker centred on c with the painter's pen and brush.
  static void DrawMarker(QPainter* painter, Pointer pointer, QPoint c, int half_size);

 private:
  void PaintColoured(QPainter* painter);
  // The markers at [begin, end), all in one colour.
  void PaintMarkers(QPainter* painter, const QColor& colour, const QPoint* begin, const QPoint* end);

  ChartView* owner_;
  Pointer pointer_;
  QColor color_;
  int half_;
  QList<QPointF> points_;
  std::vector<uint8_t> colours_;
  QList<QColor> palette_;
  QString tool_tip_;
  QRectF bounds_;
  // Reused between paints.
  std::vector<QLine> lines_;
  std::vector<QPoint> centres_;
  std::vector<uint8_t> centre_colours_;
  std::vector<uint64_t> seen_;
};

// A small legend over the plot area, in the corner that hides the fewest
// points of the chart's lines: one row per entry, each a marker or a colour
// ramp before its text. With no entries it draws nothing.
class PlotLegend : public QGraphicsItem {
 public:
  struct Entry {
    QString text;
    // A marker like a point series' ...
    PointPlot::Pointer pointer = PointPlot::Pointer::Star;
    QColor colour;
    int half_size = 2;
    // ... or, when `ramp` holds colours, a bar of them from left to right
    // with `low` and `high` written at its ends.
    QList<QColor> ramp;
    QString low, high;
  };
  explicit PlotLegend(ChartView* owner);

  void SetEntries(std::vector<Entry> entries);
  const std::vector<Entry>& Entries() const { return entries_; }
  void SetToolTipText(const QString& text) { tool_tip_ = text; }
  const QString& ToolTipText() const { return tool_tip_; }
  // Where the legend's box is drawn now, in chart coordinates (empty without entries).
  QRectF Box() const;
  void PlotAreaChanged();

  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 private:
  QSizeF BoxSize(const QFontMetrics& metrics) const;
  QRectF Box(QSizeF size) const;

  ChartView* owner_;
  std::vector<Entry> entries_;
  QString tool_tip_;
  QRectF bounds_;
  QSizeF size_;  // as measured by the last paint
};

class ChartView : public QChartView {
  Q_OBJECT
 public:
  explicit ChartView(QWidget* parent = nullptr);

  // Series are drawn in the order they are added, a later one over an
  // earlier one (point series always over line series).
  int AddLineSeries(const QString& title, const QColor& color);
  int AddPointSeries(PointPlot::Pointer pointer, const QColor& color, int half_size);
  // A line on a value axis of its own at the right, which follows that
  // line's points (from 0 up, or from its lowest point when that is below
  // 0) and not the zoom. Such a line starts hidden: neither it, its legend
  // entry nor its axis is in the chart until SetLineShown puts them there.
  int AddRightAxisLineSeries(const QString& title, const QColor& color);
  void SetLineShown(int slot, bool shown);
  bool LineShown(int slot) const;
  QValueAxis* AxisRight() const { return axis_right_; }

  // Replaces the points of a series. Points with a coordinate that is not a
  // finite number are not drawn.
  void SetPoints(int slot, const std::vector<SeriesPoint>& points);
  // A point series' points, each with its index into the series' palette
  // (`colours` runs alongside `points`; an empty one: all in one colour).
  void SetPoints(int slot, const std::vector<SeriesPoint>& points, const std::vector<uint8_t>& colours);
  // Whether the automatic axes make room for a series' points (they do,
  // unless told otherwise).
  void SetFollowed(int slot, bool followed);
  PlotLegend* Legend() const { return legend_; }
  // The tool tip for a place in the viewport: that of the topmost point
  // series with a marker within reach, else the legend's over its box.
  QString ToolTipAt(QPoint pos) const;
  // The points a series shows now (the finite ones).
  QList<QPointF> ShownPoints(int slot) const;
  QLineSeries* LineSeries(int slot) const;
  PointPlot* PointSeries(int slot) const;
  int SeriesCount() const { return static_cast<int>(slots_.size()); }

  // Sets the axes from the points, unless the user has zoomed or scrolled.
  void Rescale();
  // Undoes the user's zoom or scroll (bringing back the automatic axes) and
  // redraws; a chart that was not zoomed is only redrawn.
  void ResetZoom();
  bool IsZoomed() const { return zoomed_; }

  // Zoom steps are animated in `steps` frames (0: at once).
  void SetAnimatedZoom(int steps) { zoom_steps_ = steps; }
  void SetPopupMenu(QMenu* menu) { popup_ = menu; }
  QMenu* PopupMenu() const { return popup_; }

  QValueAxis* AxisX() const { return axis_x_; }
  QValueAxis* AxisY() const { return axis_y_; }
  // The data rectangle the axes show now (left, bottom, width, height in data units;
  // top() is the minimum y).
  QRectF VisibleRange() const;

  // What the mouse gestures do, callable directly (keyboard, tests).
  void ZoomTo(const QRectF& data_rect);
  void ScrollByPixels(QPointF delta);
  // Data coordinates under a point of the viewport, and back.
  QPointF ViewportToData(QPointF pos) const;
  QPointF DataToViewport(QPointF data) const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  // A line series of this view's look, not yet on the chart.
  QLineSeries* MakeLineSeries(const QString& title, const QColor& color);
  struct Slot {
    QLineSeries* line = nullptr;
    PointPlot* points = nullptr;
    std::vector<QPointF> all;  // a line's finite points, in x order
    bool thinned = false;      // the line shows fewer points than `all`
    bool right = false;        // on the right-hand axis
    bool shown = true;         // in the chart
    bool followed = true;      // the automatic axes make room for it
  };
  // Hands a line its points for the range shown: all of them, or, for a
  // line with far more points than the plot has pixel columns, the first,
  // lowest, highest and last point of each column, which draw the same picture.
  void ShowLine(Slot& slot);
  void ApplyRange(double x0, double x1, double y0, double y1);
  void AnimateTo(double x0, double x1, double y0, double y1);
  void SetAxisRange(QValueAxis* axis, double lo, double hi, double pixels, double label_pixels);

  QChart* chart_;
  QValueAxis* axis_x_;
  QValueAxis* axis_y_;
  QValueAxis* axis_right_ = nullptr;  // made with the first right-hand line
  std::vector<Slot> slots_;
  bool zoomed_ = false;
  int zoom_steps_ = 0;
  QPointer<QMenu> popup_;
  PlotLegend* legend_ = nullptr;

  // Mouse gestures.
  QRubberBand* rubber_band_ = nullptr;
  bool zooming_ = false;
  bool panning_ = false;
  bool pan_moved_ = false;
  QPoint press_pos_;
  QPoint last_pos_;

  // Zoom animation.
  QTimer animation_;
  int animation_frame_ = 0;
  double from_[4] = {0, 0, 0, 0};
  double to_[4] = {0, 0, 0, 0};
};

// A chart view's scene as an SVG document of exactly its size in pixels (or `size`),
// with a title and a description.
QByteArray ChartSvgBytes(QChartView* chart, const QString& title, const QString& description, QSize size = {});

}  // namespace allelon::ui
