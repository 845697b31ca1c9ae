// The reference of bench_startup: an empty Qt window of the main window's kind, shown at once.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Empty");
    window.resize(450, 300);
    window.show();
    return QApplication::exec();
}
