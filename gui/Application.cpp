#include "gui/Application.h"

#include <QApplication>
#include <QMessageBox>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "base/Errors.h"

#include "gui/Controls.h"
#include "gui/Dialogs.h"
#include "gui/Form.h"
#include "gui/Progress.h"
#include "gui/QtSupport.h"

TApplication* Application = nullptr;

TApplication::TApplication() {
    Application = this;
    // Forms hide when closed; only the main form's close ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    TrackActiveWindows();
}

TApplication::~TApplication() {
    DestroyForms();
    if (Application == this)
        Application = nullptr;
}

void TApplication::Register(TForm* form) {
    forms_.push_back(form);
    if (!mainForm_)
        mainForm_ = form;
    terminated_ = false;
    quitPending_ = false;
    Dispatch([form] { form->DoCreate(); });
}

void TApplication::DestroyForms() {
    while (!forms_.empty()) {
        delete forms_.back();
        forms_.pop_back();
    }
    mainForm_ = nullptr;
}

void TApplication::Run() {
    if (!mainForm_ || terminated_)
        return;
    mainForm_->Show();
    while (!terminated_)
        QApplication::exec();
}

void TApplication::Terminate() {
    terminated_ = true;
    QApplication::quit();
}

namespace {

// The standard library names its own failures in its own words ("std::bad_alloc",
// "vector::_M_default_append", "filesystem error: ..."), which tell a user nothing; those get
// the program's words. Every other error carries the text the user is meant to see.
std::string ErrorText(const std::exception& e) {
    if (dynamic_cast<const std::bad_alloc*>(&e) || dynamic_cast<const std::length_error*>(&e))
        return kOutOfMemoryText;
    if (const auto* system = dynamic_cast<const std::system_error*>(&e)) {
        const std::error_code code = system->code();
        if (code.category() == std::generic_category() ||
            code.category() == std::system_category()) {
            if (code.value() == ENOMEM)
                return kOutOfMemoryText;
            const auto* file = dynamic_cast<const std::filesystem::filesystem_error*>(&e);
            return InOutError::FromErrno(code.value(), file ? file->path1().string() : "").what();
        }
    }
    return e.what();
}

}  // namespace

void TApplication::Dispatch(const std::function<void()>& action) {
    // The text is shown once the error is gone: an allocation that failed may have left little
    // memory, and what the handler held is given back as the error leaves it.
    std::optional<std::string> text;
    try {
        action();
    } catch (const CancelError& e) {
        // The cancel that a quit asked for is the user's own choice, made a moment ago.
        if (!quitPending_)
            text = e.what();
    } catch (const std::exception& e) {
        text = ErrorText(e);
    } catch (...) {
        text = "Unknown error";
    }
    if (text) {
        try {
            ShowException(*text);
        } catch (const std::exception&) {
            // Not even the box could be made: say it where a terminal shows it, never let it
            // through Qt's code.
            std::fprintf(stderr, "%s\n", text->c_str());
        }
    }
    if (quitPending_ && writes_.empty()) {
        quitPending_ = false;
        if (mainForm_)
            Dispatch([this] { mainForm_->Close(); });
    }
}

void TApplication::WriteBegins(TProgress* write) {
    writes_.push_back(write);
}

void TApplication::WriteEnds(TProgress* write) {
    writes_.erase(std::remove(writes_.begin(), writes_.end(), write), writes_.end());
}

bool TApplication::MayQuit() {
    if (writes_.empty())
        return true;
    if (askingQuit_ || quitPending_)
        return false;
    askingQuit_ = true;
    const bool quit = AskQuitDuringWrite(*writes_.back());
    askingQuit_ = false;
    if (quit) {
        quitPending_ = true;
        for (TProgress* write : writes_)
            write->Cancel();
    }
    return false;
}

bool TApplication::AskQuitDuringWrite(const TProgress& write) {
    const TModalReturn back;
    QMessageBox box(QMessageBox::Question, QString::fromStdString(Title),
                    ToQ(VisibleText(write.What())) + " has not finished.\nQuit and cancel it?",
                    QMessageBox::Yes | QMessageBox::No, QApplication::activeModalWidget());
    box.setTextFormat(Qt::PlainText);  // the text quotes a file name
    box.setAccessibleDescription(box.text());
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void TApplication::ShowException(const std::string& text) {
    if (OnException) {
        OnException(text);
        return;
    }
    const TModalReturn back;
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(Title),
                    QString::fromStdString(text) + '.', QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);  // an error text may quote data, such as a file name
    // Qt names the box after its title only; the text is what a screen reader must read out.
    box.setAccessibleDescription(box.text());
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
}
