#include "gui/Progress.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressDialog>

#include "gui/Application.h"
#include "gui/Dialogs.h"
#include "gui/QtSupport.h"

struct TProgress::TQtParts {
    QElapsedTimer clock;
    QPointer<QProgressDialog> dialog;
};

TProgress::TProgress(std::string what, CancelError::Operation op)
    : what_(std::move(what)), op_(op), qt_(std::make_unique<TQtParts>()) {
    qt_->clock.start();
    if (Application && op_ == CancelError::Operation::Write)
        Application->WriteBegins(this);
}

TProgress::~TProgress() {
    if (Application)
        Application->WriteEnds(this);
    delete qt_->dialog.data();
    back_.reset();  // the window the user was in gets the keyboard again
}

QProgressDialog* TProgress::Widget() const {
    return qt_->dialog;
}

void TProgress::Step(uint64_t bytes) {
    const int64_t now = qt_->clock.elapsed();
    QPointer<QProgressDialog>& dialog = qt_->dialog;
    if (now < kDelayMs && !cancelled_)
        return;
    if (!dialog) {
        back_ = std::make_unique<TModalReturn>();
        auto* d = new QProgressDialog(QApplication::activeWindow());
        d->setWindowTitle(QString::fromStdString(Application ? Application->Title : ""));
        d->setWindowModality(Qt::ApplicationModal);
        // The text quotes a file name, which is no markup: Qt's own label would read "<h1>"
        // in a name as a heading.
        auto* label = new QLabel(d);
        label->setTextFormat(Qt::PlainText);
        d->setLabel(label);
        d->setCancelButtonText("Cancel");
        d->setRange(0, 0);  // a pipe or a growing file has no known end
        d->setMinimumDuration(0);
        d->setAutoClose(false);
        d->setAutoReset(false);
        // Escape and the close box cancel as the button does.
        QObject::connect(d, &QProgressDialog::canceled, [this] { cancelled_ = true; });
        QObject::connect(d, &QDialog::rejected, [this] { cancelled_ = true; });
        dialog = d;
        lastPumpMs_ = -kPumpMs;
    }
    if (now - lastPumpMs_ >= kPumpMs) {
        lastPumpMs_ = now;
        const char* done = op_ == CancelError::Operation::Read ? "read" : "written";
        const QString text = ToQ(VisibleText(what_)) + "\n" +
                             QLocale(QLocale::English).toString(qulonglong(bytes)) + " bytes " +
                             done;
        // The description too: a screen reader reads it with the title.
        dialog->setLabelText(text);
        dialog->setAccessibleDescription(text);
        if (!dialog->isVisible() && !cancelled_)
            dialog->show();
        QApplication::processEvents();
    }
    if (cancelled_ || !dialog)
        throw CancelError(op_);
}
