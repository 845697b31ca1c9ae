#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("Morvex");
    window.resize(452, 498);
    window.show();
    return app.exec();
}
