#include "gui/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

std::vector<std::string> TCommonFileDialog::NameFilters(const std::string& filter) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= filter.size()) {
        const size_t bar = filter.find('|', start);
        parts.push_back(filter.substr(start, bar == std::string::npos ? bar : bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    std::vector<std::string> result;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string patterns;
        size_t p = 0;
        const std::string& list = parts[i + 1];
        while (p <= list.size()) {
            const size_t semi = list.find(';', p);
            std::string pat = list.substr(p, semi == std::string::npos ? semi : semi - p);
            // "*.*" means every file, also those without a dot in the name.
            if (pat == "*.*")
                pat = "*";
            if (!pat.empty())
                patterns += (patterns.empty() ? "" : " ") + pat;
            if (semi == std::string::npos)
                break;
            p = semi + 1;
        }
        result.push_back(parts[i] + " (" + patterns + ")");
    }
    return result;
}

bool TCommonFileDialog::Execute() {
    const TModalReturn back;
    QFileDialog dialog(QApplication::activeWindow(), ToQ(title_));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(save_ ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    for (const std::string& f : NameFilters(filter_))
        filters << ToQ(f);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        const int index = filterIndex_ >= 1 && filterIndex_ <= filters.size() ? filterIndex_ : 1;
        dialog.selectNameFilter(filters[index - 1]);
    }
    if (!fileName_.empty()) {
        const QFileInfo last(QString::fromLocal8Bit(fileName_.c_str()));
        dialog.setDirectory(last.absolutePath());
        dialog.selectFile(last.fileName());
    }
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return false;
    fileName_ = chosen.first().toLocal8Bit().toStdString();
    return true;
}

TModalResult MessageDlg(const std::string& text, TMsgDlgType type,
                        const std::vector<TMsgDlgBtn>& buttons) {
    const TModalReturn back;
    QMessageBox::Icon icon = QMessageBox::Warning;
    QString caption = "Warning";
    switch (type) {
        case mtWarning:
            break;
        case mtError:
            icon = QMessageBox::Critical, caption = "Error";
            break;
        case mtInformation:
            icon = QMessageBox::Information, caption = "Information";
            break;
        case mtConfirmation:
            icon = QMessageBox::Question, caption = "Confirm";
            break;
    }
    QMessageBox box(icon, caption, ToQ(text));
    box.setTextFormat(Qt::PlainText);  // a text may quote data, such as a file name
    // Qt names the box after its title only; the text is what a screen reader must read out.
    box.setAccessibleDescription(ToQ(text));
    struct Entry {
        TMsgDlgBtn btn;
        QMessageBox::StandardButton qt;
        TModalResult result;
    };
    const Entry table[] = {{mbOK, QMessageBox::Ok, mrOK},
                           {mbCancel, QMessageBox::Cancel, mrCancel},
                           {mbYes, QMessageBox::Yes, 6},
                           {mbNo, QMessageBox::No, 7}};
    for (TMsgDlgBtn b : buttons)
        for (const Entry& e : table)
            if (e.btn == b)
                box.addButton(e.qt);
    if (buttons.size() == 1 && buttons[0] == mbOK) {
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
    }
    box.exec();
    QAbstractButton* pressed = box.clickedButton();
    for (const Entry& e : table)
        if (pressed && pressed == box.button(e.qt))
            return e.result;
    return mrCancel;
}
