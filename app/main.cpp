// Morvex: creates the five windows in order and runs the event loop until the main window
// closes.

#include <QApplication>
#include <QIcon>
#include <QPixmap>

#include "forms/About.h"
#include "forms/AppForms.h"
#include "gui/Application.h"

int main(int argc, char* argv[]) {
    QApplication qapp(argc, argv);
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(ProgramPicture(64))));
    TApplication app;
    CreateAppForms();
    app.Run();
    DestroyAppForms();
    return 0;
}
