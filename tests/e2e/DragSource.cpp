// A stand-in for a file manager: a small window that starts a drag of the files named on its
// command line (absolute names) when pressed, and says on standard output how the drag ended.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include <cstdio>

class Source : public QWidget {
public:
    explicit Source(QList<QUrl> urls) : urls_(std::move(urls)) {}

protected:
    void mousePressEvent(QMouseEvent*) override {
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls(urls_);
        drag->setMimeData(data);
        const Qt::DropAction done = drag->exec(Qt::CopyAction);
        std::printf("%s\n", done == Qt::CopyAction ? "dropped" : "refused");
        std::fflush(stdout);
    }

private:
    QList<QUrl> urls_;
};

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QList<QUrl> urls;
    // As a file manager names them: every byte of the name percent-encoded that is no plain
    // ASCII, whether or not the name is UTF-8 (QUrl::fromLocalFile would take it for UTF-8).
    for (int i = 1; i < argc; ++i)
        urls.append(QUrl::fromEncoded("file://" + QByteArray(argv[i]).toPercentEncoding("/")));
    Source source(urls);
    source.setWindowTitle("Drag source");
    source.setGeometry(0, 0, 120, 120);
    source.show();
    return app.exec();
}
