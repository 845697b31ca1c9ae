// The example sets that a new user opens first must give the answers the README promises.

#include <gtest/gtest.h>

#include <string>

#include "forms/CntGravU.h"
#include "forms/UnitClass.h"
#include "imgsets/ImgFile.h"
#include "tests/support/AppFixture.h"

namespace {

const std::string kExamples = MORVEX_FIXTURES "/../../examples/";

class ExamplesTest : public AppFixture {
protected:
    void Open(const std::string& learn, const std::string& test) {
        FormFigs->Show();
        Application->Dispatch([&] {
            LoadImgFile(FormFigs->ImgSets, kExamples + learn, LS);
            SetLoaded(LS);
            LoadImgFile(FormFigs->ImgSets, kExamples + test, TS);
            SetLoaded(TS);
        });
        FormFigs->MICenterofgravity->Click();
        ASSERT_TRUE(FormCntGrav->Visible());
        ASSERT_TRUE(errors.empty());
    }
    // Shows test image n in the main window, presses Calculate, and gives the best match.
    int Classify(int n) {
        FormFigs->ScrollBarImgNum->SetPosition(n);
        FormCntGrav->BitBtnCalc->Click();
        EXPECT_TRUE(errors.empty()) << errors.front();
        return FormFigs->ImgSets.CurLS;
    }
};

TEST_F(ExamplesTest, EveryTestDigitFindsItsOwnDigit) {
    Open("digits-learn.img", "digits-test.img");
    ASSERT_EQ(FormFigs->ImgSets.LSCount, 30);
    ASSERT_EQ(FormFigs->ImgSets.TSCount, 10);
    // The learning set holds the digits 0 to 9 three times over, in three styles.
    for (TRadioButton* measure :
         {FormCntGrav->RadioButtonMin, FormCntGrav->RadioButtonHam, FormCntGrav->RadioButtonTan}) {
        measure->SetChecked(true);
        for (int n = 1; n <= 10; ++n)
            EXPECT_EQ((Classify(n) - 1) % 10, n - 1) << n;
    }
    // What the README shows for test image 1 under the starting measure.
    FormCntGrav->RadioButtonMin->SetChecked(true);
    EXPECT_EQ(Classify(1), 21);
    EXPECT_EQ(FormCntGrav->ListBoxDists->Count(), 30);
    EXPECT_EQ(FormCntGrav->ListBoxDists->Line(20), "Dt[21] =  16.0000");
}

TEST_F(ExamplesTest, MovedShapesAreFoundOnlyWithMoments) {
    Open("shapes-learn.img", "shapes-test.img");
    ASSERT_EQ(FormFigs->ImgSets.TSCount, 8);
    for (int n = 1; n <= 8; ++n)
        EXPECT_NE(Classify(n), n) << n;
    FormCntGrav->CheckBoxMoms->SetChecked(true);
    for (int n = 1; n <= 8; ++n) {
        EXPECT_EQ(Classify(n), n) << n;
        EXPECT_EQ(FormCntGrav->ListBoxDists->Line(n - 1),
                  "Dt[" + std::to_string(n) + "] =   0.0000");
    }
}

}  // namespace
