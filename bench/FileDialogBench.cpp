// How long a typed key waits while the file dialog lists a large folder. The real open dialog
// runs on a folder of many files, and beside it, in the same run, on an empty folder. From
// the moment the dialog is up, another thread "types" at a steady pace, as keys arrive from the
// keyboard whatever the program is doing: each key is a posted event stamped with the time it
// was typed; the figure is the time until the name box has taken it and painted itself. A key
// that comes while the user-interface thread is busy waits for it, which is what the user
// feels as typing lag. The run covers the whole listing (until the folder is loaded and every
// delayed sort and layout is over) and a little after.
//
// Counters per run: keys typed, the median, 95th percentile and largest wait in milliseconds,
// and the seconds the listing took.
//
// BM_KeyWhileListing is the dialog as the program runs it. The BM_KeyWhileListing_* runs
// change one thing in it once it is up, each a way that was weighed to cut the waits: a proxy
// model that does not sort, the list view instead of the detailed one, the model's options
// that skip per-file work, no name completion, and a name filter that lets no file be listed
// (what the model costs the thread for the files alone, with no rows to sort or lay out).
//
// With MORVEX_TRACE_DIALOG=1 in the environment, each run also prints to stderr every step of
// the user-interface thread that took over 20 ms (the object and the event type) and the
// model's row and layout signals, with the time since the dialog came up: where a wait comes
// from.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/GuiBenchMain.h"
#include "bench/Variants.h"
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

// The steps of the user-interface thread during one listing, for MORVEX_TRACE_DIALOG: each
// event as it starts, and the model's signals. A step lasts until the next record.
class StepTrace : public QObject {
public:
    explicit StepTrace(QAbstractItemModel* model) {
        qApp->installEventFilter(this);
        connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this](const QModelIndex&, int first, int last) {
                    Mark("rows inserted", last - first + 1);
                });
        connect(model, &QAbstractItemModel::rowsInserted, this, [this] { Mark("rows in", -1); });
        connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this,
                [this] { Mark("layout (the model's sort)", -1); });
        connect(model, &QAbstractItemModel::layoutChanged, this,
                [this] { Mark("layout done", -1); });
    }
    ~StepTrace() override { qApp->removeEventFilter(this); }
    StepTrace(const StepTrace&) = delete;
    StepTrace& operator=(const StepTrace&) = delete;

    void Print(const char* change, int files) const {
        std::fprintf(stderr, "%s, %d files: steps of the user-interface thread\n", change, files);
        for (size_t i = 0; i + 1 < steps_.size(); ++i) {
            const Step& s = steps_[i];
            const double ms = double(steps_[i + 1].ns - s.ns) / 1e6;
            if (ms <= 20 && s.event >= 0)
                continue;
            const double at = double(s.ns - steps_.front().ns) / 1e6;
            if (s.event >= 0)
                std::fprintf(stderr, "  %8.1f ms  %7.1f ms  event %d to %s %s\n", at, ms, s.event,
                             s.what, qPrintable(s.name));
            else if (s.rows >= 0)
                std::fprintf(stderr, "  %8.1f ms  %7.1f ms  %s: %d\n", at, ms, s.what, s.rows);
            else
                std::fprintf(stderr, "  %8.1f ms  %7.1f ms  %s\n", at, ms, s.what);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        steps_.push_back({NowNs(), watched->metaObject()->className(), watched->objectName(),
                          int(e->type()), -1});
        return false;
    }

private:
    struct Step {
        int64_t ns;
        const char* what;
        QString name;
        int event;  // -1 for the model's signals
        int rows;
    };
    void Mark(const char* what, int rows) { steps_.push_back({NowNs(), what, {}, -1, rows}); }
    std::vector<Step> steps_;
};

double Percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

// What a BM_KeyWhileListing_* run changes in the dialog once it is up.
enum class Change { None, SortFreeProxy, ListMode, LeanModel, NoCompleter, NoVisibleRows };
const char* const kChangeNames[] = {"as shipped",         "sort-free proxy", "list mode",
                                    "lean model options", "no completer",    "no visible rows"};

void Apply(Change change, QFileDialog* d, QFileSystemModel* model, QLineEdit* edit) {
    switch (change) {
        case Change::None:
            break;
        case Change::SortFreeProxy:
            // Passes the rows on as they are; the views and the completer show it.
            d->setProxyModel(new QSortFilterProxyModel);
            break;
        case Change::ListMode:
            d->setViewMode(QFileDialog::List);
            break;
        case Change::LeanModel:
            d->setOption(QFileDialog::DontUseCustomDirectoryIcons);
            model->setOption(QFileSystemModel::DontWatchForChanges);
            model->setOption(QFileSystemModel::DontResolveSymlinks);
            break;
        case Change::NoCompleter:
            edit->setCompleter(nullptr);
            break;
        case Change::NoVisibleRows:
            model->setNameFilters({QStringLiteral("no file is named so")});
            break;
    }
}

void KeyWhileListing(benchmark::State& state, Change change) {
    const int count = int(state.range(0));
    const int rows = change == Change::NoVisibleRows ? 0 : count;
    const Folder folder(count);
    TOpenDialog* dialog = FormFigs->OpenDialog;
    dialog->SetFilter("Image files|*.img;|text files|*.txt|All files|*.*");
    const bool trace = qEnvironmentVariableIsSet("MORVEX_TRACE_DIALOG");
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
            Apply(change, d, model, edit);
            std::unique_ptr<StepTrace> steps;
            if (trace)
                steps = std::make_unique<StepTrace>(model);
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
            // The listing is over once the folder is loaded, its rows are in and the loop has
            // been idle for a while; keys go on a little after.
            int64_t loadedAtMs = -1;
            while (clock.elapsed() < kLongestRunMs) {
                QApplication::processEvents(QEventLoop::AllEvents, 10);
                if (loaded && loadedAtMs < 0 && model->rowCount(model->index(listed)) >= rows)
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
            if (steps)
                steps->Print(kChangeNames[int(change)], count);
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

void AsShipped(benchmark::State& state) {
    KeyWhileListing(state, Change::None);
}
// Also at sizes in between, to show up to which folder size the waits stay short.
BENCHMARK(AsShipped)
    ->Name("BM_KeyWhileListing")
    ->ArgNames({"files"})
    ->Arg(0)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

const int kChanges = RegisterVariants<Change>(
    KeyWhileListing,
    {{"BM_KeyWhileListing_SortFreeProxy", Change::SortFreeProxy},
     {"BM_KeyWhileListing_ListMode", Change::ListMode},
     {"BM_KeyWhileListing_LeanModel", Change::LeanModel},
     {"BM_KeyWhileListing_NoCompleter", Change::NoCompleter},
     {"BM_KeyWhileListing_NoVisibleRows", Change::NoVisibleRows}},
    [](benchmark::internal::Benchmark* b) {
        b->ArgNames({"files"})->Arg(0)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
    });

}  // namespace

void PrepareBenchmarks() {
    FormFigs->Show();
}
