#include "gui/Application.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>

#include "gui/Controls.h"
#include "gui/Form.h"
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

void TApplication::Dispatch(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        ShowException(e.what());
    } catch (...) {
        ShowException("Unknown error");
    }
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
