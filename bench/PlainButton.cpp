// The reference for bench/xclick.sh: a window of the classification window's size with one
// plain Qt push button where its Calculate button is (90 x 27 at 30, 473), in the same bold
// 12-pixel Arial, that does nothing when clicked. A click on it costs what Qt and the X server
// charge for a button press and release, repainted, with no work behind it.

#include <QApplication>
#include <QFont>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Plain button");
    window.setFixedSize(450, 520);
    auto* button = new QPushButton("&Calculate", &window);
    button->setGeometry(30, 438 + 35, 90, 27);
    QFont font("Arial");
    font.setPixelSize(12);
    font.setBold(true);
    button->setFont(font);
    window.show();
    return QApplication::exec();
}
