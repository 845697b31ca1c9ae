#pragma once
// Helpers shared by the accessibility and keyboard tests of the windows: small image set
// files, and walks over a window's components.

#include <QFileDialog>

#include <functional>
#include <string>

#include "forms/UnitClass.h"
#include "gui/Controls.h"
#include "imgsets/ImgSets.h"
#include "tests/support/AppFixture.h"
#include "tests/support/FileTexts.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TempDir.h"

// A set of 10 x 20 images whose image n has n figure cells: the first n of row 1 (learning
// set) or row 2 (test set). In the 160 x 300 set pictures its cells are 8 x 30 pixels.
inline std::string CountingSetText(int count, TSetKind kind) {
    const int row = kind == LS ? 1 : 2;
    return SetFileText(count, 10, 20, [row](int n, int r, int c) { return r == row && c <= n; });
}

// Every control inside c, parents before children.
inline void ForEachControl(const TWinControl* c, const std::function<void(TControl*)>& visit) {
    for (TControl* child : c->Controls()) {
        visit(child);
        if (auto* w = dynamic_cast<TWinControl*>(child))
            ForEachControl(w, visit);
    }
}

// A fresh program with the main window shown, and sets opened the way a user opens them.
class MainWindowFixture : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        FormFigs->Show();
    }

    // File, Open Learn set / Open Test set, typing path into the real file dialog.
    void Open(TSetKind kind, const std::string& path) {
        driver.When<QFileDialog>([path](QFileDialog* d) { ModalDriver::AcceptFile(d, path); });
        (kind == LS ? FormFigs->MIOpenLS : FormFigs->MIOpenTS)->Click();
        EXPECT_TRUE(driver.Done());
    }
    void OpenCounting(TSetKind kind, int count) {
        Open(kind, dir.Write(kind == LS ? "learn.img" : "test.img", CountingSetText(count, kind)));
    }

    TempDir dir;
    ModalDriver driver;
};
