/*
 * Implements font property copying, a top-level form that paints off-screen and sends only changed
 * pixels to its platform window, the screen's list of forms, and Win32-style window functions that
 * act on those forms. Painting runs in three steps. InvalidateRect sets FPaintPending and posts a
 * WM_PAINT with WParam 0. Dispatch turns that message into Update and then PaintNow. PaintNow
 * paints into FPaintBuffer, swaps it into FSurface and presents it under FSurfaceLock.
 * PresentSurface keeps FPresented as a copy of the pixels last sent, so only the bounding
 * rectangle of the differences reaches Platform().PresentPixels. GetDC and ReleaseDC hold
 * FSurfaceLock from one call to the other, and window-system callbacks run through
 * DispatchGuarded.
 */
#include "ui/forms.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>

#include "core/exceptions.h"
#include "core/scope.h"
#include "gfx/guards.h"
#include "ui/application.h"

namespace orn {

// ---- TFont ------------------------------------------------------------------------------

void TFont::Assign(TPersistent* Source) {
  // Only a TFont source, or one derived from it, has its five fields copied; any other source goes
  // to the base Assign.
  if (auto* F = dynamic_cast<TFont*>(Source)) {
    Charset = F->Charset;
    Color = F->Color;
    Height = F->Height;
    Name = F->Name;
    Style = F->Style;
    return;
  }
  TPersistent::Assign(Source);
}

void TFont::DeclareProperties(TPropertyList& Props) const {
  TPersistent::DeclareProperties(Props);
  auto P = Props.Of<TFont>();
  P.Int("Charset", &TFont::Charset, &TFont::Charset, 1,
        {{"DEFAULT_CHARSET", 1}, {"ANSI_CHARSET", 0}, {"RUSSIAN_CHARSET", 204}});
  P.Int("Color", &TFont::Color, &TFont::Color, static_cast<int64_t>(clWindowText),
        {{"clWindowText", clWindowText}, {"clBlack", clBlack}, {"clBtnText", clBtnText}});
  P.Int("Height", &TFont::Height, &TFont::Height, -11);
  P.String("Name", &TFont::Name, &TFont::Name, std::string("MS Sans Serif"));
  P.Set("Style", &TFont::Style, &TFont::Style, {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"},
        TFontStyles{0});
}

// ---- TCustomForm ------------------------------------------------------------------------

namespace {

// Brings Presented (top-down 0x00RRGGBB values, one per pixel of the 32-bit bitmap D) up to
// date with D and returns the bounding rectangle of the pixels that changed (empty: none);
// Whole takes every pixel as changed. A 32-bit row holds blue, green, red and a spare byte:
// read as a little-endian word with the spare byte cleared, each pixel is 0x00RRGGBB. Each row
// is read once: from the left up to its first change, from the right down to its last, and
// only what lies between is copied.
TRect UpdatePresented(const TDib& D, std::vector<uint32_t>& Presented, bool Whole) {
  // Reading a row as uint32_t yields 0x00RRGGBB only on a little-endian machine, so other targets
  // fail to compile.
  static_assert(std::endian::native == std::endian::little);
  const size_t W = static_cast<size_t>(D.Width);
  // The bounds start crossed (Left = W, Right = 0, Top = Height, Bottom = 0), so the first changed
  // row sets them; if no row changes they stay crossed and the check below returns an empty
  // rectangle.
  size_t Left = W, Right = 0;
  int Top = D.Height, Bottom = 0;
  for (int Y = 0; Y < D.Height; ++Y) {
    const auto* Row = reinterpret_cast<const uint32_t*>(D.ScanLine(Y));
    uint32_t* Out = Presented.data() + static_cast<size_t>(Y) * W;
    // With Whole set, L and R keep these values and the whole row is copied and counted as
    // changed.
    size_t L = 0, R = W;
    if (!Whole) {
      while (L < W && Out[L] == (Row[L] & 0xFFFFFFu)) ++L;
      // A row with no difference adds nothing to the bounds; otherwise pixel L differs, so the
      // scan from the right stops at R - 1 >= L and needs no bound check.
      if (L == W) continue;
      while (Out[R - 1] == (Row[R - 1] & 0xFFFFFFu)) --R;
    }
    // Only [L, R) is copied, with the spare byte cleared: if pixels 3 and 7 of a row differ,
    // pixels 3 to 7 are copied and the row gives L = 3, R = 8.
    for (size_t X = L; X < R; ++X) Out[X] = Row[X] & 0xFFFFFFu;
    Left = std::min(Left, L);
    Right = std::max(Right, R);
    Top = std::min(Top, Y);
    // Rows go by rising Y, so the last changed row seen sets the exclusive bottom.
    Bottom = Y + 1;
  }
  // Example: W = 10 and only row 4 differs, at pixels 2 to 5; the result is Rect(2, 4, 6, 5).
  if (Bottom <= Top || Right <= Left) return TRect();
  return Rect(static_cast<int>(Left), Top, static_cast<int>(Right), Bottom);
}

// Gives Bitmap the size W x H (32 bits), keeping nothing of the old pixels.
void EnsureSize(TOwnedBitmap& Bitmap, int W, int H) {
  // A bitmap of the same size is reused with its pixels; any other size replaces it, and negative
  // sizes become 0.
  if (Bitmap && Bitmap->Dib.Width == W && Bitmap->Dib.Height == H) return;
  // Win32-style arguments: width, height, one plane, 32 bits per pixel.
  Bitmap.reset(CreateBitmap(std::max(W, 0), std::max(H, 0), 1, 32));
}

}  // namespace

TCustomForm::TCustomForm(TComponent* AOwner)
    : TWinControl(AOwner), FCanvas(std::make_unique<TCanvas>()) {
  // Goes straight to TControl::SetVisible, skipping the form's own SetVisible, which on false
  // would touch the window and the screen's active form.
  TControl::SetVisible(false);
  SetColor(clBtnFace);
  FLeft = 0;
  FTop = 0;
  FWidth = 320;
  FHeight = 240;
  // Registering lets FindForm and the window functions below reach the form; the destructor
  // removes it.
  Screen()->AddForm(this);
}

TCustomForm::~TCustomForm() {
  // The destroying state is set before OnDestroy, so handlers and owned components can see it.
  SetState(TComponentStateItem::csDestroying, true);
  if (OnDestroy) DispatchGuarded(this, [this] { OnDestroy(this); });
  // The owned components go while the form is whole: a worker of one of them may still be
  // painting into the form's window.
  DestroyComponents();
  // The form leaves the Application and the screen before its window goes, so FindForm no longer
  // returns a form whose window is being torn down.
  Application()->FormDestroyed(this);
  Screen()->RemoveForm(this);
  DestroyWnd();
  // Taking the lock makes freeing the bitmaps wait for a thread that holds the surface between
  // LockSurface and UnlockSurface.
  std::lock_guard<std::recursive_mutex> G(FSurfaceLock);
  FSurface.reset();
  FPaintBuffer.reset();
}

HWND TCustomForm::Handle() {
  // The window is created on first use.
  if (FHandle == 0) CreateWnd();
  return FHandle;
}

void TCustomForm::CreateParams(TCreateParams& Params) {
  Params.Caption = FCaption;
  Params.X = FLeft;
  Params.Y = FTop;
  Params.Width = FWidth;
  Params.Height = FHeight;
  Params.Style = 0;
  // A layered window is asked for only while AlphaBlend is on.
  Params.ExStyle = FAlphaBlend ? WS_EX_LAYERED : 0;
  Params.WindowClass.style = 0;
}

void TCustomForm::CreateWnd() {
  TCreateParams Params;
  CreateParams(Params);
  // Messages for the new window id go to WndProc. TRollback unregisters the id if
  // Platform().CreateWindow throws, and Commit keeps it once the window exists.
  const HWND Wnd = RegisterWindow([this](TMessage& M) { WndProc(M); });
  TRollback Registered([Wnd] { UnregisterWindow(Wnd); });
  TWindowParams W;
  W.Bounds = Bounds(Params.X, Params.Y, Params.Width, Params.Height);
  W.Caption = Params.Caption;
  // The drop shadow and topmost flags are read from Params, so an override of CreateParams can set
  // them; the base CreateParams sets neither.
  W.DropShadow = (Params.WindowClass.style & CS_DROPSHADOW) != 0;
  W.Layered = FAlphaBlend;
  W.Alpha = FAlphaBlendValue;
  W.Topmost = (Params.ExStyle & WS_EX_TOPMOST) != 0;
  W.SkipTaskbar = Application()->TaskbarHidden();
  Platform().CreateWindow(Wnd, this, W);
  Registered.Commit();
  // FHandle is set only after success, so a failed creation leaves HandleAllocated false.
  FHandle = Wnd;
}

void TCustomForm::DestroyWnd() {
  // exchange(0) clears FHandle before the window is torn down, and a repeated call returns at
  // once.
  const HWND Wnd = FHandle.exchange(0);
  if (Wnd == 0) return;
  UnregisterWindow(Wnd);
  if (PlatformInstalled()) Platform().DestroyWindow(Wnd);
}

void TCustomForm::SetAlphaBlend(bool Value) {
  if (FAlphaBlend == Value) return;
  FAlphaBlend = Value;
  // A form without a window gets the setting later from CreateWnd, through W.Layered and W.Alpha.
  if (HandleAllocated()) Platform().SetWindowAlpha(FHandle, FAlphaBlend, FAlphaBlendValue);
}

void TCustomForm::SetAlphaBlendValue(uint8_t Value) {
  if (FAlphaBlendValue == Value) return;
  FAlphaBlendValue = Value;
  // The value is shown only while blending is on; otherwise it is kept for later.
  if (HandleAllocated() && FAlphaBlend)
    Platform().SetWindowAlpha(FHandle, FAlphaBlend, FAlphaBlendValue);
}

void TCustomForm::SetCaption(const std::string& Value) {
  if (FCaption == Value) return;
  FCaption = Value;
  if (HandleAllocated()) Platform().SetWindowCaption(FHandle, FCaption);
}

void TCustomForm::SetVisible(bool Value) {
  // While loading, the wanted visibility is only stored; Loaded applies it.
  if (InState(TComponentStateItem::csLoading)) {
    FVisibleAfterLoad = Value;
    return;
  }
  if (Value == Visible()) return;
  if (Value) {
    // The window must exist before OnShow and the painting below use FHandle.
    HandleNeeded();
    // Everything OnShow does is in place before the window is first seen; an exception in
    // it is reported and the window is shown all the same.
    DispatchGuarded(this, [this] { DoShow(); });
    // This must come before PaintNow, which returns at once for an invisible form. Painting before
    // ShowWindow gives the window finished content when it first appears.
    TControl::SetVisible(true);
    Realign();
    Platform().SetWindowBounds(FHandle, BoundsRect());
    PaintNow();
    Platform().ShowWindow(FHandle, true);
    Screen()->SetActiveForm(this);
  } else {
    TControl::SetVisible(false);
    if (HandleAllocated()) Platform().ShowWindow(FHandle, false);
    // The active form is cleared only if it is this form.
    if (Screen()->ActiveForm() == this) Screen()->SetActiveForm(nullptr);
    // OnHide runs after the window is already hidden.
    DispatchGuarded(this, [this] { DoHide(); });
  }
}

void TCustomForm::DoShow() {
  if (OnShow) OnShow(this);
}

void TCustomForm::DoHide() {
  if (OnHide) OnHide(this);
}

void TCustomForm::Loaded() {
  TWinControl::Loaded();
  // OnCreate runs after the base Loaded and before a deferred show, so its changes are in place
  // when OnShow runs.
  if (OnCreate) DispatchGuarded(this, [this] { OnCreate(this); });
  if (FVisibleAfterLoad) {
    // The flag is cleared first, so the deferred show happens only once.
    FVisibleAfterLoad = false;
    SetVisible(true);
  }
}

void TCustomForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  const TRect Old = BoundsRect();
  TWinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  // Unchanged bounds do nothing.
  if (BoundsRect() == Old) return;
  // Realign is needed only when the size changes, not on a pure move.
  if (Old.Width() != Width() || Old.Height() != Height()) Realign();
  // While WindowMoved reports a move the user made, the window is already there, so the bounds are
  // not sent back to it.
  if (HandleAllocated() && !FMovedByUser) Platform().SetWindowBounds(FHandle, BoundsRect());
}

TPoint TCustomForm::ClientToScreen(TPoint P) const {
  // The client origin is taken as the form's Left and Top, with no frame offset.
  return TPoint{P.X + FLeft, P.Y + FTop};
}
TPoint TCustomForm::ScreenToClient(TPoint P) const {
  return TPoint{P.X - FLeft, P.Y - FTop};
}

bool TCustomForm::CloseQuery() {
  // CanClose starts true; an OnCloseQuery handler may set it false to refuse.
  bool CanClose = true;
  if (OnCloseQuery) OnCloseQuery(this, CanClose);
  return CanClose;
}

void TCustomForm::Close() {
  if (!CloseQuery()) return;
  // caHide is the default. OnClose may change it, and caNone cancels the close.
  TCloseAction Action = TCloseAction::caHide;
  if (OnClose) OnClose(this, Action);
  if (Action == TCloseAction::caNone) return;
  // Closing the main form ends the application. For any other form, any action but caNone hides
  // it.
  if (Application()->MainForm() == this)
    Application()->Terminate();
  else
    Hide();
}

bool TCustomForm::Active() const {
  return Screen()->ActiveForm() == this;
}

void TCustomForm::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    case WM_SYSCOMMAND:
      // The low four bits of a system-command WParam are ignored, as in Win32.
      if ((Message.WParam & 0xFFF0) == SC_MOVE) {
        // The move continues the press being handled; without one it starts from the form's
        // corner with the left button.
        TMoveDragStart Start = FPress;
        // FPress and FPressHeld are set by WindowMouse on a button press and cleared on release.
        if (!FPressHeld) Start = TMoveDragStart{TMouseButton::mbLeft, TPoint{Left(), Top()}, 0};
        Platform().BeginMoveDrag(Handle(), Start);
      } else if ((Message.WParam & 0xFFF0) == SC_CLOSE) {
        Close();
      }
      Message.Result = 0;
      return;
    case WM_CLOSE:
      Close();
      Message.Result = 0;
      return;
    case WM_PAINT:
      // WParam 0 marks the message InvalidateRect posts. PaintNow sends WM_PAINT with its memory
      // DC in WParam, which goes on to TWinControl::Dispatch.
      if (Message.WParam == 0) {
        // Clearing FPaintPosted lets the next invalidation post again.
        FPaintPosted = false;
        Update();
        Message.Result = 0;
        return;
      }
      break;
    case WM_QUERYNEWPALETTE:
    case WM_PALETTECHANGED:
      // A true-colour display has no palette to realise.
      Message.Result = 0;
      return;
    default:
      break;
  }
  TWinControl::Dispatch(Message);
}

void TCustomForm::PaintWindow(HDC Dc) {
  // Without an OnPaint handler the canvas is never locked or bound. With one, Dc stays bound to
  // FCanvas only while OnPaint runs.
  if (!OnPaint) return;
  TCanvasLock Lock(*FCanvas);
  TCanvasHandle Target(*FCanvas, Dc);
  OnPaint(this);
}

void TCustomForm::Invalidate() {
  InvalidateRect(ClientRect());
}

// The rectangle is ignored: any invalidation repaints the whole client area. At most one posted
// paint is outstanding. If PostMessage fails, FPaintPosted stays false and the next invalidation
// tries again.
void TCustomForm::InvalidateRect(const TRect&) {
  FPaintPending = true;
  if (FPaintPosted || !Visible() || !HandleAllocated()) return;
  FPaintPosted = PostMessage(FHandle, WM_PAINT, 0, 0);
}

void TCustomForm::Update() {
  // Does nothing unless an invalidation happened since the last paint.
  if (FPaintPending) PaintNow();
}

void TCustomForm::PaintNow() {
  // Cleared first, so an invalidation made while painting sets it again.
  FPaintPending = false;
  if (!Visible() || !HandleAllocated()) return;
  const int W = ClientWidth(), H = ClientHeight();
  EnsureSize(FPaintBuffer, W, H);
  {
    TMemoryDC Dc;
    TBitmapSelection Buffer(Dc, FPaintBuffer.get());
    Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(Dc.Handle()), 0);
    Perform(WM_PAINT, reinterpret_cast<WPARAM>(Dc.Handle()), 0);
  }
  // The painted buffer becomes what the window shows, and the old surface the buffer of the
  // next paint, which paints every pixel again.
  std::lock_guard<std::recursive_mutex> G(FSurfaceLock);
  std::swap(FSurface, FPaintBuffer);
  PresentSurface();
}

HDC TCustomForm::LockSurface() {
  std::unique_lock<std::recursive_mutex> Lock(FSurfaceLock);
  // The surface is sized to the client area; a size change drops its old pixels.
  EnsureSize(FSurface, std::max(ClientWidth(), 0), std::max(ClientHeight(), 0));
  HDC Dc = CreateCompatibleDC(nullptr);
  SelectObject(Dc, FSurface.get());
  // The mutex stays locked after return. UnlockSurface must follow on the same thread, since only
  // the owning thread may unlock a std::recursive_mutex.
  Lock.release();  // held on until UnlockSurface
  return Dc;
}

void TCustomForm::UnlockSurface(HDC Dc, bool Present) {
  if (Dc != nullptr) DeleteDC(Dc);
  // PresentSurface locks FSurfaceLock again; the mutex is recursive, so this thread passes while
  // still holding it.
  if (Present) PresentSurface();
  FSurfaceLock.unlock();
}

void TCustomForm::PresentSurface(bool Whole) {
  std::lock_guard<std::recursive_mutex> G(FSurfaceLock);
  const HWND Wnd = FHandle;
  if (Wnd == 0 || FSurface == nullptr || !PlatformInstalled()) return;
  TDib& D = FSurface->Dib;
  const size_t Count = static_cast<size_t>(D.Width) * static_cast<size_t>(D.Height);
  // A new window or a new size has nothing to compare with.
  if (Wnd != FPresentedTo || Count != FPresented.size() || D.Width != FPresentedWidth) {
    FPresented.assign(Count, 0);
    FPresentedTo = Wnd;
    FPresentedWidth = D.Width;
    Whole = true;
  }
  // Only what differs from the pixels the window already has goes to the window system.
  const TRect Changed = UpdatePresented(D, FPresented, Whole);
  // Nothing differs from what the window has, so nothing is sent.
  if (Changed.IsEmpty()) return;
  // The whole presented array goes with the changed rectangle.
  Platform().PresentPixels(Wnd, D.Width, D.Height, FPresented.data(), Changed);
}

// ---- Window-system events ----------------------------------------------------------------

void TCustomForm::WindowMouse(const TMouseInput& Input) {
  if (Input.Action == TMouseAction::maDown) {
    // A press is recorded so a move from the system menu can continue it.
    FPress = TMoveDragStart{Input.Button, Input.Screen, Input.Time};
    FPressHeld = true;
  } else if (Input.Action == TMouseAction::maUp) {
    FPressHeld = false;
  }
  DispatchGuarded(this,
                  [&] { RouteMouse(Input.Action, Input.Button, Input.Shift, Input.X, Input.Y); });
}

namespace {

UINT MouseMessage(TMouseAction Action, TMouseButton Button) {
  const bool Down = Action == TMouseAction::maDown;
  switch (Button) {
    case TMouseButton::mbLeft:
      return Down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    case TMouseButton::mbRight:
      return Down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    case TMouseButton::mbMiddle:
      return Down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
  }
  // Any other button gives WM_NULL.
  return WM_NULL;
}

// Maps the shift state to Win32 MK_ flags; other shift items add no flag.
WPARAM KeysOf(TShiftState Shift) {
  WPARAM K = 0;
  if (Shift & ssShift) K |= MK_SHIFT;
  if (Shift & ssCtrl) K |= MK_CONTROL;
  if (Shift & ssLeft) K |= MK_LBUTTON;
  if (Shift & ssRight) K |= MK_RBUTTON;
  if (Shift & ssMiddle) K |= MK_MBUTTON;
  return K;
}

}  // namespace

void TCustomForm::RouteMouse(TMouseAction Action, TMouseButton Button, TShiftState Shift, int X,
                             int Y) {
  // On leave, the hovered control gets CM_MOUSELEAVE and the hint is told no control is under the
  // mouse.
  if (Action == TMouseAction::maLeave) {
    if (FMouseControl != nullptr) FMouseControl->Perform(CM_MOUSELEAVE, 0, 0);
    FMouseControl = nullptr;
    Application()->HintMouseMessage(nullptr, ClientToScreen(TPoint{X, Y}));
    return;
  }
  // A captured control gets every event until release. Otherwise the event goes to the control
  // under the point, or to the form itself.
  TControl* Target = FCaptureControl;
  if (Target == nullptr) Target = ControlAtPos(TPoint{X, Y}, false);
  if (Target == nullptr) Target = this;
  TPoint P{X, Y};
  // Child coordinates are relative to the child: X = 50 over a child at Left 20 gives 30.
  if (Target != this) P = TPoint{X - Target->Left(), Y - Target->Top()};

  if (Action == TMouseAction::maMove) {
    // Enter and leave are sent only when the hovered control changes.
    if (Target != FMouseControl) {
      if (FMouseControl != nullptr) FMouseControl->Perform(CM_MOUSELEAVE, 0, 0);
      FMouseControl = Target;
      Target->Perform(CM_MOUSEENTER, 0, 0);
    }
    Application()->HintMouseMessage(Target, ClientToScreen(TPoint{X, Y}));
    Target->Perform(WM_MOUSEMOVE, KeysOf(Shift), MakeLParam(P.X, P.Y));
    return;
  }
  // Any button event cancels the hint.
  Application()->CancelHint();
  if (Action == TMouseAction::maDown) {
    // Only a child whose style has csCaptureMouse captures; the form never captures itself.
    if (Target != this && (Target->ControlStyle() & csCaptureMouse)) FCaptureControl = Target;
    Target->Perform(MouseMessage(Action, Button), KeysOf(Shift), MakeLParam(P.X, P.Y));
  } else {
    // Any action but a press ends capture. Target was chosen before this, so the captured control
    // still gets the release.
    FCaptureControl = nullptr;
    Target->Perform(MouseMessage(Action, Button), KeysOf(Shift), MakeLParam(P.X, P.Y));
  }
}

void TCustomForm::ReleaseMouseCapture() {
  FCaptureControl = nullptr;
}

void TCustomForm::WindowMoved(int Left, int Top) {
  // The flag around SetBounds stops the move being sent back to the window. DispatchGuarded
  // reports exceptions rather than throwing them, so the flag is always cleared.
  FMovedByUser = true;
  DispatchGuarded(this, [&] { SetBounds(Left, Top, Width(), Height()); });
  FMovedByUser = false;
}

void TCustomForm::WindowCloseRequest() {
  DispatchGuarded(this, [this] { Close(); });
}

bool TCustomForm::WindowQueryEndSession() {
  // Starts false, so if CloseQuery throws, the end of the session is refused.
  bool CanEnd = false;
  DispatchGuarded(this, [&] { CanEnd = CloseQuery(); });
  return CanEnd;
}

void TCustomForm::WindowExposed() {
  // The window has lost its contents, so every pixel is sent again.
  DispatchGuarded(this, [this] { PresentSurface(true); });
}

void TCustomForm::DeclareProperties(TPropertyList& Props) const {
  TWinControl::DeclareProperties(Props);
  auto P = Props.Of<TCustomForm>();
  P.Int("Left", &TCustomForm::Left, &TCustomForm::SetLeft);
  P.Int("Top", &TCustomForm::Top, &TCustomForm::SetTop);
  P.Int("Width", &TCustomForm::Width, &TCustomForm::SetWidth);
  P.Int("Height", &TCustomForm::Height, &TCustomForm::SetHeight);
  P.Set("BorderIcons", &TCustomForm::BorderIcons, &TCustomForm::SetBorderIcons,
        {"biSystemMenu", "biMinimize", "biMaximize", "biHelp"},
        biSystemMenu | biMinimize | biMaximize);
  P.Enum("BorderStyle", &TCustomForm::BorderStyle, &TCustomForm::SetBorderStyle,
         {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"},
         TFormBorderStyle::bsSizeable);
  P.Bool("AlphaBlend", &TCustomForm::AlphaBlend, &TCustomForm::SetAlphaBlend, false);
  P.Int("AlphaBlendValue", &TCustomForm::AlphaBlendValue, &TCustomForm::SetAlphaBlendValue, 255);
  P.String(
      "Caption", [](TCustomForm& F) { return F.Caption(); }, &TCustomForm::SetCaption);
  P.Int("ClientHeight", &TCustomForm::ClientHeight, &TCustomForm::SetClientHeight);
  P.Int("ClientWidth", &TCustomForm::ClientWidth, &TCustomForm::SetClientWidth);
  TControl::DeclareColorProperties(Props);
  // Matches the clBtnFace that the constructor sets.
  Props.SetDefault("Color", static_cast<int64_t>(clBtnFace));
  P.Object("Font", &TCustomForm::Font);
  P.Bool("OldCreateOrder", &TCustomForm::OldCreateOrder, &TCustomForm::SetOldCreateOrder);
  P.Enum("Position", &TCustomForm::Position, &TCustomForm::SetPosition,
         {"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly", "poScreenCenter",
          "poDesktopCenter", "poMainFormCenter", "poOwnerFormCenter"},
         TPosition::poDesigned);
  P.String(
      "Hint", [](TCustomForm& F) { return F.Hint(); }, &TCustomForm::SetHint, std::string());
  P.Bool("ShowHint", &TCustomForm::ShowHint, &TCustomForm::SetShowHint, false);
  // Matches the constructor, which starts the form hidden.
  P.Bool("Visible", &TCustomForm::Visible, &TCustomForm::SetVisible, false);
  P.Event("OnActivate", &TCustomForm::OnActivate, &TCustomForm::OnActivate);
  P.Event("OnClose", &TCustomForm::OnClose, &TCustomForm::OnClose);
  P.Event("OnCloseQuery", &TCustomForm::OnCloseQuery, &TCustomForm::OnCloseQuery);
  P.Event("OnCreate", &TCustomForm::OnCreate, &TCustomForm::OnCreate);
  P.Event("OnDestroy", &TCustomForm::OnDestroy, &TCustomForm::OnDestroy);
  P.Event("OnHide", &TCustomForm::OnHide, &TCustomForm::OnHide);
  P.Event("OnPaint", &TCustomForm::OnPaint, &TCustomForm::OnPaint);
  P.Event("OnShow", &TCustomForm::OnShow, &TCustomForm::OnShow);
  TControl::DeclareMouseEvents(Props);
  P.Int("PixelsPerInch", &TCustomForm::PixelsPerInch, &TCustomForm::SetPixelsPerInch);
  P.Int("TextHeight", &TCustomForm::TextHeight, &TCustomForm::SetTextHeight);
}

// ---- TScreen ----------------------------------------------------------------------------

TCustomForm* TScreen::Forms(int Index) const {
  std::lock_guard<std::mutex> G(FLock);
  // ListIndexError is called for an index outside 0 to count - 1; the bounds check and the read
  // share one lock.
  if (Index < 0 || Index >= static_cast<int>(FForms.size())) ListIndexError(Index);
  return FForms[static_cast<size_t>(Index)];
}

void TScreen::SetActiveForm(TCustomForm* Form) {
  FActiveForm = Form;
  // Any non-null form fires OnActivate on every call, even if it was already active. No lock is
  // taken here.
  if (Form != nullptr && Form->OnActivate) Form->OnActivate(Form);
}

TRect TScreen::WorkAreaRect() const {
  return Platform().WorkArea();
}
int TScreen::Width() const {
  return Platform().ScreenSize().X;
}
int TScreen::Height() const {
  return Platform().ScreenSize().Y;
}

void TScreen::AddForm(TCustomForm* Form) {
  std::lock_guard<std::mutex> G(FLock);
  FForms.push_back(Form);
}

void TScreen::RemoveForm(TCustomForm* Form) {
  std::lock_guard<std::mutex> G(FLock);
  // Erase-remove drops every copy of the pointer.
  FForms.erase(std::remove(FForms.begin(), FForms.end(), Form), FForms.end());
  if (FActiveForm == Form) FActiveForm = nullptr;
}

TCustomForm* TScreen::FindForm(HWND Wnd) const {
  if (Wnd == 0) return nullptr;
  std::lock_guard<std::mutex> G(FLock);
  // HandleAllocated is checked first, so searching never makes Handle() create a window.
  for (TCustomForm* F : FForms)
    if (F->HandleAllocated() && F->Handle() == Wnd) return F;
  return nullptr;
}

TScreen* Screen() {
  // The screen is never deleted, so it outlives forms destroyed late in shutdown.
  static TScreen* S = new TScreen(nullptr);  // lives for the whole process
  return S;
}

// ---- Window functions ---------------------------------------------------------------------

namespace {
std::mutex GOwnerLock;
// Holds the values stored through SetWindowLong with GWL_HWNDPARENT, keyed by window.
std::map<HWND, intptr_t> GOwners;
constexpr HWND DesktopWindow = 0x10010;
}  // namespace

bool ShowWindow(HWND Wnd, int CmdShow) {
  // The application's handle does not belong to a form; showing or hiding it only changes the
  // taskbar setting.
  if (Wnd != 0 && Wnd == Application()->Handle()) {
    Application()->SetTaskbarHidden(CmdShow == SW_HIDE);
    return true;
  }
  TCustomForm* F = Screen()->FindForm(Wnd);
  if (F == nullptr) return false;
  const bool Was = F->Visible();
  // Any CmdShow other than SW_HIDE shows the form. The result is the previous visibility.
  F->SetVisible(CmdShow != SW_HIDE);
  return Was;
}

bool SetWindowPos(HWND Wnd, HWND InsertAfter, int X, int Y, int CX, int CY, UINT Flags) {
  TCustomForm* F = Screen()->FindForm(Wnd);
  if (F == nullptr) return false;
  // Only HWND_TOPMOST and HWND_NOTOPMOST are acted on; any other InsertAfter changes nothing.
  if (!(Flags & SWP_NOZORDER)) {
    if (InsertAfter == HWND_TOPMOST) Platform().SetWindowTopmost(Wnd, true);
    if (InsertAfter == HWND_NOTOPMOST) Platform().SetWindowTopmost(Wnd, false);
  }
  // SWP_NOMOVE and SWP_NOSIZE keep the form's current position or size.
  const int L = (Flags & SWP_NOMOVE) ? F->Left() : X;
  const int T = (Flags & SWP_NOMOVE) ? F->Top() : Y;
  const int W = (Flags & SWP_NOSIZE) ? F->Width() : CX;
  const int H = (Flags & SWP_NOSIZE) ? F->Height() : CY;
  F->SetBounds(L, T, W, H);
  return true;
}

int SetWindowRgn(HWND Wnd, HRGN Region, bool Redraw) {
  TCustomForm* F = Screen()->FindForm(Wnd);
  if (F == nullptr) return 0;
  if (Region == nullptr) {
    Platform().SetWindowRegion(Wnd, nullptr);
  } else {
    const std::vector<TRect> Rects = GetRegionRects(Region);
    DeleteObject(Region);  // the window system owns the region now: keep only its rectangles
    Platform().SetWindowRegion(Wnd, &Rects);
  }
  if (Redraw) F->Invalidate();
  return 1;
}

intptr_t SetWindowLong(HWND Wnd, int Index, intptr_t Value) {
  // Only GWL_HWNDPARENT on a known form is stored; anything else returns 0 and stores nothing.
  if (Index != GWL_HWNDPARENT || Screen()->FindForm(Wnd) == nullptr) return 0;
  intptr_t Old;
  {
    std::lock_guard<std::mutex> G(GOwnerLock);
    // For a window seen for the first time, operator[] inserts 0, so Old is 0.
    Old = GOwners[Wnd];
    GOwners[Wnd] = Value;
  }
  // The platform learns only whether the new owner is the desktop handle.
  Platform().SetWindowOwnerDesktop(Wnd, static_cast<HWND>(Value) == DesktopWindow);
  return Old;
}

intptr_t GetWindowLong(HWND Wnd, int Index) {
  if (Index != GWL_HWNDPARENT) return 0;
  std::lock_guard<std::mutex> G(GOwnerLock);
  auto It = GOwners.find(Wnd);
  // An unknown window gives 0.
  return It == GOwners.end() ? 0 : It->second;
}

HWND GetDesktopWindow() {
  return DesktopWindow;
}

bool ReleaseCapture() {
  // Every registered form drops its captured control. Forms takes the screen lock on each call.
  for (int I = 0; I < Screen()->FormCount(); ++I) Screen()->Forms(I)->ReleaseMouseCapture();
  if (PlatformInstalled()) Platform().ReleaseCapture();
  return true;
}

HDC GetDC(HWND Wnd) {
  TCustomForm* F = Screen()->FindForm(Wnd);
  // Returns a DC on the form's locked surface, or null for an unknown window. ReleaseDC must
  // follow on the same thread.
  return F != nullptr ? F->LockSurface() : nullptr;
}

int ReleaseDC(HWND Wnd, HDC Dc) {
  TCustomForm* F = Screen()->FindForm(Wnd);
  if (F == nullptr || Dc == nullptr) return 0;
  // Releasing presents the surface before the lock is let go.
  F->UnlockSurface(Dc, true);
  return 1;
}

}  // namespace orn
