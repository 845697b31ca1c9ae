// The main of every GUI test program: Qt's offscreen platform unless the caller chose one, one
// QApplication and one TApplication for the whole run.

#include <QApplication>

#include <gtest/gtest.h>

#include "gui/Application.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication qapp(argc, argv);
    TApplication app;
    return RUN_ALL_TESTS();
}
