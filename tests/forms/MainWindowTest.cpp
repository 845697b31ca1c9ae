#include <QDialog>

#include <gtest/gtest.h>

#include "forms/About.h"
#include "forms/CntGravU.h"
#include "forms/DrawImgU.h"
#include "forms/NewImgU.h"
#include "forms/UnitClass.h"
#include "tests/support/AppFixture.h"

namespace {

using StartTest = AppFixture;

TEST_F(StartTest, FiveWindowsAreCreatedInOrderAndTheFirstIsTheMainForm) {
    ASSERT_NE(FormFigs, nullptr);
    EXPECT_EQ(Application->MainForm(), FormFigs);
    EXPECT_EQ(FormFigs->Caption(), "Morvex");
    EXPECT_EQ(AboutBox->Caption(), "About");
    EXPECT_EQ(FormNewImg->Caption(), "New image parameters");
    EXPECT_EQ(FormDrawImg->Caption(), "Draw Image");
    EXPECT_EQ(FormCntGrav->Caption(), "Classification to Center of Gravity");
    for (TForm* f : {static_cast<TForm*>(FormFigs), static_cast<TForm*>(AboutBox),
                     static_cast<TForm*>(FormNewImg), static_cast<TForm*>(FormDrawImg),
                     static_cast<TForm*>(FormCntGrav)})
        EXPECT_FALSE(f->Visible());
    EXPECT_FALSE(FormFigs->ImgSets.LSLoaded);
    EXPECT_FALSE(FormFigs->ImgSets.TSLoaded);
    EXPECT_FALSE(FormFigs->ImgSets.SetsChanged);
}

}  // namespace
