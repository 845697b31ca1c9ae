// How long a typed key waits while the file dialog lists a large folder. The real open dialog
// runs on a folder of 100,000 files, and beside it, in the same run, on an empty folder. From
// the moment the dialog is up, another thread "types" at a steady pace, as keys arrive from the
// keyboard whatever the program is doing: each key is a posted event stamped with the time it
// was typed; the figure is the time until the name box has taken it and painted itself. A key
// that comes while the user-interface thread is busy waits for it, which is what the user
// feels as typing lag. The run covers the whole listing (until the folder is loaded and every
// delayed sort and layout is over) and a little after.
//
// Counters per run: keys typed, the median, 95th percentile and largest wait in milliseconds,
// and the seconds the listing took.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/GuiBenchMain.h"
#include "forms/UnitClass.h"
#include "gui/Dialogs.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTypeEveryMs = 20;
constexpr int kAfterListingMs = 1500;  // keys typed once the listing seems over
constexpr int kLongestRunMs = 30000;

// A folder of count empty image set files, made once per run of the program.
class Folder {
public:
    explicit Folder(int count) {
        path_ = fs::temp_directory_path() /
                ("morvex-dialog-bench-" + std::to_string(::getpid()) + "-" + std::to_string(count));
        fs::create_directories(path_);
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "set-%06d.img", i);
            const int fd = ::open((path_ / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd >= 0)
                ::close(fd);
        }
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// One typed key, as the platform would deliver it: queued behind whatever the thread is busy
// with, and stamped with the moment it was typed.
class TypedKey : public QEvent {
public:
    static QEvent::Type Kind() {
        static const auto kind = QEvent::Type(QEvent::registerEventType());
        return kind;
    }
    TypedKey(int key, int64_t typedNs) : QEvent(Kind()), key(key), typedNs(typedNs) {}
    const int key;
    const int64_t typedNs;
};

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Receives the typed keys in the user-interface thread and hands each to the name box the way
// a key press reaches it, then has the box paint itself: then the key shows.
class Typist : public QObject {
public:
    explicit Typist(QLineEdit* edit) : edit_(edit) {}
    std::vector<double> waitsMs;

protected:
    bool event(QEvent* e) override {
        if (e->type() != TypedKey::Kind())
            return QObject::event(e);
        const auto* typed = static_cast<TypedKey*>(e);
        const QString text =
            typed->key == Qt::Key_Backspace ? QString() : QString(QChar(typed->key));
        QKeyEvent press(QEvent::KeyPress, typed->key, Qt::NoModifier, text.toLower());
        QApplication::sendEvent(edit_, &press);
        QKeyEvent release(QEvent::KeyRelease, typed->key, Qt::NoModifier, text.toLower());
        QApplication::sendEvent(edit_, &release);
        edit_->repaint();
        waitsMs.push_back(double(NowNs() - typed->typedNs) / 1e6);
        return true;
    }

private:
    QLineEdit* edit_;
};

double Percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

void BM_KeyWhileListing(benchmark::State& state) {
    const int count = int(state.range(0));
    const Folder folder(count);
    TOpenDialog* dialog = FormFigs->OpenDialog;
    dialog->SetFilter("Image files|*.img;|text files|*.txt|All files|*.*");
    for (auto _ : state) {
        dialog->SetFileName((folder.Path() / "none.img").string());
        std::vector<double> waits;
        double listingSeconds = 0;
        bool sawDialog = false;
        // Runs inside the dialog's own event loop, once it is up.
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            auto* edit = d ? d->findChild<QLineEdit*>("fileNameEdit") : nullptr;
            auto* model = d ? d->findChild<QFileSystemModel*>() : nullptr;
            if (!edit || !model) {
                if (d)
                    d->reject();
                return;
            }
            sawDialog = true;
            edit->setFocus();
            Typist typist(edit);
            QElapsedTimer clock;
            clock.start();
            std::atomic<bool> loaded = false, stop = false;
            const QString listed = QString::fromStdString(folder.Path().string());
            auto connection =
                QObject::connect(model, &QFileSystemModel::directoryLoaded,
                                 [&](const QString& path) { loaded = loaded || path == listed; });
            // The keys: a name typed and rubbed out again, at a steady pace.
            std::thread keys([&] {
                const int sequence[] = {Qt::Key_N,         Qt::Key_E,         Qt::Key_W,
                                        Qt::Key_Backspace, Qt::Key_Backspace, Qt::Key_Backspace};
                for (int i = 0; !stop; ++i) {
                    QCoreApplication::postEvent(&typist, new TypedKey(sequence[i % 6], NowNs()));
                    std::this_thread::sleep_for(std::chrono::milliseconds(kTypeEveryMs));
                }
            });
            // The listing is over once the folder is loaded and the loop has been idle for a
            // while; keys go on a little after.
            int64_t loadedAtMs = -1;
            while (clock.elapsed() < kLongestRunMs) {
                QApplication::processEvents(QEventLoop::AllEvents, 10);
                if (loaded && loadedAtMs < 0 && model->rowCount(model->index(listed)) >= count)
                    loadedAtMs = clock.elapsed();
                if (loadedAtMs >= 0 && clock.elapsed() - loadedAtMs > kAfterListingMs)
                    break;
            }
            stop = true;
            keys.join();
            QApplication::sendPostedEvents(&typist);
            QObject::disconnect(connection);
            listingSeconds = loadedAtMs < 0 ? -1 : double(loadedAtMs) / 1000;
            waits = typist.waitsMs;
            d->reject();
        });
        dialog->Execute();
        if (!sawDialog) {
            state.SkipWithError("the file dialog did not come up");
            return;
        }
        state.counters["keys"] = double(waits.size());
        state.counters["median_ms"] = Percentile(waits, 0.5);
        state.counters["p95_ms"] = Percentile(waits, 0.95);
        state.counters["max_ms"] = Percentile(waits, 1.0);
        state.counters["listing_s"] = listingSeconds;
    }
}
BENCHMARK(BM_KeyWhileListing)
    ->ArgNames({"files"})
    ->Arg(0)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

void PrepareBenchmarks() {
    FormFigs->Show();
}
