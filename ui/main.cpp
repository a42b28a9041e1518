// allelon: the desktop window.
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "ui/app_settings.h"
#include "ui/main_window.h"
#include "ui/about_dialog.h"

#ifndef ALLELON_VERSION
#define ALLELON_VERSION "1.1"
#endif

namespace {

// What `allelon --help` prints; the manual page allelon(1) is made from it.
constexpr const char* kHelp =
    "Usage: allelon [OPTIONS]\n"
    "Allelon: watch a genetic algorithm or a hill climber maximise a function of x.\n"
    "Type an objective f(x), pick a range and the options, press draw and start:\n"
    "the curve, the population, the best point and the best/average history are\n"
    "drawn live. Run > Generation (Ctrl+G) lists a generation or a climber's pass\n"
    "string by string; Run > Landscape... (Ctrl+L) shows the exact local optima\n"
    "and basins of f under binary and Gray coding. Help > User Guide (F1)\n"
    "describes every control.\n"
    "\n"
    "Options:\n"
    "  -h, --help                  print this help and exit\n"
    "  --version                   print the version and exit\n"
    "  -platform NAME              Qt's platform plugin, e.g. xcb, wayland or offscreen\n"
    "  -display DISPLAY            the X display to open\n"
    "\n"
    "Environment:\n"
    "  ALLELON_SEED                a whole number from 0 to 4294967295: the seed of\n"
    "                              every draw and Load (as Run > Fix Seed...)\n"
    "  ALLELON_AUTORUN             1 presses draw and start when the window opens\n"
    "  ALLELON_CREDIT              the about box's credit line\n"
    "  ALLELON_WEBSITE             an http or https address that the about box shows\n"
    "                              and Help > Web Site opens\n"
    "  DISPLAY, WAYLAND_DISPLAY    the display to open; without one the window does\n"
    "                              not start (use allelon-batch)\n"
    "\n"
    "Files:\n"
    "  GA_DATA.txt, HC_DATA.txt    what Save writes in the current folder: the\n"
    "                              population's bit strings (GA) or the climber's;\n"
    "                              Load reads such a file\n";

}  // namespace

int main(int argc, char** argv) {
  // Answered before anything of Qt starts, so they work without a display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::puts("allelon " ALLELON_VERSION);
      return 0;
    }
  }
  if (!allelon::ui::DisplayAvailable()) {
    std::fprintf(stderr,
                 "allelon: no display found (DISPLAY is not set), so the window cannot open.\n"
                 "Run the batch runner instead, for example:  allelon-batch --seed 1 --history history.csv\n");
    return 1;
  }
  QApplication app(argc, argv);
  allelon::ui::SetUpApplication(app);

  allelon::ui::MainWindow form1;
  allelon::ui::AboutDialog form2(&form1);
  form1.SetAboutBox(&form2);
  form1.show();

  // ALLELON_AUTORUN=1 presses draw and then start once the window is up:
  // for demonstrations and screenshots, with ALLELON_SEED for a fixed run.
  if (qEnvironmentVariableIntValue("ALLELON_AUTORUN") == 1) {
    QTimer::singleShot(200, &form1, [&form1] {
      form1.drawButton->click();
      if (form1.startButton->isEnabled()) form1.startButton->click();
    });
  }
  return app.exec();
}
