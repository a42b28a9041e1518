#include "ui/style.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionGroupBox>

namespace allelon::ui {

TWindowStyle::TWindowStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QRect TWindowStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                                   const QWidget* widget) const {
  // The controls inside a group box are placed from its top edge, with the
  // caption drawn across the frame line: the frame starts half a text line
  // down, not under the caption.
  if (control == CC_GroupBox) {
    if (const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option)) {
      const QFontMetrics& fm = option->fontMetrics;
      const int text_height = fm.height();
      switch (sub) {
        case SC_GroupBoxLabel: {
          QString text = box->text;
          text.remove(QLatin1Char('&'));
          return QRect(option->rect.left() + 6, option->rect.top(), fm.horizontalAdvance(text) + 4, text_height);
        }
        case SC_GroupBoxFrame:
          return option->rect.adjusted(0, text_height / 2, 0, 0);
        case SC_GroupBoxContents:
          return option->rect.adjusted(2, text_height, -2, -2);
        default:
          break;
      }
    }
  }
  return QProxyStyle::subControlRect(control, option, sub, widget);
}

void TWindowStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                      const QWidget* widget) const {
  if (control == CC_GroupBox) {
    if (const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option)) {
      const QRect label = subControlRect(control, option, SC_GroupBoxLabel, widget);
      painter->save();
      QRegion region(option->rect);
      if (!box->text.isEmpty()) region -= label;
      painter->setClipRegion(region);
      // An etched line: a shadow with a highlight one pixel below and right.
      const QRect frame = subControlRect(control, option, SC_GroupBoxFrame, widget).adjusted(0, 0, -2, -2);
      painter->setBrush(Qt::NoBrush);
      painter->setPen(box->palette.color(QPalette::Window).darker(135));
      painter->drawRect(frame);
      painter->setPen(box->palette.color(QPalette::Light));
      painter->drawRect(frame.translated(1, 1));
      painter->restore();
      if (!box->text.isEmpty()) {
        proxy()->drawItemText(painter, label, Qt::AlignCenter | Qt::TextShowMnemonic, box->palette,
                              box->state & State_Enabled, box->text, QPalette::WindowText);
      }
      return;
    }
  }
  QProxyStyle::drawComplexControl(control, option, painter, widget);
}

int TWindowStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  switch (metric) {
    case PM_RadioButtonLabelSpacing:
    case PM_CheckBoxLabelSpacing:
      return 4;
    default:
      return QProxyStyle::pixelMetric(metric, option, widget);
  }
}

}  // namespace allelon::ui
