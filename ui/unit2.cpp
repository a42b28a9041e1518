#include "ui/unit2.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSvgRenderer>

#include "ui/app_settings.h"

namespace allelon::ui {

QPixmap AboutPicture() {
  InitResources();
  QPixmap picture(250, 70);
  picture.fill(Qt::white);
  QSvgRenderer renderer(QStringLiteral(":/allelon/about.svg"));
  if (renderer.isValid()) {
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, 250, 70));
  }
  return picture;
}

TForm2::TForm2(QWidget* main_window)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), main_window_(main_window) {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral("Allelon"));
  setFont(WindowFont());
  setFixedSize(312, 179);

  // The window has no caption bar; a raised edge marks where it ends.
  auto* frame = new QFrame(this);
  frame->setObjectName(QStringLiteral("Frame"));
  frame->setFrameShape(QFrame::Panel);
  frame->setFrameShadow(QFrame::Raised);
  frame->setLineWidth(2);
  frame->setGeometry(0, 0, 312, 179);

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(12, 14, 287, 127);
  Panel1->setFrameShape(QFrame::Panel);
  Panel1->setFrameShadow(QFrame::Raised);
  Panel1->setAutoFillBackground(true);
  QPalette white = Panel1->palette();
  white.setColor(QPalette::Window, Qt::white);
  Panel1->setPalette(white);

  Image1 = new QLabel(Panel1);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(18, 16, 250, 70);
  Image1->setPixmap(AboutPicture());

  // The credit line and the address end where the picture ends, whatever
  // their length.
  Label1 = new QLabel(CreditLine(), Panel1);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Label1->setGeometry(6, 88, 262, 16);

  Label2 = new QLabel(WebsiteAddress(), Panel1);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Label2->setGeometry(6, 104, 263, 16);
  Label2->setTextInteractionFlags(Qt::TextSelectableByMouse);

  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(126, 146, 60, 25);
  Button1->setDefault(true);
  connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
}

void TForm2::Button1Click() {
  hide();
  if (main_window_) {
    main_window_->show();
    main_window_->raise();
    main_window_->activateWindow();
  }
}

}  // namespace allelon::ui
