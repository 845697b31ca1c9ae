// The references of bench_startup: an empty Qt window of the main window's kind, shown at once;
// with the argument "label", the same window showing one line of text in the program's font
// (Arial, 16 pixels), which pays for the font set-up that the empty window never needs.

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char** argv) {
    const bool withLabel = argc > 1 && std::strcmp(argv[1], "label") == 0;
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Empty");
    window.resize(450, 300);
    if (withLabel) {
        QFont font("Arial");
        font.setPixelSize(16);
        window.setFont(font);
        auto* label = new QLabel("File  Classify  Draw  Help", &window);
        label->move(8, 4);
    }
    window.show();
    return QApplication::exec();
}
