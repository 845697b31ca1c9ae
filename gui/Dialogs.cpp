#include "gui/Dialogs.h"
#include "gui/QtSupport.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QTreeView>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <utility>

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

namespace {

// The program's own files go by names of their own: the desktop's database knows ".img" as a
// raw disk image and ".res" as some other program's resource. Told by the name alone, at no
// cost, which matters in a folder of many thousands of them.
QString OwnFileType(const QString& name) {
    if (name.endsWith(QLatin1String(".img"), Qt::CaseInsensitive))
        return QStringLiteral("Image set");
    if (name.endsWith(QLatin1String(".res"), Qt::CaseInsensitive))
        return QStringLiteral("Results");
    return QString();
}

// The Type column's text for a file of this name.
QString FileTypeByName(const QMimeDatabase& mimes, const QString& name) {
    if (QString own = OwnFileType(name); !own.isEmpty())
        return own;
    const QMimeType mime = mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    return mime.comment().isEmpty() ? mime.name() : mime.comment();
}

// Qt's own provider reads a file's first bytes to guess its type, for the icon and the Type
// column; reading a pipe without a writer or a file like /proc/kmsg blocks the program for
// good. This one goes by the name and by what stat says, and never opens anything.
//
// The model asks it for every file it lists, on the user-interface thread, so the program's
// own files skip the database and the icon theme: a plain file icon and their own type.
class NameOnlyIconProvider : public QFileIconProvider {
public:
    NameOnlyIconProvider()
        : folder_(QFileIconProvider::icon(Folder)), file_(QFileIconProvider::icon(File)) {}

    // Called from the model's worker thread as well: only const state and the thread-safe
    // mime database are touched.
    QIcon icon(const QFileInfo& info) const override {
        if (info.isDir())
            return folder_;
        if (info.isFile() && OwnFileType(info.fileName()).isEmpty()) {
            const QIcon themed = QIcon::fromTheme(
                mimes_.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension).iconName());
            if (!themed.isNull())
                return themed;
        }
        return file_;
    }
    using QFileIconProvider::icon;

    QString type(const QFileInfo& info) const override {
        if (info.isRoot())
            return QFileIconProvider::type(info);
        if (info.isFile())
            return FileTypeByName(mimes_, info.fileName());
        if (info.isDir())
            return QStringLiteral("Folder");
        if (info.isSymLink())
            return QStringLiteral("Shortcut");
        return QStringLiteral("Unknown");
    }

private:
    QMimeDatabase mimes_;
    QIcon folder_, file_;
};

// Qt reads a file name's bytes as UTF-8 and shows bytes that are none as U+FFFD, so the name
// it gives back for such a file names another file or none; the bytes are not kept anywhere
// Qt shows. So a name with U+FFFD that names no file stands for the one entry of its folder
// that Qt shows under that name, if there is just one: picked in the list, the file opens.
QByteArray FileBytes(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    struct stat st;
    if (!path.contains(QChar::ReplacementCharacter) || ::lstat(bytes.constData(), &st) == 0)
        return bytes;
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString name = path.mid(slash + 1);
    const QByteArray folder = QFile::encodeName(path.left(slash + 1));
    DIR* entries = ::opendir(folder.isEmpty() ? "." : folder.constData());
    if (!entries)
        return bytes;
    QByteArray found;
    int matches = 0;
    while (const dirent* e = ::readdir(entries)) {
        if (QFile::decodeName(e->d_name) == name) {
            found = folder + e->d_name;
            ++matches;
        }
    }
    ::closedir(entries);
    return matches == 1 ? found : bytes;
}

// Whether Qt's text for a file name gives those very bytes back.
bool NameableByQt(const QByteArray& bytes) {
    return QFile::encodeName(QFile::decodeName(bytes)) == bytes;
}

// Where the dialog starts for the kept name: its folder and the name itself where Qt can name
// that very file; otherwise the nearest folder above it that Qt can name, with no name, since
// the name Qt would offer opens or writes another file.
std::pair<QString, QString> StartFor(const std::string& kept) {
    QByteArray path(kept.data(), qsizetype(kept.size()));
    if (!path.startsWith('/'))
        path = QFile::encodeName(QDir::currentPath()) + '/' + path;
    if (NameableByQt(path)) {
        const QFileInfo info(QFile::decodeName(path));
        return {info.absolutePath(), info.fileName()};
    }
    do
        path.truncate(path.lastIndexOf('/'));
    while (!path.isEmpty() && !NameableByQt(path));
    return {path.isEmpty() ? QStringLiteral("/") : QFile::decodeName(path), QString()};
}

// Qt's dialog splits typed text at double quotes into several names and resolves each one on
// its own, so a typed name could write over another file than the one named. This dialog takes
// the text as one name.
class FileDialog : public QFileDialog {
public:
    // icons must outlive the dialog: its model may still ask it while it is destroyed.
    FileDialog(QWidget* parent, const QString& title, bool save, bool askOverwrite,
               QAbstractFileIconProvider* icons)
        : QFileDialog(parent, title), askOverwrite_(askOverwrite) {
        setOption(QFileDialog::DontUseNativeDialog);
        setOption(QFileDialog::DontConfirmOverwrite);  // asked here, on the one typed name
        setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        setFileMode(QFileDialog::AnyFile);
        setIconProvider(icons);
        edit_ = findChild<QLineEdit*>("fileNameEdit");
        // Qt's dialog selects in the list every piece of the text between quotes, and a name
        // picked in the list that holds quotes then becomes a list of several names. The list
        // follows the one typed name instead.
        if (edit_ && QObject::disconnect(edit_, SIGNAL(textChanged(QString)), this,
                                         SLOT(_q_autoCompleteFileName(QString))))
            QObject::connect(edit_, &QLineEdit::textChanged, this, &FileDialog::SelectTyped);
        if (auto* box = findChild<QDialogButtonBox*>("buttonBox")) {
            accept_ = box->button(save ? QDialogButtonBox::Save : QDialogButtonBox::Open);
            if (accept_)
                accept_->installEventFilter(this);
        }
    }

    // The chosen file's name as the system spells it.
    const QByteArray& Chosen() const { return chosen_; }

    void accept() override {
        const QString path = TypedPath();
        if (path.isEmpty())
            return;
        const QFileInfo info(path);
        if (info.isDir()) {
            setDirectory(info.absoluteFilePath());
            return;
        }
        const QByteArray file = FileBytes(path);
        // Only a file's bytes can be lost: a device or pipe is written to, not replaced, and a
        // dangling link gets its target created.
        struct stat st;
        const bool regular = ::stat(file.constData(), &st) == 0 && S_ISREG(st.st_mode);
        if (askOverwrite_ && regular && !ReplaceConfirmed(file))
            return;
        chosen_ = file;
        QDialog::accept();
    }

protected:
    // Qt enables the accept button by its own reading of the text, which finds no name in a
    // text such as `a"` or `""`; the text is a name all the same.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == accept_ && e->type() == QEvent::EnabledChange && !accept_->isEnabled() &&
            edit_ && edit_->text().contains(u'"'))
            accept_->setEnabled(true);
        return QFileDialog::eventFilter(watched, e);
    }

private:
    void SelectTyped() {
        auto* model = findChild<QFileSystemModel*>();
        auto* list = findChild<QListView*>("listView");
        const QString path = TypedPath();
        if (!model || !list || path.isEmpty())
            return;
        const QModelIndex index = model->index(path);
        // The views show the model through the dialog's proxy, if it has one.
        const QModelIndex shown = proxyModel() ? proxyModel()->mapFromSource(index) : index;
        if (shown.isValid() && shown.parent() == list->rootIndex())
            list->selectionModel()->select(
                shown, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        else if (edit_->hasFocus())
            list->selectionModel()->clearSelection();
    }

    // The text of the name box as one name; a relative one lies in the folder shown. A leading
    // "~" names the home folder, as in Qt's dialog, unless a file of that very name is there.
    QString TypedPath() const {
        const QString text = edit_ ? edit_->text() : QString();
        if (text.isEmpty())
            return text;
        QString folder = directory().absolutePath();
        if (!folder.endsWith(u'/'))
            folder += u'/';
        QString name = text;
        if ((text == u"~" || text.startsWith(u"~/")) && !QFileInfo::exists(folder + text))
            name = QDir::homePath() + text.mid(1);
        return QFileInfo(name).isAbsolute() ? name : folder + name;
    }

    bool ReplaceConfirmed(const QByteArray& file) {
        const TModalReturn back;
        const QString name = ToQ(VisibleText(file.mid(file.lastIndexOf('/') + 1).toStdString()));
        QMessageBox box(QMessageBox::Warning, windowTitle(),
                        QString("%1 already exists.\nDo you want to replace it?").arg(name),
                        QMessageBox::Yes | QMessageBox::No, this);
        // The name is shown as it is spelt: "<h1>x" or "a&lt;b" are no markup here.
        box.setTextFormat(Qt::PlainText);
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        box.setAccessibleDescription(box.text());
        return box.exec() == QMessageBox::Yes;
    }

    bool askOverwrite_;
    QLineEdit* edit_ = nullptr;
    QPushButton* accept_ = nullptr;
    QByteArray chosen_;
};

// Qt sizes the Size, Type and Date columns to bare sample texts, which the view then cuts
// ("561…tes"). Each gets room for its widest likely text with the view's margins: the types
// of the filter's patterns and of the files in the folder the dialog opens in (by name, as the
// list tells them), within reason. The window gets room for a long Name column beside them.
void FitColumns(QFileDialog& dialog, const QStringList& patterns) {
    auto* view = dialog.findChild<QTreeView*>("treeView");
    if (!view)
        return;
    QHeaderView* header = view->header();
    const QFontMetrics fm(view->font());
    const QFontMetrics headerFm(header->font());
    const int margin =
        2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) + 8;
    const int sortMark = header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
    auto widest = [&](const QStringList& texts, int column) {
        int w = 0;
        for (const QString& t : texts)
            w = std::max(w, fm.horizontalAdvance(t));
        const QString title = view->model()->headerData(column, Qt::Horizontal).toString();
        return std::max(w + margin, headerFm.horizontalAdvance(title) + margin + sortMark);
    };
    const QLocale locale;
    QStringList sizes = {locale.formattedDataSize(1023), locale.formattedDataSize(1023 * 1024),
                         locale.formattedDataSize(qint64(999) << 30)};
    QStringList types = {"Folder", "Unknown", "Shortcut"};
    const QMimeDatabase mimes;
    QStringList names;
    for (QString p : patterns)
        names << p.replace(QStringLiteral("*"), QStringLiteral("name"));
    QDirIterator files(dialog.directory().absolutePath(), QDir::Files | QDir::Hidden);
    for (int n = 0; n < 2000 && files.hasNext(); ++n)
        names << QFileInfo(files.next()).fileName();
    for (const QString& name : names) {
        const QString type = FileTypeByName(mimes, name);
        if (!types.contains(type) && type.size() <= 40)
            types << type;
    }
    const QStringList dates = {
        locale.toString(QDateTime(QDate(2028, 12, 28), QTime(23, 58)), QLocale::ShortFormat),
        locale.toString(QDateTime(QDate(2000, 10, 30), QTime(20, 28)), QLocale::ShortFormat)};
    const int size = widest(sizes, 1), type = widest(types, 2), date = widest(dates, 3);
    const int name = fm.horizontalAdvance(QString(36, u'n')) + view->iconSize().width() + margin;
    header->resizeSection(0, name);
    header->resizeSection(1, size);
    header->resizeSection(2, type);
    header->resizeSection(3, date);
    // The side bar and the frame around the view stay as wide as Qt lays them out.
    const int around = std::max(0, dialog.sizeHint().width() - view->sizeHint().width());
    const int scroll = view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    dialog.resize(std::max(dialog.sizeHint().width(),
                           around + name + size + type + date + scroll + 2 * view->frameWidth()),
                  std::max(dialog.sizeHint().height(), 460));
}

}  // namespace

namespace {

// Qt's dialog reads its history, folder and column widths from the user's settings when it is
// made and writes them back when it goes (QtProject.conf in the configuration folder), and
// nothing turns that off. The program keeps no settings, so Qt's are pointed at a folder that
// can hold no file: nothing is read from the user's files, and every write fails unseen.
void KeepNoDialogSettings() {
    static const bool once = [] {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QStringLiteral("/dev/null"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope,
                           QStringLiteral("/dev/null"));
        return true;
    }();
    (void)once;
}

}  // namespace

bool TCommonFileDialog::Execute() {
    KeepNoDialogSettings();
    const TModalReturn back;
    NameOnlyIconProvider icons;
    FileDialog dialog(QApplication::activeWindow(), ToQ(title_), save_, save_ && overwritePrompt_,
                      &icons);
    QStringList filters, patterns;
    for (const std::string& f : NameFilters(filter_))
        filters << ToQ(f);
    for (const QString& f : filters)
        patterns << f.section(u'(', -1).chopped(1).split(u' ');
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters.front());
    }
    if (!fileName_.empty()) {
        const auto [folder, name] = StartFor(fileName_);
        dialog.setDirectory(folder);
        // The other command's file is no file for this one: Enter on results offered to Append
        // would add image rows to them.
        if (chosenUnder_.empty() || chosenUnder_ == filter_)
            dialog.selectFile(name);
    }
    FitColumns(dialog, patterns);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    fileName_ = dialog.Chosen().toStdString();
    chosenUnder_ = filter_;
    return true;
}

TModalResult MessageDlg(const std::string& text, TMsgDlgType, const std::vector<TMsgDlgBtn>&) {
    const TModalReturn back;
    QMessageBox box(QMessageBox::Warning, "Warning", ToQ(text));
    box.setTextFormat(Qt::PlainText);  // a text may quote data, such as a file name
    // Qt names the box after its title only; the text is what a screen reader must read out.
    box.setAccessibleDescription(ToQ(text));
    box.addButton(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    // Escape and the close box press OK too: the box ends only one way.
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
    return mrOK;
}
