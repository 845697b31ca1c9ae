/*
 * Sets up and tears down the program's windows as one group through Application.
 */
#include "forms/AppForms.h"

#include "forms/About.h"
#include "forms/CntGravU.h"
#include "forms/DrawImgU.h"
#include "forms/NewImgU.h"
#include "forms/UnitClass.h"
#include "gui/Application.h"

void CreateAppForms() {
    Application->Title = "Morvex";
    // FormFigs must precede FormCntGrav, whose constructor passes it to SetPlacedBeside.
    Application->CreateForm(FormFigs);
    Application->CreateForm(AboutBox);
    Application->CreateForm(FormNewImg);
    Application->CreateForm(FormDrawImg);
    Application->CreateForm(FormCntGrav);
}

void DestroyAppForms() {
    Application->DestroyForms();
    // Cleared so that no global still points at a destroyed window.
    FormFigs = nullptr;
    AboutBox = nullptr;
    FormNewImg = nullptr;
    FormDrawImg = nullptr;
    FormCntGrav = nullptr;
}
