// Writes the program's picture as the desktop icon in the hicolor theme's sizes:
// OUTDIR/<n>x<n>/apps/morvex.png. Run at build time, so the icon is always the About box's
// picture.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

#include "forms/About.h"

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    // Painting needs no display; the offscreen platform keeps this working on build machines.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString dir = QString("%1/%2x%2/apps").arg(argv[1]).arg(size);
        if (!QDir().mkpath(dir) || !ProgramPicture(size).save(dir + "/morvex.png")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
