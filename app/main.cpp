/*
 * Runs the main form of a small borderless desktop window that shows a picture, is cut to the
 * picture's non-white pixels and shows a days-left countdown as the picture's hint. FormShow sets
 * the countdown, loads settings from the registry and then shapes and re-owns the window;
 * FormCloseQuery writes the settings back. The settings are the top-most flag, a transparency
 * level from 0 to 9, the position, and a start-up entry in the Run key. Each level has a menu item
 * whose handler sets the alpha through ApplyLevel, and LevelToSave turns the checked item, or else
 * the current alpha, back into a level.
 */
#include "app/main.h"

#include <cmath>
#include <memory>

#include "app/products.h"
#include "core/classregistry.h"
#include "core/datetime.h"
#include "core/registry.h"
#include "core/system.h"
#include "gfx/bitmap.h"
#include "ui/application.h"

namespace orn {

// A product named Abc gives Software\Abc; LoadSettings and SaveSettings both open this key, so
// they read and write the same values.
std::string SettingsKeyPath(const std::string& ProductName) {
  return "Software\\" + ProductName;
}

// The shared UI and animation classes are registered first, then this form's class under the name
// TfrmMain.
void RegisterOrnamentClasses() {
  RegisterUIClasses();
  RegisterAnimationClasses();
  RegisterClass<TfrmMain>("TfrmMain");
}

// Each component field and event handler is bound to a string name, and the names are used exactly
// as written, odd ones included, so a renamed field or handler must keep its published string in
// step.
TfrmMain::TfrmMain(TComponent* AOwner) : TForm(AOwner) {
  PublishField("Gif", Gif);
  PublishField("Image1", Image1);
  PublishField("PopupMenu", PopupMenu);
  PublishField("pmiOnTop", pmiOnTop);
  PublishField("N1", N1);
  PublishField("ransparent1", ransparent1);
  PublishField("pmi0", pmi0);
  PublishField("pmi10", pmi10);
  PublishField("pmi20", pmi20);
  PublishField("pmi30", pmi30);
  PublishField("pmi40", pmi40);
  PublishField("pmi50", pmi50);
  PublishField("pmi60", pmi60);
  PublishField("pmi70", pmi70);
  PublishField("pmi80", pmi80);
  PublishField("pmi90", pmi90);
  PublishField("N2", N2);
  PublishField("pmiStartUp", pmiStartUp);
  PublishField("pmiAbout", pmiAbout);
  PublishField("pmiExit", pmiExit);
  PublishField("Timer", Timer);
  PublishField("pmiDownload", pmiDownload);
  PublishField("pmiClockInfo", pmiClockInfo);
  PublishField("Software1", Software1);
  PublishField("N3", N3);
  PublishField("pmiTickframe", pmiTickframe);
  PublishField("pmiAdd", pmiAdd);

  PublishMethod<TNotifyEvent>("FormShow", [this](TObject* S) { FormShow(S); });
  PublishMethod<TMouseEvent>("GifMouseDown",
                             [this](TObject* S, TMouseButton B, TShiftState Sh, int X, int Y) {
                               GifMouseDown(S, B, Sh, X, Y);
                             });
  PublishMethod<TCloseQueryEvent>("FormCloseQuery",
                                  [this](TObject* S, bool& C) { FormCloseQuery(S, C); });
  PublishMethod<TNotifyEvent>("pmi0Click", [this](TObject* S) { pmi0Click(S); });
  PublishMethod<TNotifyEvent>("pmi10Click", [this](TObject* S) { pmi10Click(S); });
  PublishMethod<TNotifyEvent>("pmi20Click", [this](TObject* S) { pmi20Click(S); });
  PublishMethod<TNotifyEvent>("pmi30Click", [this](TObject* S) { pmi30Click(S); });
  PublishMethod<TNotifyEvent>("pmi40Click", [this](TObject* S) { pmi40Click(S); });
  PublishMethod<TNotifyEvent>("pmi50Click", [this](TObject* S) { pmi50Click(S); });
  PublishMethod<TNotifyEvent>("pmi60Click", [this](TObject* S) { pmi60Click(S); });
  PublishMethod<TNotifyEvent>("pmi70Click", [this](TObject* S) { pmi70Click(S); });
  PublishMethod<TNotifyEvent>("pmi80Click", [this](TObject* S) { pmi80Click(S); });
  PublishMethod<TNotifyEvent>("pmi90Click", [this](TObject* S) { pmi90Click(S); });
  PublishMethod<TNotifyEvent>("pmiOnTopClick", [this](TObject* S) { pmiOnTopClick(S); });
  PublishMethod<TNotifyEvent>("pmiAddClick", [this](TObject* S) { pmiAddClick(S); });
  PublishMethod<TNotifyEvent>("pmiAboutClick", [this](TObject* S) { pmiAboutClick(S); });
  PublishMethod<TNotifyEvent>("pmiTickframeClick", [this](TObject* S) { pmiTickframeClick(S); });
  PublishMethod<TNotifyEvent>("pmiClockInfoClick", [this](TObject* S) { pmiClockInfoClick(S); });
  PublishMethod<TNotifyEvent>("pmiExitClick", [this](TObject* S) { pmiExitClick(S); });
  PublishMethod<TNotifyEvent>("TimerTimer", [this](TObject* S) { TimerTimer(S); });
}

void TfrmMain::CreateParams(TCreateParams& Params) {
  TForm::CreateParams(Params);
  // The drop shadow is added to the inherited window class style, so the shaped window is drawn
  // with a shadow.
  Params.WindowClass.style |= CS_DROPSHADOW;
}

// ---- Show sequence, dragging, closing ---------------------------------------------------------

void TfrmMain::FormShow(TObject*) {
  // LoadSettings places the window using Width(), so the picture's width must be set before it
  // runs.
  SetWidth(Gif->Width());
  // Sets the countdown hint at once instead of waiting for the first timer tick.
  TimerTimer(nullptr);
  // A settings error ends the sequence here: the caller reports it and shows the window.
  LoadSettings();
  // Hides the application's own window, which has a handle of its own, separate from this form's.
  ShowWindow(Application()->Handle(), SW_HIDE);
  SetWidth(Gif->Width());
  SetHeight(Gif->Height());
  // Cuts the window to the picture's non-white pixels. Once SetWindowRgn succeeds the system owns
  // the region, so it is not deleted here.
  SetWindowRgn(Handle(), CreateMaskRegion(Image1->Picture()->Bitmap()), true);
  // Through GWL_HWNDPARENT this sets the form's owner to the desktop window.
  SetWindowLong(Handle(), GWL_HWNDPARENT, static_cast<intptr_t>(GetDesktopWindow()));
}

// Releasing the capture and starting the system move loop lets a drag anywhere on the picture move
// the borderless window.
void TfrmMain::GifMouseDown(TObject*, TMouseButton, TShiftState, int, int) {
  ReleaseCapture();
  Perform(WM_SYSCOMMAND, SC_DRAGMOVE, 0);
}

void TfrmMain::FormCloseQuery(TObject*, bool&) {
  // A failed save raises out of here, so the close is abandoned and the error reported.
  SaveSettings();
}

// ---- Settings -------------------------------------------------------------------------------

namespace {

// A number in [0, Range); 0 when the range is empty, that is when the work area is too small
// for the window: the window then starts at the work area's edge on that axis.
int RandomIn(int Range) {
  return Range > 0 ? SystemServices().Random(Range) : 0;
}

}  // namespace

// Reads the top-most flag and the level, then the position, then the start-up entry. Only after
// that are the level and the top-most state applied, because both act on the menu items just set.
void TfrmMain::LoadSettings() {
  const TProduct& Product = ActiveProduct();
  auto Registry = std::make_unique<TRegistry>();
  Registry->OpenKey(SettingsKeyPath(Product.Name));
  // A missing value leaves its menu item as designed. The level defaults to 1 when TrVal is
  // absent, and a stored level is cut to its low byte.
  if (Registry->ValueExists("OnTop")) pmiOnTop->SetChecked(Registry->ReadInteger("OnTop") != 0);
  uint8_t Level = 1;
  if (Registry->ValueExists("TrVal")) Level = static_cast<uint8_t>(Registry->ReadInteger("TrVal"));

  const std::vector<std::string> Arguments = SystemServices().CommandLineArguments();
  const TRect WorkArea = Screen()->WorkAreaRect();
  bool FirstRun = false;
  int NewLeft, NewTop;
  // With the add argument, as pmiAddClick passes it, the window goes to a random spot. For
  // example, a 1920-wide work area and a 118-wide window put the left edge in [0, 1797).
  if (!Arguments.empty() && Arguments[0] == "add") {
    SystemServices().Randomize();
    NewLeft = RandomIn(WorkArea.Width() - Width() - 5);
    NewTop = RandomIn(WorkArea.Height() - Height());
  } else if (Registry->ValueExists("Top") && Registry->ValueExists("Left")) {
    NewTop = Registry->ReadInteger("Top");
    NewLeft = Registry->ReadInteger("Left");
    // A stored position that would lie off screen is reset to a fixed one. On a 1920-wide screen,
    // a left of 1900 is above 1890 and becomes 550; a top below -140 becomes 350.
    if (NewLeft < -70 || NewLeft > Screen()->Width() - 30) NewLeft = 550;
    if (NewTop < -140 || NewTop > Screen()->Height() - 30) NewTop = 350;
  } else {
    // No stored position counts as a first run: the window goes to the work area's bottom right, 5
    // pixels in from the right edge, and the start-up item keeps its designed state.
    FirstRun = true;
    NewLeft = WorkArea.Width() - Width() - 5;
    NewTop = WorkArea.Height() - Height();
  }
  SetBounds(NewLeft, NewTop, Width(), Height());

  Registry->CloseKey();
  Registry->OpenKey(RunKeyPath);
  // The start-up item is checked when the Run key holds a value named after the product.
  if (!FirstRun) pmiStartUp->SetChecked(Registry->ValueExists(Product.Name));
  Registry->CloseKey();
  Registry.reset();

  // A level above 9 checks no item and applies no transparency. Calling the item's OnClick applies
  // the level through the same handler a menu click uses.
  if (Level <= 9) {
    TMenuItem* Item = LevelItem(Level);
    Item->SetChecked(true);
    if (Item->OnClick) Item->OnClick(nullptr);
  }
  // Applies the top-most state just read, or the designed state when none was stored.
  pmiOnTopClick(nullptr);
}

// The highest checked level item wins. When no item is checked, the level comes from the current
// alpha: with blending on and alpha 155, level 4 matches (255 - 25 * 4), so 4 is saved.
int TfrmMain::LevelToSave() const {
  int Level = -1;
  for (int L = 0; L <= 9; ++L)
    if (LevelItem(L)->Checked()) Level = L;
  if (Level >= 0) return Level;
  if (!AlphaBlend()) return 0;
  for (int L = 1; L <= 9; ++L)
    if (AlphaBlendValue() == 255 - 25 * L) return L;
  return 1;  // the created window's alpha, which no level gives: the default level
}

// Writes the values that LoadSettings reads. OnTop is written as 1 or 0. The start-up entry is the
// executable path, stored under the product's name when the item is checked and removed when it is
// not.
void TfrmMain::SaveSettings() {
  const TProduct& Product = ActiveProduct();
  const int Level = LevelToSave();
  auto Registry = std::make_unique<TRegistry>();
  Registry->OpenKey(SettingsKeyPath(Product.Name));
  Registry->WriteInteger("OnTop", pmiOnTop->Checked() ? 1 : 0);
  Registry->WriteInteger("TrVal", Level);
  Registry->WriteInteger("Top", Top());
  Registry->WriteInteger("Left", Left());
  Registry->CloseKey();
  Registry->OpenKey(RunKeyPath);
  if (pmiStartUp->Checked())
    Registry->WriteString(Product.Name, SystemServices().ExecutablePath());
  else
    Registry->DeleteValue(Product.Name);
  Registry->CloseKey();
}

// ---- Menu commands --------------------------------------------------------------------------

TMenuItem* TfrmMain::LevelItem(int Level) const {
  // The array index is the level: 0 gives pmi0 and 9 gives pmi90. Callers pass only 0 to 9.
  TMenuItem* const Items[] = {pmi0, pmi10, pmi20, pmi30, pmi40, pmi50, pmi60, pmi70, pmi80, pmi90};
  return Items[Level];
}

// Level 0 turns blending off. Any other level sets the alpha to 255 - 25 * Level, so level 3 gives
// 180 and level 9 gives 30.
void TfrmMain::ApplyLevel(int Level) {
  if (Level == 0) {
    SetAlphaBlend(false);
    return;
  }
  SetAlphaBlend(true);
  SetAlphaBlendValue(static_cast<uint8_t>(255 - 25 * Level));
}

void TfrmMain::pmi0Click(TObject*) {
  ApplyLevel(0);
}
void TfrmMain::pmi10Click(TObject*) {
  ApplyLevel(1);
}
void TfrmMain::pmi20Click(TObject*) {
  ApplyLevel(2);
}
void TfrmMain::pmi30Click(TObject*) {
  ApplyLevel(3);
}
void TfrmMain::pmi40Click(TObject*) {
  ApplyLevel(4);
}
void TfrmMain::pmi50Click(TObject*) {
  ApplyLevel(5);
}
void TfrmMain::pmi60Click(TObject*) {
  ApplyLevel(6);
}
void TfrmMain::pmi70Click(TObject*) {
  ApplyLevel(7);
}
void TfrmMain::pmi80Click(TObject*) {
  ApplyLevel(8);
}
void TfrmMain::pmi90Click(TObject*) {
  ApplyLevel(9);
}

void TfrmMain::pmiOnTopClick(TObject*) {
  // Reads pmiOnTop's checked state rather than toggling it. SWP_NOMOVE and SWP_NOSIZE limit the
  // change to the z-order.
  SetWindowPos(Handle(), pmiOnTop->Checked() ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE);
}

void TfrmMain::pmiAddClick(TObject*) {
  // The path travels as one argument of its own, spaces and all.
  SystemServices().StartProcess(SystemServices().ExecutablePath(), {"add"});
}

void TfrmMain::pmiAboutClick(TObject*) {
  SystemServices().OpenURL(LinkAddress(ActiveProduct().AboutTag));
}

void TfrmMain::pmiTickframeClick(TObject*) {
  SystemServices().OpenURL(LinkAddress(ActiveProduct().DownloadTag));
}

void TfrmMain::pmiClockInfoClick(TObject*) {
  SystemServices().OpenURL(LinkAddress(ActiveProduct().DownloadTag));
}

void TfrmMain::pmiExitClick(TObject*) {
  Close();
}

// ---- Countdown ------------------------------------------------------------------------------

void TfrmMain::TimerTimer(TObject*) {
  // Counts whole days to midnight at the start of 26 December of the current year. At noon on 24
  // December the difference is 1.5 days, which truncates to 1 and shows "1 day".
  std::string Unit = " days";
  const TDateTimeParts NowAt = NowParts();
  const TDateTime Target = EncodeDate(NowAt.Year, 12, 26);
  const double Days = Target - EncodeDateTime(NowAt);
  const int64_t N = static_cast<int64_t>(std::trunc(Days));
  if (N == 1) Unit = " day";
  Gif->SetHint(std::to_string(N) + Unit + "\rtill Christmas");
  // Truncation sends both 0.5 and -0.5 to 0, so N is 0 through 25 and 26 December and the greeting
  // replaces the count. From 27 December N is negative and the hint is turned off.
  if (N == 0) Gif->SetHint("Merry Christmas!!!");
  if (N < 0) Gif->SetShowHint(false);
}

// ---- Window shape ---------------------------------------------------------------------------

HRGN CreateMaskRegion(TGraphic* Graphic) {
  // Starts from the full W x H rectangle and removes each horizontal run of pure white pixels, row
  // by row. A null or zero-sized graphic gives the plain rectangle, and the caller owns the
  // returned region.
  const int W = Graphic != nullptr ? Graphic->Width() : 0;
  const int H = Graphic != nullptr ? Graphic->Height() : 0;
  TOwnedRegion Region(CreateRectRgn(0, 0, W, H));
  if (W == 0 || H == 0) return Region.release();
  // The pixels are read through a bitmap's canvas; another kind of graphic is drawn on one.
  TBitmap* Mask = dynamic_cast<TBitmap*>(Graphic);
  std::unique_ptr<TBitmap> Drawn;
  if (Mask == nullptr) {
    Drawn = std::make_unique<TBitmap>();
    Drawn->SetPixelFormat(TPixelFormat::pf24bit);
    Drawn->SetSize(W, H);
    Drawn->Canvas().Draw(0, 0, Graphic);
    Mask = Drawn.get();
  }
  TCanvas& Canvas = Mask->Canvas();
  // Only exact 0xFFFFFF counts as background; near-white pixels stay part of the window.
  constexpr TColor White = 0xFFFFFF;
  for (int Y = 0; Y < H; ++Y) {
    int RunStart = 0;
    TColor RunColor = Canvas.Pixels(0, Y);
    // X runs one past the last pixel so that each row's final run is closed as well. For a row of
    // white, white, black, black, white, the runs [0,2) and [4,5) are removed and [2,4) stays.
    for (int X = 1; X <= W; ++X) {
      const bool RowEnds = X == W;
      TColor C = RunColor;
      if (!RowEnds) {
        C = Canvas.Pixels(X, Y);
        if (C == RunColor) continue;
      }
      if (RunColor == White) {
        const TOwnedRegion Run(CreateRectRgn(RunStart, Y, X, Y + 1));
        CombineRgn(Region.get(), Region.get(), Run.get(), RGN_DIFF);
      }
      RunStart = X;
      RunColor = C;
    }
  }
  return Region.release();
}

}  // namespace orn
