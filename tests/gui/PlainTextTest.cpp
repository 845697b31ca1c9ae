// Texts that can come from data (a file name in a label, a message quoting one) are plain
// text: what looks like markup is shown as the characters it is made of.

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "gui/Application.h"
#include "gui/Dialogs.h"
#include "gui/Form.h"
#include "gui/Panels.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TempDir.h"

namespace {

// Runs the test in a folder of its own and goes back afterwards.
class InFolder {
public:
    explicit InFolder(const TempDir& dir) : before_(QDir::currentPath()) {
        QDir::setCurrent(QString::fromStdString(dir.Path().string()));
    }
    ~InFolder() { QDir::setCurrent(before_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    QString before_;
};

TEST(PlainTextTest, MarkupInALabelCaptionShowsAsItsCharacters) {
    // A picture that a rich-text label would load from the working folder and lay out at its
    // 200 x 200 pixels.
    TempDir dir;
    ASSERT_TRUE(
        QImage(200, 200, QImage::Format_RGB32).save(QString::fromStdString(dir.File("big.png"))));
    const InFolder here(dir);
    TForm form;
    form.SetClientSize(400, 300);
    auto* plain = new TLabel(&form);
    plain->SetCaption("plain.img");
    const int lineHeight = plain->Height();
    ASSERT_GT(lineHeight, 0);
    ASSERT_LT(lineHeight, 40);

    // Rich text would be one large heading, two lines, and the picture's height.
    for (const std::string caption : {"<h1>big.img", "x<br>y.img", "<img src=big.png>.img"}) {
        SCOPED_TRACE(caption);
        auto* label = new TLabel(&form);
        label->SetCaption(caption);
        EXPECT_EQ(label->Widget<QLabel>()->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->Widget<QLabel>()->text().toStdString(), caption);
        EXPECT_EQ(label->Height(), lineHeight);
        EXPECT_GT(label->Width(), plain->Width());
    }
}

TEST(PlainTextTest, TheErrorBoxAndTheWarningBoxShowMarkupAsItsCharacters) {
    ASSERT_FALSE(Application->OnException);
    const std::string text = "<h1>big.img</h1> x<br>y";
    struct Seen {
        Qt::TextFormat format = Qt::AutoText;
        std::string text;
    };
    const auto read = [](Seen& seen) {
        return [&seen](QMessageBox* box) {
            seen = {box->textFormat(), ModalDriver::Read(box).text};
            ModalDriver::Press(box, "OK");
        };
    };
    ModalDriver driver;
    Seen error, warning;
    driver.When<QMessageBox>(read(error));
    Application->Dispatch([&] { throw std::runtime_error(text); });
    driver.When<QMessageBox>(read(warning));
    MessageDlg(text, mtWarning, {mbOK});
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(error.format, Qt::PlainText);
    EXPECT_EQ(error.text, text + ".");
    EXPECT_EQ(warning.format, Qt::PlainText);
    EXPECT_EQ(warning.text, text);
}

}  // namespace
