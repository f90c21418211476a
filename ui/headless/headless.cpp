/*
 * Implements an in-memory window system for tests. Each TPlatform call from the UI layer updates a
 * window record in FWindows and may append a text entry to FLog, all under FLock. Test-side calls
 * inject mouse and window events into a window's client and then drain the queue. Time exists only
 * as the virtual clock FNow, which only MoveClockTo moves. Advance and RunLoop repeatedly let
 * FireNext pick the earliest due timer or scheduled action, move the clock to it, run it and
 * drain. Client handlers, posted calls and ticks run with FLock released, so they may call back
 * into the backend.
 */
#include "ui/headless/headless.h"

#include <algorithm>

#include "core/exceptions.h"
#include "ui/application.h"
#include "ui/menus.h"

namespace orn {

namespace {

// Handles appear as plain numbers in log entries and error texts, as in "CreateWindow 131072".
std::string HandleText(HWND Wnd) {
  return std::to_string(Wnd);
}

// Depth-first search: each entry is compared before its submenu is searched. A match at an outer
// level, or in an earlier sibling's subtree, wins over a later one. The result points into Items
// and is null when nothing matches, including for an empty list.
const TPopupMenuEntry* FindEntry(const std::vector<TPopupMenuEntry>& Items,
                                 const std::string& Name) {
  for (const TPopupMenuEntry& E : Items) {
    if (SameText(E.Name, Name)) return &E;
    if (const TPopupMenuEntry* Sub = FindEntry(E.Items, Name)) return Sub;
  }
  return nullptr;
}

}  // namespace

THeadlessBackend::THeadlessBackend() {
  // Sets the services' local time to the value it reads now, so the services' clock starts at the
  // moment of creation.
  FServices.SetLocalTime(FServices.LocalTime());
  // The services are installed before the platform. The previous pointers are kept so the
  // destructor can put them back.
  FPreviousServices = SetSystemServices(&FServices);
  FPreviousPlatform = SetPlatform(this);
}

THeadlessBackend::~THeadlessBackend() {
  // Restores in the reverse order of installation.
  SetPlatform(FPreviousPlatform);
  SetSystemServices(FPreviousServices);
}

// ---- Inspection ---------------------------------------------------------------------------

THeadlessWindow& THeadlessBackend::Require(HWND Wnd) {
  // The caller must hold FLock. An unknown handle raises Exception, which releases the caller's
  // lock_guard while unwinding.
  auto It = FWindows.find(Wnd);
  if (It == FWindows.end()) throw Exception("No such window: " + HandleText(Wnd));
  return It->second;
}

const THeadlessWindow& THeadlessBackend::Require(HWND Wnd) const {
  auto It = FWindows.find(Wnd);
  if (It == FWindows.end()) throw Exception("No such window: " + HandleText(Wnd));
  return It->second;
}

std::vector<HWND> THeadlessBackend::WindowHandles() const {
  std::lock_guard<std::mutex> G(FLock);
  std::vector<HWND> R;
  // std::map keeps the handles in ascending order.
  for (const auto& [H, W] : FWindows) R.push_back(H);
  return R;
}

bool THeadlessBackend::HasWindow(HWND Wnd) const {
  std::lock_guard<std::mutex> G(FLock);
  return FWindows.count(Wnd) != 0;
}

THeadlessWindow THeadlessBackend::Window(HWND Wnd) const {
  std::lock_guard<std::mutex> G(FLock);
  // Returns a copy, so the caller can read the record after the lock is released.
  return Require(Wnd);
}

TColor THeadlessBackend::PixelAt(HWND Wnd, int X, int Y) const {
  std::lock_guard<std::mutex> G(FLock);
  const THeadlessWindow& W = Require(Wnd);
  // Checks against the last presented frame, not the window bounds. Before the first present the
  // frame is 0 x 0, so every point gives CLR_INVALID.
  if (X < 0 || Y < 0 || X >= W.FrameWidth || Y >= W.FrameHeight) return CLR_INVALID;
  // Row-major index: with FrameWidth 100, the point (3, 2) reads element 2*100+3 = 203. The word
  // is then split into its red, green and blue bytes.
  const uint32_t P =
      W.Pixels[static_cast<size_t>(Y) * static_cast<size_t>(W.FrameWidth) + static_cast<size_t>(X)];
  return RGB(static_cast<uint8_t>(P >> 16), static_cast<uint8_t>(P >> 8), static_cast<uint8_t>(P));
}

bool THeadlessBackend::HitTest(HWND Wnd, int X, int Y) const {
  std::lock_guard<std::mutex> G(FLock);
  const THeadlessWindow& W = Require(Wnd);
  // Client coordinates run from 0 up to, but not including, the bounds' width and height.
  if (X < 0 || Y < 0 || X >= W.Bounds.Width() || Y >= W.Bounds.Height()) return false;
  if (!W.HasRegion) return true;
  // A region that is set but holds no rectangles takes no point at all, because any_of over an
  // empty range is false.
  return std::any_of(W.Region.begin(), W.Region.end(),
                     [&](const TRect& R) { return R.Contains(X, Y); });
}

std::vector<std::string> THeadlessBackend::Log() const {
  std::lock_guard<std::mutex> G(FLock);
  return FLog;
}

void THeadlessBackend::ClearLog() {
  std::lock_guard<std::mutex> G(FLock);
  FLog.clear();
}

std::vector<std::string> THeadlessBackend::ErrorMessages() const {
  std::lock_guard<std::mutex> G(FLock);
  return FErrors;
}

std::vector<std::string> THeadlessBackend::ErrorTitles() const {
  std::lock_guard<std::mutex> G(FLock);
  return FErrorTitles;
}

void THeadlessBackend::Record(const std::string& Entry) {
  // Takes no lock itself: every caller already holds FLock.
  FLog.push_back(Entry);
}

// ---- Mouse and window events ----------------------------------------------------------------

TWindowClient* THeadlessBackend::ClientFor(HWND Wnd, int X, int Y, bool CheckRegion) {
  // HitTest locks FLock itself and std::mutex is not recursive, so it must run before the lock
  // below is taken. Without the region check, an unknown window still raises from Require.
  if (CheckRegion && !HitTest(Wnd, X, Y)) return nullptr;
  std::lock_guard<std::mutex> G(FLock);
  return Require(Wnd).Client;
}

bool THeadlessBackend::Deliver(HWND Wnd, TMouseAction Action, TMouseButton Button,
                               TShiftState Shift, int X, int Y, bool CheckRegion) {
  TWindowClient* C = ClientFor(Wnd, X, Y, CheckRegion);
  // A window created with a null client gets no input.
  if (C == nullptr) return false;
  TMouseInput In;
  In.Action = Action;
  In.Button = Button;
  In.Shift = Shift;
  In.X = X;
  In.Y = Y;
  {
    std::lock_guard<std::mutex> G(FLock);
    const TRect B = Require(Wnd).Bounds;
    // The screen point is the window origin plus the client point: Bounds at (100, 50) and client
    // point (5, 7) give (105, 57).
    In.Screen = TPoint{B.Left + X, B.Top + Y};
    // The 64-bit virtual clock is truncated to the 32-bit time stamp.
    In.Time = static_cast<uint32_t>(FNow);
  }
  // Called without the lock, so the handler may call back into the backend. The following Drain
  // runs whatever the handler posted before this method returns.
  C->WindowMouse(In);
  Drain();
  return true;
}

bool THeadlessBackend::MouseMove(HWND Wnd, int X, int Y, TShiftState Shift) {
  return Deliver(Wnd, TMouseAction::maMove, TMouseButton::mbLeft, Shift, X, Y, true);
}

bool THeadlessBackend::MouseDown(HWND Wnd, TMouseButton Button, int X, int Y, TShiftState Shift) {
  return Deliver(Wnd, TMouseAction::maDown, Button, Shift, X, Y, true);
}

bool THeadlessBackend::MouseUp(HWND Wnd, TMouseButton Button, int X, int Y, TShiftState Shift) {
  // A release goes to the window that took the press, wherever the mouse is.
  return Deliver(Wnd, TMouseAction::maUp, Button, Shift, X, Y, false);
}

bool THeadlessBackend::Click(HWND Wnd, TMouseButton Button, int X, int Y) {
  // The release is sent only when the press was delivered.
  if (!MouseDown(Wnd, Button, X, Y)) return false;
  return MouseUp(Wnd, Button, X, Y);
}

void THeadlessBackend::MouseLeave(HWND Wnd) {
  // No region check, because the point (-1, -1) lies outside every window.
  Deliver(Wnd, TMouseAction::maLeave, TMouseButton::mbLeft, 0, -1, -1, false);
}

void THeadlessBackend::FinishMoveDrag(HWND Wnd, int Left, int Top) {
  TWindowClient* C;
  {
    std::lock_guard<std::mutex> G(FLock);
    THeadlessWindow& W = Require(Wnd);
    // Only the origin changes; the width and height are kept.
    W.Bounds = Bounds(Left, Top, W.Bounds.Width(), W.Bounds.Height());
    C = W.Client;
  }
  // The client pointer was copied under the lock, and the client is called after the lock is
  // released.
  C->WindowMoved(Left, Top);
  Drain();
}

void THeadlessBackend::RequestClose(HWND Wnd) {
  // The point is ignored here, because the region is not checked.
  ClientFor(Wnd, 0, 0, false)->WindowCloseRequest();
  Drain();
}

bool THeadlessBackend::QueryEndSession(HWND Wnd) {
  const bool R = ClientFor(Wnd, 0, 0, false)->WindowQueryEndSession();
  Drain();
  return R;
}

void THeadlessBackend::Expose(HWND Wnd) {
  // Unlike the other events, no Drain follows.
  ClientFor(Wnd, 0, 0, false)->WindowExposed();
}

// ---- Popup menu and tooltip ------------------------------------------------------------------

void THeadlessBackend::QueuePopupChoice(const std::string& ItemName) {
  std::lock_guard<std::mutex> G(FLock);
  FPopupChoices.push_back(ItemName);
}

int THeadlessBackend::PopupCount() const {
  std::lock_guard<std::mutex> G(FLock);
  return FPopupCount;
}

std::vector<TPopupMenuEntry> THeadlessBackend::LastPopupMenu() const {
  std::lock_guard<std::mutex> G(FLock);
  return FLastPopup;
}

TPoint THeadlessBackend::LastPopupPoint() const {
  std::lock_guard<std::mutex> G(FLock);
  return FLastPopupPoint;
}

int THeadlessBackend::TrackPopupMenu(HWND Owner, const std::vector<TPopupMenuEntry>& Items, int X,
                                     int Y) {
  std::string Choice;
  {
    std::lock_guard<std::mutex> G(FLock);
    // Every call counts and consumes one queued choice, even if that choice then matches nothing.
    // With "Save" and "" queued, the first popup returns Save's Id and the second returns -1.
    ++FPopupCount;
    FLastPopup = Items;
    FLastPopupPoint = TPoint{X, Y};
    Record("TrackPopupMenu " + HandleText(Owner) + " " + std::to_string(X) + " " +
           std::to_string(Y));
    if (!FPopupChoices.empty()) {
      Choice = FPopupChoices.front();
      FPopupChoices.pop_front();
    }
  }
  if (Choice.empty()) return -1;
  const TPopupMenuEntry* E = FindEntry(Items, Choice);
  // A user can choose neither a separator, a submenu heading nor a disabled entry.
  if (E == nullptr || E->Separator || !E->Items.empty() || !E->Enabled) return -1;
  return E->Id;
}

void THeadlessBackend::ShowTooltip(const std::vector<std::string>& Lines, int X, int Y) {
  std::lock_guard<std::mutex> G(FLock);
  FTooltipVisible = true;
  FTooltipLines = Lines;
  // Counts every show, including one made while the tooltip is already visible.
  ++FTooltipShows;
  Record("ShowTooltip " + std::to_string(X) + " " + std::to_string(Y));
}

void THeadlessBackend::HideTooltip() {
  std::lock_guard<std::mutex> G(FLock);
  // The lines are kept, so TooltipLines still reports the last ones shown.
  FTooltipVisible = false;
  Record("HideTooltip");
}

bool THeadlessBackend::TooltipVisible() const {
  std::lock_guard<std::mutex> G(FLock);
  return FTooltipVisible;
}

std::vector<std::string> THeadlessBackend::TooltipLines() const {
  std::lock_guard<std::mutex> G(FLock);
  return FTooltipLines;
}

int THeadlessBackend::TooltipShowCount() const {
  std::lock_guard<std::mutex> G(FLock);
  return FTooltipShows;
}

// ---- Windows ---------------------------------------------------------------------------------

void THeadlessBackend::CreateWindow(HWND Wnd, TWindowClient* Client, const TWindowParams& P) {
  std::lock_guard<std::mutex> G(FLock);
  // A handle may be registered only once; the new window starts hidden with an empty frame.
  if (FWindows.count(Wnd) != 0) throw Exception("Window exists already: " + HandleText(Wnd));
  THeadlessWindow W;
  W.Client = Client;
  W.Bounds = P.Bounds;
  W.Caption = P.Caption;
  W.DropShadow = P.DropShadow;
  W.Layered = P.Layered;
  W.Alpha = P.Alpha;
  W.Topmost = P.Topmost;
  W.SkipTaskbar = P.SkipTaskbar;
  FWindows[Wnd] = std::move(W);
  Record("CreateWindow " + HandleText(Wnd));
}

void THeadlessBackend::DestroyWindow(HWND Wnd) {
  std::lock_guard<std::mutex> G(FLock);
  // An unknown handle is erased as a no-op, but it is still logged.
  FWindows.erase(Wnd);
  Record("DestroyWindow " + HandleText(Wnd));
}

void THeadlessBackend::SetWindowBounds(HWND Wnd, const TRect& B) {
  std::lock_guard<std::mutex> G(FLock);
  Require(Wnd).Bounds = B;
  Record("SetWindowBounds " + HandleText(Wnd) + " " + std::to_string(B.Left) + " " +
         std::to_string(B.Top) + " " + std::to_string(B.Width()) + " " +
         std::to_string(B.Height()));
}

void THeadlessBackend::SetWindowCaption(HWND Wnd, const std::string& Caption) {
  std::lock_guard<std::mutex> G(FLock);
  Require(Wnd).Caption = Caption;
}

void THeadlessBackend::ShowWindow(HWND Wnd, bool Visible) {
  std::lock_guard<std::mutex> G(FLock);
  THeadlessWindow& W = Require(Wnd);
  // Captured only on the first change from hidden to visible and never changed after that. This
  // lets a test see how many frames came before the first show.
  if (Visible && !W.Visible && W.PresentCountWhenShown < 0)
    W.PresentCountWhenShown = W.PresentCount;
  W.Visible = Visible;
  Record("ShowWindow " + HandleText(Wnd) + " " + (Visible ? "1" : "0"));
}

void THeadlessBackend::PresentPixels(HWND Wnd, int Width, int Height, const uint32_t* Pixels,
                                     const TRect& Changed) {
  std::lock_guard<std::mutex> G(FLock);
  auto It = FWindows.find(Wnd);
  // Makes no log entry, unlike the other window operations.
  if (It == FWindows.end()) return;  // a worker may present while the window goes away
  THeadlessWindow& W = It->second;
  // Negative sizes count as 0.
  Width = std::max(Width, 0);
  Height = std::max(Height, 0);
  TRect Take = Changed;
  if (Width != W.FrameWidth || Height != W.FrameHeight) {
    W.FrameWidth = Width;
    W.FrameHeight = Height;
    W.Pixels.assign(static_cast<size_t>(Width) * static_cast<size_t>(Height), 0);
    // After a size change the buffer is cleared to zeros and the whole frame is copied, whatever
    // Changed says. For example, a 10 x 10 window presented at 20 x 10 with Changed (0, 0, 5, 5)
    // copies all 200 pixels.
    Take = Rect(0, 0, Width, Height);
  }
  // The target is tightly packed: Width times 4 bytes per row.
  CopyPresentedPixels(Pixels, Width, Height, Take, W.Pixels.data(), static_cast<size_t>(Width) * 4);
  W.LastPresented = Changed;
  ++W.PresentCount;
}

void THeadlessBackend::SetWindowRegion(HWND Wnd, const std::vector<TRect>* Rects) {
  std::lock_guard<std::mutex> G(FLock);
  THeadlessWindow& W = Require(Wnd);
  // A null pointer removes the region, so the whole window hits. A non-null empty list makes the
  // window hit nowhere.
  W.HasRegion = Rects != nullptr;
  W.Region = Rects != nullptr ? *Rects : std::vector<TRect>();
  Record("SetWindowRegion " + HandleText(Wnd) + " " + std::to_string(W.Region.size()));
}

void THeadlessBackend::SetWindowAlpha(HWND Wnd, bool Layered, uint8_t Alpha) {
  std::lock_guard<std::mutex> G(FLock);
  THeadlessWindow& W = Require(Wnd);
  W.Layered = Layered;
  W.Alpha = Alpha;
  Record("SetWindowAlpha " + HandleText(Wnd) + " " + (Layered ? "1 " : "0 ") +
         std::to_string(Alpha));
}

void THeadlessBackend::SetWindowTopmost(HWND Wnd, bool Topmost) {
  std::lock_guard<std::mutex> G(FLock);
  Require(Wnd).Topmost = Topmost;
  Record("SetWindowTopmost " + HandleText(Wnd) + " " + (Topmost ? "1" : "0"));
}

void THeadlessBackend::SetWindowSkipTaskbar(HWND Wnd, bool Skip) {
  std::lock_guard<std::mutex> G(FLock);
  Require(Wnd).SkipTaskbar = Skip;
  Record("SetWindowSkipTaskbar " + HandleText(Wnd) + " " + (Skip ? "1" : "0"));
}

void THeadlessBackend::SetWindowOwnerDesktop(HWND Wnd, bool OwnerDesktop) {
  std::lock_guard<std::mutex> G(FLock);
  Require(Wnd).OwnerDesktop = OwnerDesktop;
  Record("SetWindowOwnerDesktop " + HandleText(Wnd) + " " + (OwnerDesktop ? "1" : "0"));
}

void THeadlessBackend::SetWindowDropShadow(HWND Wnd, bool Shadow) {
  std::lock_guard<std::mutex> G(FLock);
  Require(Wnd).DropShadow = Shadow;
}

void THeadlessBackend::BeginMoveDrag(HWND Wnd, const TMoveDragStart& Start) {
  std::lock_guard<std::mutex> G(FLock);
  THeadlessWindow& W = Require(Wnd);
  ++W.MoveDragRequests;
  W.LastMoveDrag = Start;
  Record("BeginMoveDrag " + HandleText(Wnd) + " " + std::to_string(static_cast<int>(Start.Button)) +
         " " + std::to_string(Start.Screen.X) + " " + std::to_string(Start.Screen.Y) + " " +
         std::to_string(Start.Time));
}

void THeadlessBackend::ReleaseCapture() {
  std::lock_guard<std::mutex> G(FLock);
  Record("ReleaseCapture");
}

// ---- Timers, queue and loop ------------------------------------------------------------------

uint64_t THeadlessBackend::Now() const {
  std::lock_guard<std::mutex> G(FLock);
  return FNow;
}

size_t THeadlessBackend::TimerCount() const {
  std::lock_guard<std::mutex> G(FLock);
  return FTimers.size();
}

void THeadlessBackend::SetTimerLimit(int Limit) {
  std::lock_guard<std::mutex> G(FLock);
  FTimerLimit = Limit;
}

TTimerHandle THeadlessBackend::StartTimer(uint32_t Interval, std::function<void()> Tick) {
  std::lock_guard<std::mutex> G(FLock);
  // At the limit no timer is made and 0 comes back. Handles start at 1, only grow and are never
  // reused.
  if (FTimerLimit >= 0 && static_cast<int>(FTimers.size()) >= FTimerLimit) return 0;
  const TTimerHandle H = FNextTimer++;
  TTimer T;
  // Interval 0 becomes 1. Otherwise Due += Interval in FireNext would leave the timer due at the
  // same instant forever, and Advance would never finish.
  T.Interval = std::max<uint32_t>(Interval, 1);
  T.Due = FNow + T.Interval;
  T.Tick = std::move(Tick);
  FTimers[H] = std::move(T);
  return H;
}

void THeadlessBackend::StopTimer(TTimerHandle Timer) {
  // Locals are destroyed in reverse order, so the lock guard below is released before Old. An
  // unknown handle is ignored.
  std::function<void()> Old;  // destroyed outside the lock
  std::lock_guard<std::mutex> G(FLock);
  auto It = FTimers.find(Timer);
  if (It == FTimers.end()) return;
  Old = std::move(It->second.Tick);
  FTimers.erase(It);
}

void THeadlessBackend::Post(std::function<void()> Call) {
  {
    std::lock_guard<std::mutex> G(FLock);
    FPosted.push_back(std::move(Call));
  }
  // Called after the lock is released.
  FServices.Pulse();
}

size_t THeadlessBackend::PostedCount() const {
  std::lock_guard<std::mutex> G(FLock);
  return FPosted.size();
}

// Posted calls run one at a time, each taken under the lock and run outside it, so it may post
// more. Only when FPosted is empty are the calls handed over through FServices processed. If any
// of them ran, the loop repeats, since they may have posted again. It ends when both sources are
// empty, and the count covers both.
int THeadlessBackend::Drain() {
  int Ran = 0;
  for (;;) {
    std::function<void()> Call;
    {
      std::lock_guard<std::mutex> G(FLock);
      if (!FPosted.empty()) {
        Call = std::move(FPosted.front());
        FPosted.pop_front();
      }
    }
    if (Call) {
      DispatchGuarded(Application(), Call);
      ++Ran;
      continue;
    }
    const int Handed = FServices.ProcessQueuedCalls();
    if (Handed == 0) break;
    Ran += Handed;
  }
  return Ran;
}

void THeadlessBackend::At(uint64_t Time, std::function<void()> Action) {
  std::lock_guard<std::mutex> G(FLock);
  // Actions with equal times run in insertion order. A time at or before Now fires on the next
  // FireNext, and the clock does not move back.
  FActions.emplace(Time, std::move(Action));
}

std::optional<uint64_t> THeadlessBackend::NextDue() const {
  // The caller must hold FLock.
  std::optional<uint64_t> Next;
  for (const auto& [H, T] : FTimers)
    if (!Next || T.Due < *Next) Next = T.Due;
  if (!FActions.empty() && (!Next || FActions.begin()->first < *Next))
    Next = FActions.begin()->first;
  return Next;
}

void THeadlessBackend::MoveClockTo(uint64_t Time) {
  uint64_t Delta = 0;
  {
    std::lock_guard<std::mutex> G(FLock);
    // The clock never moves backwards.
    if (Time <= FNow) return;
    Delta = Time - FNow;
    FNow = Time;
  }
  // The services' clock follows by the same step: moving from 1000 to 1500 passes 500.
  FServices.AdvanceTime(Delta);
}

bool THeadlessBackend::FireNext(uint64_t Limit) {
  std::function<void()> Call;
  uint64_t When = 0;
  bool IsTimer = false;
  {
    std::lock_guard<std::mutex> G(FLock);
    // Earliest due time; among equal times scheduled actions first, then timers by start.
    TTimerHandle Best = 0;
    // Handles are visited in ascending order and a timer replaces Best only when strictly earlier.
    // So among equal due times the timer started first wins.
    for (const auto& [H, T] : FTimers)
      if (Best == 0 || T.Due < FTimers.at(Best).Due) Best = H;
    const bool HaveAction = !FActions.empty() && FActions.begin()->first <= Limit;
    const bool HaveTimer = Best != 0 && FTimers.at(Best).Due <= Limit;
    // A scheduled action wins a tie with a timer, because the comparison is <=.
    if (HaveAction && (!HaveTimer || FActions.begin()->first <= FTimers.at(Best).Due)) {
      When = FActions.begin()->first;
      Call = std::move(FActions.begin()->second);
      FActions.erase(FActions.begin());
    } else if (HaveTimer) {
      TTimer& T = FTimers.at(Best);
      IsTimer = true;
      When = T.Due;
      // The next due time is set before the tick runs, so a tick that stops its own timer removes
      // it cleanly. The tick is copied rather than moved because the timer stays registered.
      // Example: interval 100, first due at 100, Advance(250) from 0 fires at 100 and 200; 300 is
      // beyond the target, and the clock ends at 250.
      T.Due += T.Interval;
      Call = T.Tick;
    } else {
      return false;
    }
  }
  MoveClockTo(When);
  if (Call) {
    if (IsTimer)
      DispatchGuarded(Application(), Call);
    else
      Call();  // a test's own scripted action: its failures are the test's to see
  }
  Drain();
  return true;
}

void THeadlessBackend::Advance(uint64_t Milliseconds) {
  // Work posted before the call runs at the current time, before the clock moves.
  Drain();
  // The target is fixed once, so a timer rescheduled inside the window fires again until its due
  // time passes the target.
  const uint64_t Target = Now() + Milliseconds;
  while (FireNext(Target)) {
  }
  // Brings the clock to the target even when nothing fired.
  MoveClockTo(Target);
  Drain();
}

void THeadlessBackend::RunLoop() {
  // The stall flag describes only the latest run.
  FLoopStalled = false;
  // The limit counts from this loop's start, not from the backend's creation.
  const uint64_t Limit = Now() + FLoopLimit;
  while (!FQuit) {
    Drain();
    // Checked again after Drain, so a quit requested by a posted call stops the loop before any
    // further timer fires.
    if (FQuit) break;
    std::optional<uint64_t> Next;
    {
      std::lock_guard<std::mutex> G(FLock);
      Next = NextDue();
    }
    if (!Next) {
      FLoopStalled = true;
      break;
    }
    if (*Next > Limit) {
      MoveClockTo(Limit);
      break;
    }
    // Passing Next as the limit makes FireNext fire exactly the item NextDue found.
    FireNext(*Next);
  }
  // Cleared so that the next RunLoop starts running again.
  FQuit = false;
}

void THeadlessBackend::QuitLoop() {
  // Only sets the flag; RunLoop checks it after its current Drain or FireNext returns.
  FQuit = true;
  Record("QuitLoop");
}

// ---- Screen and reports ----------------------------------------------------------------------

void THeadlessBackend::SetWorkArea(const TRect& Area) {
  std::lock_guard<std::mutex> G(FLock);
  FWorkArea = Area;
}

void THeadlessBackend::SetScreenSize(int Width, int Height) {
  std::lock_guard<std::mutex> G(FLock);
  FScreenSize = TPoint{Width, Height};
}

TRect THeadlessBackend::WorkArea() {
  std::lock_guard<std::mutex> G(FLock);
  return FWorkArea;
}

TPoint THeadlessBackend::ScreenSize() {
  std::lock_guard<std::mutex> G(FLock);
  return FScreenSize;
}

void THeadlessBackend::ShowErrorMessage(const std::string& Title, const std::string& Message) {
  std::lock_guard<std::mutex> G(FLock);
  // Messages and titles are pushed together, so equal indexes belong to the same error.
  FErrors.push_back(Message);
  FErrorTitles.push_back(Title);
  Record("ShowErrorMessage " + Message);
}

}  // namespace orn
