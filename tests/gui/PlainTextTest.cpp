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

// A name from data keeps to its one line wherever it is shown: what would break or hide it is
// written out, everything else stays as it is spelt.
TEST(PlainTextTest, VisibleTextWritesOutWhatWouldBreakOrHideTheLine) {
    struct Case {
        std::string text, shown;
    };
    const Case cases[] = {
        {"plain set.img", "plain set.img"},
        {"<h1>a&lt;b\\c.img", "<h1>a&lt;b\\c.img"},  // markup and backslashes stay
        {"two\nlines\r\tx.img", "two\\nlines\\r\\tx.img"},
        {std::string("nul\0bell\a\x1b\x7f", 11), "nul\\x00bell\\x07\\x1B\\x7F"},
        {"caf\xe9.img", "caf\\xE9.img"},                                   // Latin-1, no UTF-8
        {"caf\xc3\xa9 \xe2\x82\xac.img", "caf\xc3\xa9 \xe2\x82\xac.img"},  // é and € stay
        {"cut\xe2\x82", "cut\\xE2\\x82"},                                  // a sequence cut short
        {"over\xc0\xaf", "over\\xC0\\xAF"},                                // overlong "/"
        {"sur\xed\xa0\x80", "sur\\xED\\xA0\\x80"},                         // a lone surrogate
        {"nel\xc2\x85ls\xe2\x80\xa8ps\xe2\x80\xa9", "nel\\u0085ls\\u2028ps\\u2029"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(VisibleText(c.text), c.shown);
    }
}

}  // namespace
