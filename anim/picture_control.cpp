#include "anim/picture_control.h"

#include <atomic>

#include "anim/threaded_timer.h"
#include "core/scope.h"
#include "core/system.h"
#include "gfx/bitmap.h"
#include "gfx/guards.h"
#include "ui/forms.h"

namespace orn {

TPictureControl::TPictureControl(TComponent* AOwner) : TGraphicControl(AOwner) {
  // The control paints every pixel of its area itself (opaque), so its parent paints nothing
  // underneath it.
  SetControlStyle(ControlStyle() | csCaptureMouse | csClickEvents | csOpaque | csDoubleClicks |
                  csReplicatable);
  SetHeight(105);
  SetWidth(105);
  SetParentColor(true);
}

TPictureControl::~TPictureControl() = default;

void TPictureControl::EnterLock() {
  if (FPaintLock.TryEnter()) return;
  AcquireServingGUIThread([this] { return FPaintLock.TryEnter(); }, [this] { FPaintLock.Enter(); });
}

void TPictureControl::LeaveLock() {
  FPaintLock.Leave();
}

void TPictureControl::PaintContent() {
  if (!PictureCoversClient()) {
    TCanvas& C = Canvas();
    C.Brush().SetColor(Color());
    C.FillRect(Rect(0, 0, ClientWidth(), ClientHeight()));
  }
  const bool WasInPaint = FInPaint;
  FInPaint = true;
  TScopeExit RestoreInPaint([this, WasInPaint] { FInPaint = WasInPaint; });
  DrawPicture();
}

void TPictureControl::WMPaint(TMessage& Message) {
  // The canvas lock is taken before the pass flag is looked at: a worker painting the control
  // holds it while its own pass runs, and the flag belongs to that pass.
  TCanvasLock Lock(Canvas());
  if (FBufferedPass) {
    TGraphicControl::WMPaint(Message);
    return;
  }
  HDC Target = reinterpret_cast<HDC>(Message.WParam);
  if (Target == nullptr) return;
  const int W = ClientWidth(), H = ClientHeight();
  // A bitmap compatible with the screen, of the client size, selected into a memory context;
  // kept from one paint to the next (the pass paints all of it).
  if (!FBuffer || FBuffer->Dib.Width != W || FBuffer->Dib.Height != H)
    FBuffer.reset(CreateCompatibleBitmap(nullptr, W, H));
  const TMemoryDC MemDc;
  const TBitmapSelection Selection(MemDc, FBuffer.get());
  {
    // The second pass paints into the buffer; the message no longer names a context after it.
    TScopedValue<bool> BufferedPass(FBufferedPass, true);
    Message.WParam = reinterpret_cast<WPARAM>(MemDc.Handle());
    TScopeExit ClearTarget([&Message] { Message.WParam = 0; });
    WndProc(Message);
  }
  BitBlt(Target, 0, 0, W, H, MemDc, 0, 0, SRCCOPY);
}

void TPictureControl::PaintFromAnyThread() {
  if (SystemServices().IsGUIThread()) {
    Repaint();
    return;
  }
  // The nearest parent with a window of its own, and the control's place in it.
  TWinControl* Host = Parent();
  int Left = this->Left(), Top = this->Top();
  while (Host != nullptr && !Host->HandleAllocated()) {
    Left += Host->Left();
    Top += Host->Top();
    Host = Host->Parent();
  }
  if (Host == nullptr) return;
  const TWindowDC WindowDc(Host->Handle());
  HDC Dc = WindowDc.Handle();
  if (Dc == nullptr) return;
  IntersectClipRect(Dc, Left, Top, Left + Width(), Top + Height());
  SetWindowOrgEx(Dc, -Left, -Top, nullptr);
  Perform(WM_PAINT, reinterpret_cast<WPARAM>(Dc), 0);
}

bool TPictureControl::NotifyPaletteChange() {
  if (!Visible() || InState(TComponentStateItem::csLoading) || FShownGraphic == nullptr ||
      !FShownGraphic->PaletteModified())
    return false;
  if (GetPalette() == nullptr) {
    FShownGraphic->SetPaletteModified(false);
    return false;
  }
  TCustomForm* Form = GetParentForm(this);
  // Without an active form with a window the flag stays set, so a later call tries again.
  if (Form == nullptr || !Form->Active() || !Form->HandleAllocated()) return false;
  if (FInPaint)
    SendMessage(Form->Handle(), WM_QUERYNEWPALETTE, 0, 0);
  else
    PostMessage(Form->Handle(), WM_QUERYNEWPALETTE, 0, 0);
  FShownGraphic->SetPaletteModified(false);
  return true;
}

void TPictureControl::PictureUpdated() {
  if (InState(TComponentStateItem::csDestroying)) return;
  AdjustSize();
  if (FShownGraphic != nullptr && NotifyPaletteChange() && FInPaint) Update();
  if (!FInPaint) Invalidate();
}

void TPictureControl::InstallLockedBitmapDraw() {
  static std::atomic<bool> Installed{false};
  if (Installed.exchange(true)) return;
  SetBitmapDrawLocking(true);
}

}  // namespace orn
