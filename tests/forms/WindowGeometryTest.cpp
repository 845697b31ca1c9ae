// Where the five windows put their components, read from the widgets the user sees while each
// window is shown: the client area under the menu, and every component in its parent's client
// area. The main window has both sets open, so that every panel shows and takes its aligned
// place.

#include <QMenuBar>
#include <QRect>
#include <QSize>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

#include "forms/About.h"
#include "forms/CntGravU.h"
#include "forms/DrawImgU.h"
#include "forms/NewImgU.h"
#include "forms/UnitClass.h"
#include "tests/forms/FormsTestSupport.h"

// Geometry in failure messages as numbers, not bytes.
inline void PrintTo(const QRect& r, std::ostream* os) {
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}
// GoogleTest finds PrintTo through the namespace of the printed type. The Qt types are global, so
// these overloads have to stand outside the unnamed namespace below, and inline keeps them from
// clashing if another test defines the same ones.
inline void PrintTo(const QPoint& p, std::ostream* os) {
    *os << p.x() << "," << p.y();
}
inline void PrintTo(const QSize& s, std::ostream* os) {
    *os << s.width() << "x" << s.height();
}

namespace {

// One row of the table: a component, the control it must sit in, and its place there. The name
// only serves failure messages.
struct Place {
    const char* name;
    const TControl* control;
    const TWinControl* parent;
    // In the parent's client area. A label sizes itself to its caption: a zero size stands for
    // its top-left corner alone.
    QRect rect;
};

// One window with the rows for its components. The client size leaves out the menu bar, whose
// height is added when the window is measured.
struct Window {
    TForm* form;
    QSize client;
    bool modal;
    std::vector<Place> places;
};

class WindowGeometryTest : public MainWindowFixture {
protected:
    // Runs check while form shows the way the program shows it.
    void WhileShown(const Window& w, const std::function<void()>& check) {
        // Show returns at once, so the check can run straight after it. The window is not closed
        // here and stays open while the following ones are checked.
        if (!w.modal) {
            w.form->Show();
            check();
            return;
        }
        // ShowModal blocks until the window closes, so the check is registered beforehand and runs
        // inside the showing. Close must follow it, or ShowModal would not return.
        driver.WhenWidget(w.form->Widget(), [&] {
            check();
            w.form->Close();
        });
        w.form->ShowModal();
        EXPECT_TRUE(driver.Done());
    }
};

TEST_F(WindowGeometryTest, EveryComponentStandsAtItsDesignPlace) {
    OpenCounting(LS, 3);
    OpenCounting(TS, 3);
    TFormFigs* m = FormFigs;
    TFormCntGrav* c = FormCntGrav;
    TFormDrawImg* d = FormDrawImg;
    TFormNewImg* n = FormNewImg;
    TAboutBox* a = AboutBox;
    // Places are relative to the parent, not the window: ImageImgL at 20, 60 in a panel at 32, 16
    // stands at 52, 76 in the main client area. Aligned components must add up to their
    // surroundings, so a change to one affects its neighbours. In the main window 396 + 102 gives
    // the height of 498. In the second window 224 + 226 gives the width of 450 and 438 + 82 the
    // height of 520. ImageMinDist starts at -6 and is 230 wide, so it ends at 224, exactly the
    // width of PanelMink.
    const Window windows[] = {
        {m,
         {452, 498},
         false,
         {
             {"PanelDown", m->PanelDown, m, {0, 396, 452, 102}},
             {"LabelImg", m->LabelImg, m->PanelDown, {14, 7, 0, 0}},
             {"ScrollBarImgNum", m->ScrollBarImgNum, m->PanelDown, {16, 31, 161, 18}},
             {"GroupBoxSetRadButtons", m->GroupBoxSetRadButtons, m->PanelDown, {224, 16, 185, 73}},
             {"RadioButtonLS", m->RadioButtonLS, m->GroupBoxSetRadButtons, {8, 24, 113, 17}},
             {"RadioButtonTS", m->RadioButtonTS, m->GroupBoxSetRadButtons, {8, 48, 113, 17}},
             {"CheckBoxGrid", m->CheckBoxGrid, m->PanelDown, {16, 72, 97, 17}},
             {"PanelImgL", m->PanelImgL, m, {32, 16, 200, 370}},
             {"Label1", m->Label1, m->PanelImgL, {20, 10, 0, 0}},
             {"LabelLSFile", m->LabelLSFile, m->PanelImgL, {20, 35, 0, 0}},
             {"ImageImgL", m->ImageImgL, m->PanelImgL, {20, 60, 160, 300}},
             {"PanelImgT", m->PanelImgT, m, {240, 16, 200, 370}},
             {"Label2", m->Label2, m->PanelImgT, {20, 10, 0, 0}},
             {"LabelTSFile", m->LabelTSFile, m->PanelImgT, {20, 35, 0, 0}},
             {"ImageImgT", m->ImageImgT, m->PanelImgT, {20, 60, 160, 300}},
         }},
        {c,
         {450, 520},
         false,
         {
             {"PanelDown", c->PanelDown, c, {0, 438, 450, 82}},
             {"LabelImgProps", c->LabelImgProps, c->PanelDown, {32, 8, 0, 0}},
             {"BitBtnCalc", c->BitBtnCalc, c->PanelDown, {30, 35, 90, 27}},
             {"BitBtnMoms", c->BitBtnMoms, c->PanelDown, {130, 35, 90, 27}},
             {"BitBtnSave", c->BitBtnSave, c->PanelDown, {230, 35, 90, 27}},
             {"CancelBtn", c->CancelBtn, c->PanelDown, {330, 35, 90, 27}},
             {"PanelDist", c->PanelDist, c, {224, 0, 226, 438}},
             {"ListBoxDists", c->ListBoxDists, c, {0, 0, 224, 438}},
             {"PanelMink", c->PanelMink, c->PanelDist, {1, 1, 224, 168}},
             {"ImageMinDist", c->ImageMinDist, c->PanelMink, {-6, 0, 230, 119}},
             {"LabelM", c->LabelM, c->PanelMink, {24, 126, 0, 0}},
             {"ScrollBarM", c->ScrollBarM, c->PanelMink, {104, 126, 113, 18}},
             {"GroupBoxDist", c->GroupBoxDist, c->PanelDist, {8, 184, 209, 129}},
             {"RadioButtonMin", c->RadioButtonMin, c->GroupBoxDist, {32, 30, 113, 17}},
             {"RadioButtonHam", c->RadioButtonHam, c->GroupBoxDist, {32, 60, 113, 17}},
             {"RadioButtonTan", c->RadioButtonTan, c->GroupBoxDist, {32, 90, 113, 17}},
             {"CheckBoxMoms", c->CheckBoxMoms, c->PanelDist, {24, 336, 137, 17}},
         }},
        {d,
         {367, 394},
         false,
         {
             {"PanelDown", d->PanelDown, d, {0, 312, 367, 82}},
             {"ImageDraw", d->ImageDraw, d, {0, 0, 367, 312}},
             {"LabelImgProps", d->LabelImgProps, d->PanelDown, {32, 8, 0, 0}},
             {"BitBtnClear", d->BitBtnClear, d->PanelDown, {27, 35, 78, 27}},
             {"BitBtnAppend", d->BitBtnAppend, d->PanelDown, {139, 35, 78, 27}},
             {"CancelBtn", d->CancelBtn, d->PanelDown, {251, 35, 78, 27}},
         }},
        {n,
         {484, 185},
         true,
         {
             {"Panel1", n->Panel1, n, {8, 8, 449, 121}},
             {"LabelNumRows", n->LabelNumRows, n->Panel1, {24, 25, 0, 0}},
             {"LabelNumCols", n->LabelNumCols, n->Panel1, {24, 65, 0, 0}},
             {"ScrollBarNumRows", n->ScrollBarNumRows, n->Panel1, {272, 25, 120, 18}},
             {"ScrollBarNumCols", n->ScrollBarNumCols, n->Panel1, {272, 65, 120, 18}},
             {"OKBtn", n->OKBtn, n, {139, 145, 78, 27}},
             {"CancelBtn", n->CancelBtn, n, {251, 145, 78, 27}},
         }},
        {a,
         {340, 222},
         true,
         {
             {"Panel1", a->Panel1, a, {8, 8, 321, 169}},
             {"ProgramIcon", a->ProgramIcon, a->Panel1, {8, 8, 65, 65}},
             {"ProductName", a->ProductName, a->Panel1, {88, 16, 0, 0}},
             {"Version", a->Version, a->Panel1, {88, 40, 0, 0}},
             {"OKButton", a->OKButton, a, {143, 186, 77, 27}},
         }},
    };
    // The two traces, window caption here and component name below, together tell which row of
    // which window failed.
    for (const Window& w : windows) {
        SCOPED_TRACE(w.form->Caption());
        WhileShown(w, [&] {
            // findChild gives null for a window without a menu bar. The height then counts as 0
            // and the client area must begin at the very top.
            const auto* menu = w.form->Widget()->findChild<QMenuBar*>();
            const int menuHeight = menu ? menu->height() : 0;
            // The menu's height depends on the style and font in use, so it is measured and not
            // written in the table. With a menu of 22 pixels, the main client area would start at
            // y 22 and the whole window would be 452 x 520.
            EXPECT_EQ(w.form->ClientWidget()->geometry(), QRect(QPoint(0, menuHeight), w.client));
            EXPECT_EQ(w.form->Widget()->size(), w.client + QSize(0, menuHeight));
            for (const Place& p : w.places) {
                SCOPED_TRACE(p.name);
                const QWidget* widget = p.control->Widget();
                // Qt calls a widget visible only if its ancestors are visible too, so a component
                // on a hidden panel fails here even when it is not hidden itself.
                EXPECT_TRUE(widget->isVisible());
                // Qt gives pos and geometry relative to the parent widget, so the numbers below
                // mean something only once the parent is known to be the right one.
                EXPECT_EQ(widget->parentWidget(), p.parent->ClientWidget());
                // isNull holds only when width and height are both 0, which is how the label rows
                // are written. Their size depends on the font, so just the corner is compared. A
                // row with one zero side would still be compared in full.
                if (p.rect.size().isNull())
                    EXPECT_EQ(widget->pos(), p.rect.topLeft());
                else
                    EXPECT_EQ(widget->geometry(), p.rect);
            }
        });
    }
}

}  // namespace
