#include "gui/Progress.h"

#include <QApplication>
#include <QLocale>
#include <QProgressDialog>

#include "gui/Application.h"
#include "gui/Controls.h"

TProgress::TProgress(std::string what, CancelError::Operation op)
    : what_(std::move(what)), op_(op) {
    clock_.start();
}

TProgress::~TProgress() {
    delete dialog_.data();
    back_.reset();  // the window the user was in gets the keyboard again
}

void TProgress::Step(uint64_t bytes) {
    const qint64 now = clock_.elapsed();
    if (now < kDelayMs && !cancelled_)
        return;
    if (!dialog_) {
        back_ = std::make_unique<TModalReturn>();
        auto* d = new QProgressDialog(QApplication::activeWindow());
        d->setWindowTitle(QString::fromStdString(Application ? Application->Title : ""));
        d->setWindowModality(Qt::ApplicationModal);
        d->setCancelButtonText("Cancel");
        d->setRange(0, 0);  // a pipe or a growing file has no known end
        d->setMinimumDuration(0);
        d->setAutoClose(false);
        d->setAutoReset(false);
        // Escape and the close box cancel as the button does.
        QObject::connect(d, &QProgressDialog::canceled, [this] { cancelled_ = true; });
        QObject::connect(d, &QDialog::rejected, [this] { cancelled_ = true; });
        dialog_ = d;
        lastPumpMs_ = -kPumpMs;
    }
    if (now - lastPumpMs_ >= kPumpMs) {
        lastPumpMs_ = now;
        const char* done = op_ == CancelError::Operation::Read ? "read" : "written";
        const QString text = QString::fromStdString(what_) + "\n" +
                             QLocale(QLocale::English).toString(qulonglong(bytes)) + " bytes " +
                             done;
        // The description too: a screen reader reads it with the title.
        dialog_->setLabelText(text);
        dialog_->setAccessibleDescription(text);
        if (!dialog_->isVisible() && !cancelled_)
            dialog_->show();
        QApplication::processEvents();
    }
    if (cancelled_ || !dialog_)
        throw CancelError(op_);
}
