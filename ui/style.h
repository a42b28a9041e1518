// The window's look: Fusion, with group boxes whose caption sits on the
// frame line and the small indicator gaps the layout was drawn with.
#pragma once

#include <QProxyStyle>

namespace allelon::ui {

class TWindowStyle : public QProxyStyle {
  Q_OBJECT
 public:
  TWindowStyle();

  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                       const QWidget* widget) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
};

}  // namespace allelon::ui
