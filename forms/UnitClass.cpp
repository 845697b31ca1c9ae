#include "forms/UnitClass.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

#include "base/Errors.h"
#include "forms/About.h"
#include "forms/AppForms.h"
#include "forms/CntGravU.h"
#include "forms/DrawImgU.h"
#include "forms/NewImgU.h"
#include "gui/Application.h"
#include "gui/ListBox.h"
#include "gui/Progress.h"
#include "imgsets/ImgFile.h"

TFormFigs* FormFigs = nullptr;

TFormFigs::TFormFigs() {
    SetCaption("Morvex");
    SetBorderStyle(bsSingle);
    SetCentred(true);
    SetFont(kFormFont);
    OnCreate = std::bind_front(&TFormFigs::FormCreate, this);

    PanelDown = new TPanel(this);
    PanelDown->SetBounds(0, 396, 452, 102);
    PanelDown->SetAlign(alBottom);
    PanelDown->Hide();

    LabelImg = new TLabel(PanelDown);
    LabelImg->SetLeftTop(14, 7);
    LabelImg->SetCaption("Image: ");

    ScrollBarImgNum = new TScrollBar(PanelDown);
    ScrollBarImgNum->SetBounds(16, 31, 161, 18);
    ScrollBarImgNum->SetParams(1, 1, 10);
    ScrollBarImgNum->SetSmallChange(1);
    ScrollBarImgNum->SetLargeChange(10);
    ScrollBarImgNum->OnChange = std::bind_front(&TFormFigs::ScrollBarImgNumChange, this);
    ScrollBarImgNum->SetAccessibleName("Image number");

    GroupBoxSetRadButtons = new TGroupBox(PanelDown);
    GroupBoxSetRadButtons->SetBounds(224, 16, 185, 73);
    GroupBoxSetRadButtons->SetCaption("&Select a set");

    RadioButtonLS = new TRadioButton(GroupBoxSetRadButtons);
    RadioButtonLS->SetBounds(8, 24, 113, 17);
    RadioButtonLS->SetCaption("&Learning set");
    RadioButtonLS->OnClick = std::bind_front(&TFormFigs::RadioButtonLSClick, this);

    RadioButtonTS = new TRadioButton(GroupBoxSetRadButtons);
    RadioButtonTS->SetBounds(8, 48, 113, 17);
    RadioButtonTS->SetCaption("&Test set");
    RadioButtonTS->OnClick = std::bind_front(&TFormFigs::RadioButtonLSClick, this);

    CheckBoxGrid = new TCheckBox(PanelDown);
    CheckBoxGrid->SetBounds(16, 72, 97, 17);
    CheckBoxGrid->SetCaption("&Grid");
    CheckBoxGrid->OnClick = std::bind_front(&TFormFigs::CheckBoxGridClick, this);

    PanelImgL = new TPanel(this);
    PanelImgL->SetBounds(32, 16, 200, 370);
    PanelImgL->Hide();

    Label1 = new TLabel(PanelImgL);
    Label1->SetLeftTop(20, 10);
    Label1->SetCaption("Learn set: ");

    LabelLSFile = new TLabel(PanelImgL);
    LabelLSFile->SetLeftTop(20, 35);
    LabelLSFile->SetCaption("Learn set: ");

    ImageImgL = new TImage(PanelImgL);
    ImageImgL->SetBounds(20, 60, 160, 300);
    ImageImgL->SetAccessibleName("Learning image");

    PanelImgT = new TPanel(this);
    PanelImgT->SetBounds(240, 16, 200, 370);
    PanelImgT->Hide();

    Label2 = new TLabel(PanelImgT);
    Label2->SetLeftTop(20, 10);
    Label2->SetCaption("Test set:");

    LabelTSFile = new TLabel(PanelImgT);
    LabelTSFile->SetLeftTop(20, 35);
    LabelTSFile->SetCaption("Test set: ");

    ImageImgT = new TImage(PanelImgT);
    ImageImgT->SetBounds(20, 60, 160, 300);
    ImageImgT->SetAccessibleName("Test image");

    OpenDialog = new TOpenDialog(this);
    SaveDialog = new TSaveDialog(this);

    MainMenu = new TMainMenu(this);
    File1 = new TMenuItem(MainMenu, "&File");
    MIOpenLS = new TMenuItem(File1, "Open &Learn set");
    MIOpenLS->OnClick = std::bind_front(&TFormFigs::MIOpenLSClick, this);
    MIOpenTS = new TMenuItem(File1, "Open &Test set");
    MIOpenTS->OnClick = std::bind_front(&TFormFigs::MIOpenTSClick, this);
    N2 = new TMenuItem(File1, "-");
    MISave = new TMenuItem(File1, "&Save");  // no handler: choosing it does nothing
    N1 = new TMenuItem(File1, "-");
    MIExit = new TMenuItem(File1, "E&xit");
    MIExit->SetShortCut("Ctrl+F4");
    // The desktop's quit key, from every window; the menu shows Ctrl+F4.
    MIExit->AddApplicationShortCut("Ctrl+Q");
    MIExit->OnClick = std::bind_front(&TFormFigs::MIExitClick, this);
    MIClassify = new TMenuItem(MainMenu, "&Classify");
    MICenterofgravity = new TMenuItem(MIClassify, "&Center of gravity");
    MICenterofgravity->OnClick = std::bind_front(&TFormFigs::MICenterofgravityClick, this);
    MIDraw = new TMenuItem(MainMenu, "&Draw");
    MIDrawImage = new TMenuItem(MIDraw, "&Draw Image");
    MIDrawImage->OnClick = std::bind_front(&TFormFigs::MIDrawImageClick, this);
    MIHelp = new TMenuItem(MainMenu, "&Help");
    MIAbout = new TMenuItem(MIHelp, "&About");
    MIAbout->OnClick = std::bind_front(&TFormFigs::MIAboutClick, this);

    SetAcceptFiles(2);
    OnDropFiles = std::bind_front(&TFormFigs::FormDropFiles, this);
    PopupMenuDrop = new TPopupMenu(this);
    MIDropLS = new TMenuItem(PopupMenuDrop, "Open as learning set");
    MIDropLS->OnClick = std::bind_front(&TFormFigs::MIDropLSClick, this);
    MIDropTS = new TMenuItem(PopupMenuDrop, "Open as test set");
    MIDropTS->OnClick = std::bind_front(&TFormFigs::MIDropTSClick, this);

    SetClientSize(452, 498);
}

void TFormFigs::FormCreate(TObject*) {
    ImgSets.LSLoaded = 0;
    ImgSets.TSLoaded = 0;
    ImgSets.SetsChanged = 0;
}

std::string FileNameWithoutFolder(const std::string& fileName) {
    const size_t sep = fileName.rfind('/');
    return sep == std::string::npos ? fileName : fileName.substr(sep + 1);
}

void TFormFigs::OpenSet(TSetKind Kind) {
    OpenDialog->SetFilter(kImageFileFilter);
    OpenDialog->SetTitle(Kind == LS ? "Open learning set" : "Open test set");
    if (!OpenDialog->Execute())
        return;
    OpenSetFile(Kind, OpenDialog->FileName());
}

void TFormFigs::OpenSetFile(TSetKind Kind, const std::string& FileName) {
    OpenDialog->SetFileName(FileName);
    {
        TProgress progress("Reading " + FileName, CancelError::Operation::Read);
        LoadImgFile(ImgSets, FileName, Kind, progress.Callback());
    }
    // The bank holds other images now, whether or not showing them below gets as far as
    // SetLoaded's own mark: the learning vectors must be made again from them.
    ImgSets.SetsChanged = 1;
    if (OnSetRead)
        OnSetRead(this);
    // The set is new from here on, also when showing it fails below: lines of the set it
    // replaced must not stay in the list, to be saved as if they were this one's.
    FormCntGrav->ListBoxDists->Clear();
    TLabel* label = Kind == LS ? LabelLSFile : LabelTSFile;
    // A name may hold a line break or bytes of another encoding; the label stays one line.
    label->SetCaption(VisibleText(FileNameWithoutFolder(FileName)));
    SetLoaded(Kind);
}

void TFormFigs::MIOpenLSClick(TObject*) {
    OpenSet(LS);
}
void TFormFigs::MIOpenTSClick(TObject*) {
    OpenSet(TS);
}

void TFormFigs::MIExitClick(TObject*) {
    Close();
}

void TFormFigs::ScrollBarImgNumChange(TObject*) {
    SelectSetImg(RadioButtonLS->Checked() ? LS : TS);
    FormCntGrav->ListBoxDists->Clear();
}

// The two orders differ on purpose: every step that moves the position already runs
// ScrollBarImgNumChange for the newly checked set, which stores that position as its number.
void TFormFigs::RadioButtonLSClick(TObject* Sender) {
    if (Sender == RadioButtonLS) {
        ScrollBarImgNum->SetPosition(ImgSets.CurLS);
        ScrollBarImgNum->SetMax(ImgSets.LSCount);
    } else {
        ScrollBarImgNum->SetMax(ImgSets.TSCount);
        ScrollBarImgNum->SetPosition(ImgSets.CurTS);
    }
    ScrollBarImgNumChange(this);
}

void TFormFigs::CheckBoxGridClick(TObject* Sender) {
    ScrollBarImgNumChange(Sender);
}

void TFormFigs::MICenterofgravityClick(TObject*) {
    if (ImgSets.LSLoaded && ImgSets.TSLoaded)
        FormCntGrav->Show();
    else
        MessageDlg("No loaded learning and test sets! ", mtWarning, {mbOK});
}

void TFormFigs::MIDrawImageClick(TObject*) {
    if (FormNewImg->ShowModal() != mrOK)
        return;
    FormDrawImg->rows = static_cast<uint8_t>(FormNewImg->ScrollBarNumRows->Position());
    FormDrawImg->cols = static_cast<uint8_t>(FormNewImg->ScrollBarNumCols->Position());
    FormDrawImg->ShowModal();
}

void TFormFigs::MIAboutClick(TObject*) {
    AboutBox->ShowModal();
}

void TFormFigs::FormDropFiles(TObject*, const std::vector<std::string>& FileNames, int X, int Y) {
    if (FileNames.size() == 2) {
        OpenSetFiles(FileNames);
    } else if (FileNames.size() == 1) {
        droppedFile_ = FileNames[0];
        PopupMenuDrop->Popup(X, Y);
    }
}

void TFormFigs::MIDropLSClick(TObject*) {
    OpenSetFile(LS, droppedFile_);
}
void TFormFigs::MIDropTSClick(TObject*) {
    OpenSetFile(TS, droppedFile_);
}

void OpenSetFiles(const std::vector<std::string>& FileNames) {
    for (size_t i = 0; i < FileNames.size() && i < 2; ++i) {
        const TSetKind kind = i == 0 ? LS : TS;
        // The file dialog hands over absolute names, and so do these, so that the dialog later
        // starts in the file's folder whatever the current folder is then.
        std::error_code ec;
        const std::filesystem::path path = std::filesystem::absolute(FileNames[i], ec);
        const std::string name = ec ? FileNames[i] : path.string();
        Application->Dispatch([&] { FormFigs->OpenSetFile(kind, name); });
    }
}

void SetLoaded(TSetKind Kind) {
    TFormFigs* f = FormFigs;
    TImgSets& sets = f->ImgSets;
    if (Kind == LS) {
        f->RadioButtonLS->SetChecked(true);  // may run RadioButtonLSClick here
        f->RadioButtonTS->SetChecked(false);
        sets.CurLS = 1;
        sets.LSLoaded = 1;
    } else {
        f->RadioButtonLS->SetChecked(false);
        f->RadioButtonTS->SetChecked(true);
        sets.CurTS = 1;
        sets.TSLoaded = 1;
    }
    sets.SetsChanged = 1;
    f->ScrollBarImgNum->SetPosition(1);
    f->LabelImg->SetCaption("Image # " + std::to_string(1));
    f->PanelDown->Show();
    PrepareSetPanel(Kind);
    DrawSetImg(1, Kind);
}

void SelectSetImg(TSetKind Kind) {
    TFormFigs* f = FormFigs;
    const auto n = static_cast<uint16_t>(f->ScrollBarImgNum->Position());
    if (Kind == LS)
        f->ImgSets.CurLS = n;
    else
        f->ImgSets.CurTS = n;
    // The caption asks for the label's paint, which comes with the picture's in one pass of
    // the window: painting the label on its own here would paint and flush the window twice
    // per step for the same pixels.
    f->LabelImg->SetCaption("Image # " + std::to_string(n));
    DrawSetImg(n, Kind);
}

void PrepareSetPanel(TSetKind Kind) {
    TFormFigs* f = FormFigs;
    const TImgSets& sets = f->ImgSets;
    f->ScrollBarImgNum->SetMin(1);
    const TRect whole = Rect(0, 0, 160, 300);
    f->CellWidth = DivOrThrow(160, sets.Cols);
    f->CellHeight = DivOrThrow(300, sets.Rows);
    TImage* image = Kind == LS ? f->ImageImgL : f->ImageImgT;
    TPanel* panel = Kind == LS ? f->PanelImgL : f->PanelImgT;
    f->ScrollBarImgNum->SetMax(sets.Count(Kind));
    image->Canvas()->Brush.Color = clBlack;
    image->Canvas()->FillRect(whole);
    panel->Show();
}

std::string SetImgDescription(uint16_t Number, TSetKind Kind) {
    const TImgSets& sets = FormFigs->ImgSets;
    const TBinImg& img = sets.WorkBank[Number];
    int figure = 0;
    for (int r = 1; r <= sets.Rows; ++r)
        for (int c = 1; c <= sets.Cols; ++c)
            figure += img(r, c) != 0;
    return std::string(Kind == LS ? "Learning" : "Test") + " image " + std::to_string(Number) +
           " of " + std::to_string(sets.Count(Kind)) + ", " + std::to_string(sets.Rows) + " x " +
           std::to_string(sets.Cols) + " cells, " + std::to_string(figure) +
           (figure == 1 ? " figure cell" : " figure cells");
}

// The picture is the whole bitmap in black, then for each cell a black fill, a white fill for
// a figure cell and with the grid a frame in the other colour around the cell's own colour.
// Every cell of a row of cells covers the same columns, so the picture is drawn band by band:
// one line of pixels per band (and, with the grid, one for the band's frame rows), copied down
// the band's rows. Each pixel is written once and the result is the same.
void DrawSetImg(uint16_t Number, TSetKind Kind) {
    TFormFigs* f = FormFigs;
    TImgSets& sets = f->ImgSets;
    sets.FetchSetBank(Kind);
    TImage* image = Kind == LS ? f->ImageImgL : f->ImageImgT;
    // Said before the drawing so that it holds also when a size of 0 stops the drawing below
    // at a black picture: there are no figure cells then.
    image->SetAccessibleDescription(SetImgDescription(Number, Kind));
    TCanvas* canvas = image->Canvas();
    const int width = image->Width();
    const int height = image->Height();
    canvas->Brush.Color = clBlack;
    if (sets.Rows == 0 || sets.Cols == 0)
        canvas->FillRect(Rect(0, 0, width, height));
    f->CellWidth = DivOrThrow(width, sets.Cols);
    f->CellHeight = DivOrThrow(height, sets.Rows);
    const int32_t cw = f->CellWidth;
    const int32_t ch = f->CellHeight;
    const bool grid = f->CheckBoxGrid->Checked();
    const TBinImg& img = sets.WorkBank[Number];
    const int rows = sets.Rows;
    const int cols = sets.Cols;
    // Columns right of the last cell stay black in every band.
    std::vector<TColor> inside(static_cast<size_t>(std::max(width, 0)), clBlack);
    std::vector<TColor> frame(grid ? inside.size() : 0, clBlack);
    for (int r = 1; r <= rows; ++r) {
        const uint8_t* cells = &img.Cells[kImgStride * (r - 1)];
        TColor* in = inside.data();
        TColor* fr = frame.data();
        for (int c = 0; c < cols; ++c, in += cw, fr += cw) {
            const bool figure = cells[c] != 0;
            const TColor cell = figure ? clWhite : clBlack;
            std::fill_n(in, cw, cell);
            if (grid && cw > 0) {
                const TColor ring = figure ? clBlack : clWhite;
                std::fill_n(fr, cw, ring);
                in[0] = ring;
                in[cw - 1] = ring;
            }
        }
        const int top = (r - 1) * ch;
        if (grid && ch > 0) {
            canvas->FillRows(top, top + 1, frame.data(), width);
            canvas->FillRows(top + 1, top + ch - 1, inside.data(), width);
            canvas->FillRows(std::max(top + ch - 1, top + 1), top + ch, frame.data(), width);
        } else {
            canvas->FillRows(top, top + ch, inside.data(), width);
        }
    }
    canvas->FillRect(Rect(0, rows * ch, width, height));
    // The canvas keeps the colours of the last cell's drawing, as the cell by cell drawing
    // leaves them.
    const bool figure = img(rows, cols) != 0;
    canvas->Brush.Color = figure ? clWhite : clBlack;
    if (grid)
        canvas->Pen.Color = figure ? clBlack : clWhite;
}
