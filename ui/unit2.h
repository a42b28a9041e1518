// The about box: a picture, the credit line and the web address, and OK.
#pragma once

#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;

namespace allelon::ui {

class TForm2 : public QWidget {
  Q_OBJECT
 public:
  explicit TForm2(QWidget* main_window = nullptr);

  QFrame* Panel1;
  QLabel* Image1;
  QLabel* Label1;  // credit line
  QLabel* Label2;  // web address
  QPushButton* Button1;

  void Button1Click();

 private:
  QWidget* main_window_;
};

// The about box's picture, drawn from the program's own vector artwork.
QPixmap AboutPicture();

}  // namespace allelon::ui
