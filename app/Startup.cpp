#include "app/Startup.h"

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

#include "forms/UnitClass.h"
#include "gui/Application.h"

namespace {

QtMessageHandler previousHandler = nullptr;
std::vector<std::string>* heldMessages = nullptr;

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", NoDisplayMessage().c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (heldMessages)
        heldMessages->push_back(qFormatLogMessage(type, context, text).toLocal8Bit().toStdString());
}

}  // namespace

TDisplayCheck::TDisplayCheck() {
    heldMessages = new std::vector<std::string>;
    previousHandler = qInstallMessageHandler(HoldMessage);
}

TDisplayCheck::~TDisplayCheck() {
    qInstallMessageHandler(previousHandler);
    for (const std::string& line : *heldMessages)
        std::fprintf(stderr, "%s\n", line.c_str());
    delete heldMessages;
    heldMessages = nullptr;
}

std::string NoDisplayMessage() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const QByteArray display = qgetenv("DISPLAY");
    const std::string hint = " (on a machine without a screen, run it under xvfb-run)";
    if (platform.isEmpty() || platform.startsWith("xcb")) {
        if (display.isEmpty())
            return "morvex: no display to open the windows on: DISPLAY is not set" + hint;
        return "morvex: cannot open the display " + display.toStdString() + hint;
    }
    return "morvex: cannot open the windows on the Qt platform \"" + platform.toStdString() + "\"" +
           hint;
}

void OpenCommandLineSets(const std::vector<std::string>& files) {
    OpenSetFiles(files);
    // A box raised here may have come up before the main window ever had the keyboard, so
    // that there was no window to give it back to when the box closed; without a window
    // manager the keyboard then goes to the screen's root window, and the menu keys do
    // nothing until the user clicks.
    if (FormFigs->Visible())
        FormFigs->Show();
}

void OpenCommandLineSetsWhenShown(const std::vector<std::string>& files) {
    if (!files.empty())
        QTimer::singleShot(0, [files] { OpenCommandLineSets(files); });
}
