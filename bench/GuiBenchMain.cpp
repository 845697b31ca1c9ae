#include "bench/GuiBenchMain.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include "forms/AppForms.h"
#include "gui/Application.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    QApplication qapp(argc, argv);
    TApplication app;
    CreateAppForms();
    PrepareBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DestroyAppForms();
    return 0;
}
