#pragma once
// The main window: loads the learning set and the test set, lets the user choose one and
// scroll through its images, and draws the chosen image (the set image view). Its menu leads
// to the classification window, the new image dialog with the drawing window, and the About
// box. It owns the image store for the whole run.

#include <cstdint>
#include <string>
#include <vector>

#include "gui/Buttons.h"
#include "gui/Dialogs.h"
#include "gui/Form.h"
#include "gui/Image.h"
#include "gui/Menus.h"
#include "gui/Panels.h"
#include "gui/ScrollBar.h"
#include "imgsets/ImgSets.h"

class TFormFigs : public TForm {
public:
    TFormFigs();

    TPanel* PanelDown;
    TLabel* LabelImg;
    TScrollBar* ScrollBarImgNum;
    TGroupBox* GroupBoxSetRadButtons;
    TRadioButton* RadioButtonLS;
    TRadioButton* RadioButtonTS;
    TCheckBox* CheckBoxGrid;
    TPanel* PanelImgL;
    TLabel* Label1;
    TLabel* LabelLSFile;
    TImage* ImageImgL;
    TPanel* PanelImgT;
    TLabel* Label2;
    TLabel* LabelTSFile;
    TImage* ImageImgT;
    TOpenDialog* OpenDialog;
    TSaveDialog* SaveDialog;  // shared: the classification and drawing windows use it

    TMainMenu* MainMenu;
    TMenuItem* File1;
    TMenuItem* MIOpenLS;
    TMenuItem* MIOpenTS;
    TMenuItem* N2;
    TMenuItem* MISave;
    TMenuItem* N1;
    TMenuItem* MIExit;
    TMenuItem* MIClassify;
    TMenuItem* MICenterofgravity;
    TMenuItem* MIDraw;
    TMenuItem* MIDrawImage;
    TMenuItem* MIHelp;
    TMenuItem* MIAbout;
    // Asks what a single file dropped on the window is to be.
    TPopupMenu* PopupMenuDrop;
    TMenuItem* MIDropLS;
    TMenuItem* MIDropTS;

    void FormCreate(TObject* Sender);
    void MIOpenLSClick(TObject* Sender);
    void MIOpenTSClick(TObject* Sender);
    void MIExitClick(TObject* Sender);
    void ScrollBarImgNumChange(TObject* Sender);
    void RadioButtonLSClick(TObject* Sender);
    void CheckBoxGridClick(TObject* Sender);
    void MICenterofgravityClick(TObject* Sender);
    void MIDrawImageClick(TObject* Sender);
    void MIAboutClick(TObject* Sender);
    // Two set files dropped open as the learning set and the test set, as when named on the
    // command line; one asks, with a menu at the drop point, which set it is to be.
    void FormDropFiles(TObject* Sender, const std::vector<std::string>& FileNames, int X, int Y);
    void MIDropLSClick(TObject* Sender);
    void MIDropTSClick(TObject* Sender);

    // Reads FileName as set Kind exactly as File > Open does once the file is chosen; the open
    // dialog then starts from that name. Errors propagate to the caller's Dispatch.
    void OpenSetFile(TSetKind Kind, const std::string& FileName);
    // Runs once a set has been read into the store, before it is shown. The classification
    // window, which keeps the learning images flattened for its calculations, sets it.
    TNotifyEvent OnSetRead;

    // The store: 750 KB, which is why the form is always created on the heap.
    TImgSets ImgSets;
    // Cell size of the set image view, from the last PrepareSetPanel or DrawSetImg.
    int32_t CellWidth = 0;
    int32_t CellHeight = 0;

private:
    void OpenSet(TSetKind Kind);
    // The single file dropped last, which the drop menu opens.
    std::string droppedFile_;
};

extern TFormFigs* FormFigs;

// Opens FileNames[0] as the learning set and FileNames[1] as the test set, each as its own user
// action: a file that cannot be read shows the error box, and the next file is still opened.
// Names are taken relative to the current folder; further names are not used.
void OpenSetFiles(const std::vector<std::string>& FileNames);

// The text after the last "/", the one folder separator here: "\" and ":" are ordinary
// characters of a file name.
std::string FileNameWithoutFolder(const std::string& fileName);

// Run after each successful read of a set: selects it and shows its image 1.
void SetLoaded(TSetKind Kind);
// Makes the scroll bar's position the current image of set Kind and draws it.
void SelectSetImg(TSetKind Kind);
// Readies the panel of a set just loaded: scroll bar range, a black picture, panel shown.
void PrepareSetPanel(TSetKind Kind);
// Draws image Number of set Kind into that set's picture, with cell outlines when Grid is on.
void DrawSetImg(uint16_t Number, TSetKind Kind);
// What the picture of set Kind shows once image Number of WorkBank is drawn, for screen
// readers: "Learning image 3 of 20, 10 x 10 cells, 27 figure cells".
std::string SetImgDescription(uint16_t Number, TSetKind Kind);
