/*
 * Implements the platform interface on Win32. Each top-level window of the UI layer becomes a
 * native popup window with a TWindow record, kept in FWindows under FLock and reached from the
 * native window's user data. That record caches the last presented pixels, which WM_PAINT copies
 * to the screen. Mouse, close and session messages flow through FormWndProc and HandleFormMessage
 * to the window's TWindowClient. Timers and posted calls go to a hidden message-only window, whose
 * procedure runs them under DispatchGuarded. The constructor registers the classes, creates the
 * owner and message windows and installs the backend; the destructor restores the previous backend
 * and tears down what is left.
 */
#include "ui/win32/win32_backend.h"

#include <algorithm>
#include <cstring>

#include "core/exceptions.h"
#include "ui/application.h"
#include "ui/menus.h"
#include "ui/win32/win32_text.h"

// After the system's own headers: windows.h defines macros for several of the names above.
#include <windows.h>

#include <commctrl.h>

#undef CreateWindow

namespace orn {

namespace {

// Sent to the message-only window by Post; its arrival makes HandleLoopMessage drain the whole
// posted queue.
constexpr UINT WM_ORN_POST = WM_APP + 2;
// Forms without a shadow use this class; forms created with DropShadow use the shadow class below,
// which differs only in CS_DROPSHADOW.
constexpr wchar_t FormClass[] = L"OrnamentForm";
constexpr wchar_t FormShadowClass[] = L"OrnamentFormShadow";
// Class of the hidden owner window of all forms; the loop class receives timers and posted calls.
constexpr wchar_t AppClass[] = L"OrnamentApplication";
constexpr wchar_t LoopClass[] = L"OrnamentLoop";

// The special window handles of windows.h, spelled out: its macros name HWND, which inside this
// namespace is the UI layer's own handle type.
const ::HWND MessageOnlyParent = reinterpret_cast<::HWND>(static_cast<intptr_t>(-3));
// Insert-after places for SetWindowPos in SetWindowTopmost.
const ::HWND TopmostPlace = reinterpret_cast<::HWND>(static_cast<intptr_t>(-1));
const ::HWND NotTopmostPlace = reinterpret_cast<::HWND>(static_cast<intptr_t>(-2));

::HWND Native(void* P) {
  return static_cast<::HWND>(P);
}

// Reached by LoopWndProc, which gets no per-window record; it is set in the constructor and
// cleared in the destructor before the message window goes away.
TWin32Backend* GBackend = nullptr;

LRESULT CALLBACK FormWndProc(::HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
LRESULT CALLBACK LoopWndProc(::HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);

// Registers the four classes once per process; a failed registration leaves Done false, so every
// later call throws again.
void RegisterClasses() {
  static const bool Done = [] {
    const HINSTANCE Instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW C{};
    C.cbSize = sizeof(C);
    C.hInstance = Instance;
    C.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // The program's icon (resource 1), when the executable carries one.
    C.hIcon = LoadIconW(Instance, MAKEINTRESOURCEW(1));
    C.lpfnWndProc = FormWndProc;
    C.lpszClassName = FormClass;
    bool Ok = RegisterClassExW(&C) != 0;
    // The same description is registered again with only the style changed, so both form classes
    // share the procedure, cursor and icon.
    C.style = CS_DROPSHADOW;
    C.lpszClassName = FormShadowClass;
    Ok = Ok && RegisterClassExW(&C) != 0;
    C.style = 0;
    // The application window only owns forms and handles no messages itself.
    C.lpfnWndProc = DefWindowProcW;
    C.lpszClassName = AppClass;
    Ok = Ok && RegisterClassExW(&C) != 0;
    // The loop window is message-only and never shown, so it needs no icon.
    C.hIcon = nullptr;
    C.lpfnWndProc = LoopWndProc;
    C.lpszClassName = LoopClass;
    Ok = Ok && RegisterClassExW(&C) != 0;
    return Ok;
  }();
  if (!Done) throw EOutOfResources("Cannot register the window classes");
}

// Maps the key flags of a mouse message to TShiftState. Alt is not among those flags, so it is
// read from the keyboard state, whose high (sign) bit means held. ssDouble is never set here.
TShiftState ShiftOf(WPARAM Keys) {
  TShiftState S = 0;
  if (Keys & MK_SHIFT) S |= ssShift;
  if (Keys & MK_CONTROL) S |= ssCtrl;
  if (Keys & MK_LBUTTON) S |= ssLeft;
  if (Keys & MK_RBUTTON) S |= ssRight;
  if (Keys & MK_MBUTTON) S |= ssMiddle;
  if (GetKeyState(VK_MENU) < 0) S |= ssAlt;
  return S;
}

// Sign-extends the 16-bit coordinate. While the mouse is captured, a point left of the window
// arrives as 0xFFF6 in the low word and becomes -10 rather than 65526.
int SignedLow(LPARAM L) {
  return static_cast<int16_t>(static_cast<uint32_t>(L) & 0xFFFF);
}
int SignedHigh(LPARAM L) {
  return static_cast<int16_t>((static_cast<uint32_t>(L) >> 16) & 0xFFFF);
}

// Writes the extended style only when adding and removing bits changes it, so repeated calls with
// the same flags cost nothing.
void SetExStyle(::HWND Wnd, LONG_PTR Add, LONG_PTR Remove) {
  const LONG_PTR Old = GetWindowLongPtrW(Wnd, GWL_EXSTYLE);
  const LONG_PTR New = (Old | Add) & ~Remove;
  if (New != Old) SetWindowLongPtrW(Wnd, GWL_EXSTYLE, New);
}

}  // namespace

// Per-window record shared between the GUI thread and presenting workers; Find hands out
// shared_ptr copies, so a worker's copy stays valid after DestroyWindow removes it from the map.
struct TWin32Backend::TWindow {
  TWin32Backend* Backend = nullptr;
  // The UI layer's handle, the key in FWindows; Wnd is the native window.
  HWND Handle = 0;
  ::HWND Wnd = nullptr;
  TWindowClient* Client = nullptr;
  // True while a TrackMouseEvent leave request is pending, so each entry into the window arms it
  // only once.
  bool TrackingLeave = false;

  std::mutex PixelLock;  // presenting may happen on any thread
  // Width, Height and Pixels hold the last presented frame and may be read or written only under
  // PixelLock.
  int Width = 0;
  int Height = 0;
  std::vector<uint32_t> Pixels;
};

namespace {

// Routes messages of form windows to HandleFormMessage. The TWindow pointer comes in through
// CreateWindowExW's create parameter and is kept in the user data from WM_NCCREATE on. Messages
// that arrive before that, or after DestroyWindow has cleared the user data, take the default
// path.
LRESULT CALLBACK FormWndProc(::HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (Msg == WM_NCCREATE) {
    auto* Create = reinterpret_cast<CREATESTRUCTW*>(LParam);
    SetWindowLongPtrW(Wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(Create->lpCreateParams));
  }
  auto* W = reinterpret_cast<TWin32Backend::TWindow*>(GetWindowLongPtrW(Wnd, GWLP_USERDATA));
  if (W == nullptr || W->Client == nullptr) return DefWindowProcW(Wnd, Msg, WParam, LParam);
  // CreateWindowExW has not yet returned while creation messages arrive, so the native handle is
  // filled in here for HandleFormMessage to use.
  if (W->Wnd == nullptr) W->Wnd = Wnd;
  // No exception unwinds through the system's code: a failure is reported through the
  // application and the message counts as handled.
  LRESULT Result = 0;
  DispatchGuarded(Application(),
                  [&] { Result = W->Backend->HandleFormMessage(*W, Msg, WParam, LParam); });
  return Result;
}

// Only timer and posted-call messages are handled; anything else, or anything arriving with no
// backend installed, goes to the default procedure.
LRESULT CALLBACK LoopWndProc(::HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (GBackend == nullptr || (Msg != WM_TIMER && Msg != WM_ORN_POST))
    return DefWindowProcW(Wnd, Msg, WParam, LParam);
  LRESULT Result = 0;
  DispatchGuarded(Application(),
                  [&] { Result = GBackend->HandleLoopMessage(Msg, WParam, LParam); });
  return Result;
}

}  // namespace

// The steps run in this order because the tooltip class comes from the common controls, and forms
// need both the classes and the owner window. Platform and services are installed only after every
// step that can throw has succeeded.
TWin32Backend::TWin32Backend() {
  RegisterClasses();
  // Client pixels are shown one for one, whatever the display's scale factor.
  SetProcessDPIAware();
  INITCOMMONCONTROLSEX Controls{sizeof(Controls), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&Controls);
  const HINSTANCE Instance = GetModuleHandleW(nullptr);
  // WS_EX_TOOLWINDOW keeps the hidden owner window out of the taskbar.
  FAppWindow = CreateWindowExW(WS_EX_TOOLWINDOW, AppClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                               nullptr, Instance, nullptr);
  FMessageWindow = CreateWindowExW(0, LoopClass, L"", 0, 0, 0, 0, 0, MessageOnlyParent, nullptr,
                                   Instance, nullptr);
  if (FAppWindow == nullptr || FMessageWindow == nullptr)
    throw EOutOfResources("Cannot create the application windows");
  GBackend = this;
  FPreviousServices = SetSystemServices(&FServices);
  FPreviousPlatform = SetPlatform(this);
}

// The previous backend is reinstalled first so nothing new reaches this one. Windows are collected
// under the lock but destroyed outside it, and each user data is cleared first so destruction
// messages never reach a client.
TWin32Backend::~TWin32Backend() {
  SetPlatform(FPreviousPlatform);
  SetSystemServices(FPreviousServices);
  std::vector<std::shared_ptr<TWindow>> Left;
  {
    std::lock_guard<std::mutex> G(FLock);
    for (auto& [H, W] : FWindows) Left.push_back(W);
    FWindows.clear();
    for (auto& [Id, T] : FTimers) ::KillTimer(Native(FMessageWindow), Id);
    FTimers.clear();
  }
  for (auto& W : Left) {
    SetWindowLongPtrW(W->Wnd, GWLP_USERDATA, 0);
    ::DestroyWindow(W->Wnd);
  }
  if (FTooltip != nullptr) ::DestroyWindow(Native(FTooltip));
  GBackend = nullptr;
  ::DestroyWindow(Native(FMessageWindow));
  ::DestroyWindow(Native(FAppWindow));
}

// Returns a shared copy, or null for an unknown handle, so callers on any thread can keep using
// the record without holding FLock.
std::shared_ptr<TWin32Backend::TWindow> TWin32Backend::Find(HWND Wnd) const {
  std::lock_guard<std::mutex> G(FLock);
  auto It = FWindows.find(Wnd);
  return It == FWindows.end() ? nullptr : It->second;
}

void* TWin32Backend::NativeWindow(HWND Wnd) const {
  auto W = Find(Wnd);
  return W ? W->Wnd : nullptr;
}

// ---- Windows --------------------------------------------------------------------------------

void TWin32Backend::CreateWindow(HWND Wnd, TWindowClient* Client, const TWindowParams& P) {
  // A handle may be registered only once; recreating a window requires DestroyWindow first.
  if (Find(Wnd)) throw Exception("Window exists already");
  auto W = std::make_shared<TWindow>();
  W->Backend = this;
  W->Handle = Wnd;
  W->Client = Client;
  // WS_EX_APPWINDOW forces a taskbar button even though the window is owned by the hidden
  // application window; WS_EX_TOOLWINDOW keeps it off.
  DWORD ExStyle = P.SkipTaskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
  if (P.Layered) ExStyle |= WS_EX_LAYERED;
  if (P.Topmost) ExStyle |= WS_EX_TOPMOST;
  const std::wstring Caption = Wide(P.Caption);
  ::HWND N = CreateWindowExW(ExStyle, P.DropShadow ? FormShadowClass : FormClass, Caption.c_str(),
                             WS_POPUP | WS_CLIPCHILDREN, P.Bounds.Left, P.Bounds.Top,
                             P.Bounds.Width(), P.Bounds.Height(), Native(FAppWindow), nullptr,
                             GetModuleHandleW(nullptr), W.get());
  if (N == nullptr) throw EOutOfResources("Cannot create window");
  W->Wnd = N;
  // A layered window shows nothing until its attributes are set.
  if (P.Layered) SetLayeredWindowAttributes(N, 0, P.Alpha, LWA_ALPHA);
  // The record joins the map only after the native window exists, so a failed creation leaves no
  // entry behind.
  std::lock_guard<std::mutex> G(FLock);
  FWindows[Wnd] = std::move(W);
}

// Unknown handles are ignored, so destroying twice is harmless.
void TWin32Backend::DestroyWindow(HWND Wnd) {
  std::shared_ptr<TWindow> W;
  {
    std::lock_guard<std::mutex> G(FLock);
    auto It = FWindows.find(Wnd);
    if (It == FWindows.end()) return;
    W = std::move(It->second);
    FWindows.erase(It);
  }
  SetWindowLongPtrW(W->Wnd, GWLP_USERDATA, 0);
  ::DestroyWindow(W->Wnd);
}

void TWin32Backend::SetWindowBounds(HWND Wnd, const TRect& B) {
  if (auto W = Find(Wnd))
    ::SetWindowPos(W->Wnd, nullptr, B.Left, B.Top, B.Width(), B.Height(),
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWin32Backend::SetWindowCaption(HWND Wnd, const std::string& Caption) {
  if (auto W = Find(Wnd)) SetWindowTextW(W->Wnd, Wide(Caption).c_str());
}

void TWin32Backend::ShowWindow(HWND Wnd, bool Visible) {
  if (auto W = Find(Wnd)) ::ShowWindow(W->Wnd, Visible ? SW_SHOW : SW_HIDE);
}

void TWin32Backend::PresentPixels(HWND Wnd, int Width, int Height, const uint32_t* Pixels,
                                  const TRect& Changed) {
  auto W = Find(Wnd);
  if (!W) return;  // a worker may present while the window goes away
  // Negative sizes count as zero. A zero-sized frame leaves Pixels empty, so each paint asks the
  // client again through WindowExposed.
  Width = std::max(Width, 0);
  Height = std::max(Height, 0);
  const size_t N = static_cast<size_t>(Width) * static_cast<size_t>(Height);
  RECT Dirty{Changed.Left, Changed.Top, Changed.Right, Changed.Bottom};
  {
    std::lock_guard<std::mutex> G(W->PixelLock);
    // A size change discards the cached frame, for example 100x50 becoming 120x50, and widens the
    // dirty part to the whole new area whatever Changed said.
    if (W->Width != Width || W->Height != Height) {
      W->Width = Width;
      W->Height = Height;
      W->Pixels.assign(N, 0);
      Dirty = RECT{0, 0, Width, Height};
    }
    // Only the changed part is taken and repainted.
    CopyPresentedPixels(Pixels, Width, Height,
                        Rect(Dirty.left, Dirty.top, Dirty.right, Dirty.bottom), W->Pixels.data(),
                        static_cast<size_t>(Width) * 4);
  }
  // Only the dirty part is invalidated; the actual painting happens later on the GUI thread in
  // WM_PAINT from the cache. FALSE skips erasing, since every pixel is covered anyway.
  InvalidateRect(W->Wnd, &Dirty, FALSE);
}

// Called for WM_PAINT. PixelLock is released before WindowExposed, because the client answers by
// presenting, and PresentPixels takes the same lock.
void TWin32Backend::PaintWindow(TWindow& W) {
  bool Empty;
  {
    std::lock_guard<std::mutex> G(W.PixelLock);
    Empty = W.Pixels.empty();
  }
  // Pixels lost or never presented: ask the form for them first.
  if (Empty) W.Client->WindowExposed();
  PAINTSTRUCT Paint;
  ::HDC Dc = BeginPaint(W.Wnd, &Paint);
  {
    std::lock_guard<std::mutex> G(W.PixelLock);
    // Still empty after the request: the window is painted with nothing, and the next presentation
    // invalidates it again.
    if (!W.Pixels.empty()) {
      BITMAPINFO Info{};
      Info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      Info.bmiHeader.biWidth = W.Width;
      Info.bmiHeader.biHeight = -W.Height;  // top-down rows
      Info.bmiHeader.biPlanes = 1;
      Info.bmiHeader.biBitCount = 32;
      Info.bmiHeader.biCompression = BI_RGB;
      // The device context clips the transfer to the part that needs painting.
      SetDIBitsToDevice(Dc, 0, 0, static_cast<DWORD>(W.Width), static_cast<DWORD>(W.Height), 0, 0,
                        0, static_cast<UINT>(W.Height), W.Pixels.data(), &Info, DIB_RGB_COLORS);
    }
  }
  EndPaint(W.Wnd, &Paint);
}

// Builds a region from rectangle data after dropping empty rectangles, with the bounding box of
// the kept ones as the header's bound. For example, (0,0,10,10) and (5,5,20,8) give the bound
// (0,0,20,10). An empty or all-empty list gives a region with no rectangles.
void* TWin32Backend::CreateRegionFromRects(const std::vector<TRect>& Rects) {
  std::vector<RECT> Parts;
  Parts.reserve(Rects.size());
  RECT Bound{0, 0, 0, 0};
  for (const TRect& R : Rects) {
    if (R.Right <= R.Left || R.Bottom <= R.Top) continue;
    Parts.push_back(RECT{R.Left, R.Top, R.Right, R.Bottom});
    if (Parts.size() == 1) {
      Bound = Parts.back();
    } else {
      Bound.left = std::min<LONG>(Bound.left, R.Left);
      Bound.top = std::min<LONG>(Bound.top, R.Top);
      Bound.right = std::max<LONG>(Bound.right, R.Right);
      Bound.bottom = std::max<LONG>(Bound.bottom, R.Bottom);
    }
  }
  std::vector<uint8_t> Data(sizeof(RGNDATAHEADER) + Parts.size() * sizeof(RECT));
  RGNDATAHEADER Header{};
  Header.dwSize = sizeof(RGNDATAHEADER);
  Header.iType = RDH_RECTANGLES;
  Header.nCount = static_cast<DWORD>(Parts.size());
  Header.nRgnSize = static_cast<DWORD>(Parts.size() * sizeof(RECT));
  Header.rcBound = Bound;
  std::memcpy(Data.data(), &Header, sizeof(Header));
  if (!Parts.empty())
    std::memcpy(Data.data() + sizeof(Header), Parts.data(), Parts.size() * sizeof(RECT));
  return ExtCreateRegion(nullptr, static_cast<DWORD>(Data.size()),
                         reinterpret_cast<const RGNDATA*>(Data.data()));
}

// Unknown handles are ignored. A null list restores the full window shape, and TRUE redraws the
// window at once.
void TWin32Backend::SetWindowRegion(HWND Wnd, const std::vector<TRect>* Rects) {
  auto W = Find(Wnd);
  if (!W) return;
  // The system owns the region from here on.
  ::HRGN Region = Rects != nullptr ? static_cast<::HRGN>(CreateRegionFromRects(*Rects)) : nullptr;
  ::SetWindowRgn(W->Wnd, Region, TRUE);
}

void TWin32Backend::SetWindowAlpha(HWND Wnd, bool Layered, uint8_t Alpha) {
  auto W = Find(Wnd);
  if (!W) return;
  // Turning layering on sets the alpha immediately, because a layered window without attributes
  // shows nothing.
  if (Layered) {
    SetExStyle(W->Wnd, WS_EX_LAYERED, 0);
    SetLayeredWindowAttributes(W->Wnd, 0, Alpha, LWA_ALPHA);
  } else {
    SetExStyle(W->Wnd, 0, WS_EX_LAYERED);
    // After layering is removed, the whole window, including the frame and children, is
    // invalidated so it repaints in the normal way.
    RedrawWindow(W->Wnd, nullptr, nullptr,
                 RDW_ERASE | RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
  }
}

void TWin32Backend::SetWindowTopmost(HWND Wnd, bool Topmost) {
  if (auto W = Find(Wnd))
    ::SetWindowPos(W->Wnd, Topmost ? TopmostPlace : NotTopmostPlace, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// The two styles are swapped as a pair, since WS_EX_APPWINDOW would otherwise keep the taskbar
// button on a tool window.
void TWin32Backend::SetWindowSkipTaskbar(HWND Wnd, bool Skip) {
  auto W = Find(Wnd);
  if (!W) return;
  if (Skip)
    SetExStyle(W->Wnd, WS_EX_TOOLWINDOW, WS_EX_APPWINDOW);
  else
    SetExStyle(W->Wnd, WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
  // The taskbar looks at the styles when a window is shown.
  if (IsWindowVisible(W->Wnd)) {
    ::ShowWindow(W->Wnd, SW_HIDE);
    ::ShowWindow(W->Wnd, SW_SHOWNA);
  }
}

// Changes the owner: the desktop, or the hidden application window that CreateWindow sets.
void TWin32Backend::SetWindowOwnerDesktop(HWND Wnd, bool OwnerDesktop) {
  if (auto W = Find(Wnd))
    SetWindowLongPtrW(
        W->Wnd, GWLP_HWNDPARENT,
        reinterpret_cast<LONG_PTR>(OwnerDesktop ? ::GetDesktopWindow() : Native(FAppWindow)));
}

// Because the style belongs to the class, the change affects every window of that class, not only
// this one.
void TWin32Backend::SetWindowDropShadow(HWND Wnd, bool Shadow) {
  auto W = Find(Wnd);
  if (!W) return;
  // The shadow is a class style: a later change goes to the window's class.
  const ULONG_PTR Style = GetClassLongPtrW(W->Wnd, GCL_STYLE);
  const ULONG_PTR New = Shadow ? (Style | CS_DROPSHADOW) : (Style & ~ULONG_PTR(CS_DROPSHADOW));
  if (New != Style) SetClassLongPtrW(W->Wnd, GCL_STYLE, static_cast<LONG_PTR>(New));
}

// Runs the system move loop synchronously and reports one outcome: WindowMoved if the top-left
// corner changed, otherwise a synthesized mouse-up, because the move loop consumed the real
// release.
void TWin32Backend::BeginMoveDrag(HWND Wnd, const TMoveDragStart& Start) {
  auto W = Find(Wnd);
  if (!W) return;
  RECT Before;
  GetWindowRect(W->Wnd, &Before);
  // The system's move loop takes the button and the place from its own input state; the
  // default handling of the command runs it until the button is released.
  ::ReleaseCapture();
  // Does not return until the move loop has finished.
  SendMessageW(W->Wnd, WM_SYSCOMMAND, 0xF012, 0);
  RECT After;
  // The window may have been destroyed during the loop; then nothing is reported.
  if (!GetWindowRect(W->Wnd, &After)) return;
  if (After.left != Before.left || After.top != Before.top) {
    W->Client->WindowMoved(After.left, After.top);
    return;
  }
  // Not moved: the press was a click, whose release the loop took.
  POINT P;
  GetCursorPos(&P);
  TMouseInput Up;
  Up.Action = TMouseAction::maUp;
  Up.Button = Start.Button;
  Up.Screen = TPoint{P.x, P.y};
  // Forms are borderless, so window and client origins match and screen minus window corner gives
  // client coordinates.
  Up.X = P.x - After.left;
  Up.Y = P.y - After.top;
  Up.Time = static_cast<uint32_t>(GetMessageTime());
  W->Client->WindowMouse(Up);
}

void TWin32Backend::ReleaseCapture() {
  ::ReleaseCapture();
}

// ---- Window messages ------------------------------------------------------------------------

intptr_t TWin32Backend::HandleFormMessage(TWindow& W, uint32_t Msg, uintptr_t WParam,
                                          intptr_t LParam) {
  // Messages not handled here return to the default procedure; handled ones return the value that
  // Win32 expects for each message.
  switch (Msg) {
    case WM_PAINT:
      PaintWindow(W);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // every pixel comes from the presented buffer
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_MOUSEMOVE:
    case WM_MOUSELEAVE:
      HandleMouseMessage(W, Msg, WParam, LParam);
      return 0;
    // Both close paths go to the client instead of the default procedure, which would destroy the
    // window behind the UI layer's back.
    case WM_CLOSE:
      W.Client->WindowCloseRequest();
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are used by the system, so they are masked off
      // before comparing.
      if ((WParam & 0xFFF0) == SC_CLOSE) {
        W.Client->WindowCloseRequest();
        return 0;
      }
      break;
    case WM_QUERYENDSESSION:
      return W.Client->WindowQueryEndSession() ? TRUE : FALSE;
    case WM_ENDSESSION:
      // The session really ends: close as the user would, which saves the settings.
      if (WParam != FALSE) W.Client->WindowCloseRequest();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(W.Wnd, Msg, WParam, LParam);
}

// Turns a native mouse message into a TMouseInput with client and screen coordinates and the
// button. It arms leave tracking on movement and holds the capture from the first press until the
// last button is released.
void TWin32Backend::HandleMouseMessage(TWindow& W, uint32_t Msg, uintptr_t WParam,
                                       intptr_t LParam) {
  TMouseInput In;
  In.Time = static_cast<uint32_t>(GetMessageTime());
  // A leave carries no position, so -1 marks both points; the next move arms tracking again.
  if (Msg == WM_MOUSELEAVE) {
    W.TrackingLeave = false;
    In.Action = TMouseAction::maLeave;
    In.X = In.Y = -1;
    In.Screen = TPoint{-1, -1};
    W.Client->WindowMouse(In);
    return;
  }
  In.Shift = ShiftOf(WParam);
  In.X = SignedLow(LParam);
  In.Y = SignedHigh(LParam);
  POINT P{In.X, In.Y};
  ClientToScreen(W.Wnd, &P);
  In.Screen = TPoint{P.x, P.y};
  switch (Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      In.Button = TMouseButton::mbLeft;
      break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      In.Button = TMouseButton::mbRight;
      break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      In.Button = TMouseButton::mbMiddle;
      break;
    default:
      break;
  }
  if (Msg == WM_MOUSEMOVE) {
    if (!W.TrackingLeave) {
      TRACKMOUSEEVENT Track{sizeof(Track), TME_LEAVE, W.Wnd, 0};
      W.TrackingLeave = TrackMouseEvent(&Track) != FALSE;
    }
    In.Action = TMouseAction::maMove;
    W.Client->WindowMouse(In);
  } else if (Msg == WM_LBUTTONDOWN || Msg == WM_RBUTTONDOWN || Msg == WM_MBUTTONDOWN) {
    // The capture keeps moves and the release coming to this window even if the mouse leaves it
    // while a button is held.
    SetCapture(W.Wnd);
    In.Action = TMouseAction::maDown;
    W.Client->WindowMouse(In);
  } else {
    In.Action = TMouseAction::maUp;
    W.Client->WindowMouse(In);
    // The capture ends with the last button held (the message's key state is after the release).
    if ((WParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) == 0 && GetCapture() == W.Wnd)
      ::ReleaseCapture();
  }
}

// Dispatches loop messages: a post drains the whole queue, and WM_TIMER looks up the tick by the
// timer id carried in WParam.
intptr_t TWin32Backend::HandleLoopMessage(uint32_t Msg, uintptr_t WParam, intptr_t) {
  if (Msg == WM_ORN_POST) {
    RunPosted();
    return 0;
  }
  std::shared_ptr<std::function<void()>> Tick;
  {
    std::lock_guard<std::mutex> G(FLock);
    auto It = FTimers.find(WParam);
    if (It != FTimers.end()) Tick = It->second;
  }
  // Held by the copy: the tick may stop its own timer.
  if (Tick && *Tick) DispatchGuarded(Application(), *Tick);
  return 0;
}

// ---- Menus and tooltips ---------------------------------------------------------------------

namespace {

// Windows reads a single '&' as a mnemonic mark; the captions here are already plain text.
std::wstring MenuText(const std::string& Caption) {
  std::string T;
  for (char C : Caption) {
    if (C == '&') T += '&';
    T += C;
  }
  return Wide(T);
}

// Builds the native menu recursively, one item per entry in order. Separators carry only their
// type, and an entry with Items gets a submenu built from them.
HMENU BuildMenu(const std::vector<TPopupMenuEntry>& Entries) {
  HMENU Menu = CreatePopupMenu();
  UINT Position = 0;
  for (const TPopupMenuEntry& E : Entries) {
    MENUITEMINFOW Info{};
    Info.cbSize = sizeof(Info);
    std::wstring Text;
    if (E.Separator) {
      Info.fMask = MIIM_FTYPE;
      Info.fType = MFT_SEPARATOR;
    } else {
      Text = MenuText(E.Caption);
      Info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING | MIIM_ID;
      Info.fType = MFT_STRING | (E.Radio ? MFT_RADIOCHECK : 0);
      Info.fState = (E.Checked ? MFS_CHECKED : 0) | (E.Default ? MFS_DEFAULT : 0) |
                    (E.Enabled ? 0 : MFS_GRAYED);
      Info.dwTypeData = Text.data();
      // Ids are shifted up by one because 0 is what the system returns for a cancelled menu. An
      // entry with Id 0 therefore becomes 1, and an entry with Id -1 becomes 0 and so reads back
      // as -1.
      Info.wID = static_cast<UINT>(E.Id + 1);
      if (!E.Items.empty()) {
        Info.fMask |= MIIM_SUBMENU;
        Info.hSubMenu = BuildMenu(E.Items);
      }
    }
    InsertMenuItemW(Menu, Position++, TRUE, &Info);
  }
  return Menu;
}

}  // namespace

void* TWin32Backend::BuildPopupMenu(const std::vector<TPopupMenuEntry>& Entries) {
  return BuildMenu(Entries);
}

// Without a known owner the hidden application window owns the menu. TPM_RETURNCMD makes the call
// return the chosen id instead of posting a command, and TPM_NONOTIFY suppresses the menu
// notifications.
int TWin32Backend::TrackPopupMenu(HWND Owner, const std::vector<TPopupMenuEntry>& Items, int X,
                                  int Y) {
  HMENU M = static_cast<HMENU>(BuildPopupMenu(Items));
  auto W = Find(Owner);
  ::HWND OwnerWnd = W ? W->Wnd : Native(FAppWindow);
  // The menu closes when the user clicks elsewhere only if its owner is in the foreground.
  SetForegroundWindow(OwnerWnd);
  // The menu's modal loop keeps dispatching posted messages and timers, so the GUI thread
  // goes on serving its queue while the menu is open.
  const UINT Chosen = static_cast<UINT>(::TrackPopupMenu(
      M, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, X, Y, 0, OwnerWnd, nullptr));
  // Posting a harmless message to the owner after the menu closes goes with the
  // SetForegroundWindow call above, so the next popup again closes on an outside click.
  PostMessageW(OwnerWnd, WM_NULL, 0, 0);
  DestroyMenu(M);
  // Undoes the shift of BuildMenu: 0 (nothing chosen) becomes -1, and 5 becomes Id 4.
  return Chosen == 0 ? -1 : static_cast<int>(Chosen) - 1;
}

// A single tracking tooltip, created on first use, serves every call. Its one tool, id 1 on the
// application window, is re-texted, moved and activated each time. Example: lines "a" and "b"
// become "a\r\nb".
void TWin32Backend::ShowTooltip(const std::vector<std::string>& Lines, int X, int Y) {
  TTTOOLINFOW Tool{};
  Tool.cbSize = TTTOOLINFOW_V2_SIZE;
  Tool.uFlags = TTF_TRACK | TTF_ABSOLUTE;
  Tool.hwnd = Native(FAppWindow);
  Tool.uId = 1;
  if (FTooltip == nullptr) {
    FTooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                               WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Native(FAppWindow),
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    // If the control cannot be created, the tooltip is skipped silently and creation is tried
    // again on the next call.
    if (FTooltip == nullptr) return;
    Tool.lpszText = const_cast<wchar_t*>(L"");
    SendMessageW(Native(FTooltip), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&Tool));
    // A maximum width makes the control break lines at CR LF.
    SendMessageW(Native(FTooltip), TTM_SETMAXTIPWIDTH, 0, 600);
  }
  std::string Text;
  for (size_t I = 0; I < Lines.size(); ++I) Text += (I ? "\r\n" : "") + Lines[I];
  std::wstring W = Wide(Text);
  Tool.lpszText = W.data();
  SendMessageW(Native(FTooltip), TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&Tool));
  SendMessageW(Native(FTooltip), TTM_TRACKPOSITION, 0, MAKELPARAM(X, Y));
  SendMessageW(Native(FTooltip), TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&Tool));
}

// Deactivates tracking but keeps the control, so the next ShowTooltip reuses it.
void TWin32Backend::HideTooltip() {
  if (FTooltip == nullptr) return;
  TTTOOLINFOW Tool{};
  Tool.cbSize = TTTOOLINFOW_V2_SIZE;
  Tool.hwnd = Native(FAppWindow);
  Tool.uId = 1;
  SendMessageW(Native(FTooltip), TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&Tool));
}

// ---- Timers and the loop --------------------------------------------------------------------

TTimerHandle TWin32Backend::StartTimer(uint32_t Interval, std::function<void()> Tick) {
  std::lock_guard<std::mutex> G(FLock);
  // Each timer gets a fresh id from the counter, under FLock. An interval of 0 becomes 1 ms. If
  // SetTimer fails, 0 is returned and no tick is stored.
  const TTimerHandle Id = FNextTimer++;
  if (::SetTimer(Native(FMessageWindow), Id, std::max<uint32_t>(Interval, 1), nullptr) == 0)
    return 0;
  FTimers[Id] = std::make_shared<std::function<void()>>(std::move(Tick));
  return Id;
}

// Unknown or already stopped handles are ignored. Old is declared before the guard, so it is
// destroyed after the lock is released and the tick's captures are freed without FLock held.
void TWin32Backend::StopTimer(TTimerHandle Timer) {
  std::shared_ptr<std::function<void()>> Old;  // released outside the lock
  std::lock_guard<std::mutex> G(FLock);
  auto It = FTimers.find(Timer);
  if (It == FTimers.end()) return;
  ::KillTimer(Native(FMessageWindow), Timer);
  Old = std::move(It->second);
  FTimers.erase(It);
}

// The call is queued before the message is posted, so the message always finds it. Several posts
// may be drained by one message, and later messages then find an empty queue.
void TWin32Backend::Post(std::function<void()> Call) {
  {
    std::lock_guard<std::mutex> G(FLock);
    FPosted.push_back(std::move(Call));
  }
  PostMessageW(Native(FMessageWindow), WM_ORN_POST, 0, 0);
}

// Takes one call at a time and runs it without holding the lock, so a call may post again; it
// keeps going until the queue is empty and returns how many ran.
int TWin32Backend::RunPosted() {
  int Ran = 0;
  for (;;) {
    std::function<void()> Call;
    {
      std::lock_guard<std::mutex> G(FLock);
      if (FPosted.empty()) break;
      Call = std::move(FPosted.front());
      FPosted.pop_front();
    }
    if (Call) DispatchGuarded(Application(), Call);
    ++Ran;
  }
  return Ran;
}

void TWin32Backend::RunLoop() {
  MSG M;
  // FQuit is checked only between messages, which is why QuitLoop posts a message to wake
  // GetMessageW.
  while (!FQuit) {
    const BOOL R = GetMessageW(&M, nullptr, 0, 0);
    if (R == 0 || R == -1) break;  // WM_QUIT from the system
    TranslateMessage(&M);
    DispatchMessageW(&M);
  }
  // The flag is reset on the way out, so the next RunLoop runs until it is quit again.
  FQuit = false;
}

void TWin32Backend::QuitLoop() {
  FQuit = true;
  PostMessageW(Native(FMessageWindow), WM_NULL, 0, 0);
}

void TWin32Backend::ProcessPending() {
  MSG M;
  while (PeekMessageW(&M, nullptr, 0, 0, PM_REMOVE)) {
    if (M.message == WM_QUIT) {
      // A WM_QUIT is posted again rather than swallowed, so an enclosing RunLoop still sees it and
      // ends.
      PostQuitMessage(static_cast<int>(M.wParam));
      break;
    }
    TranslateMessage(&M);
    DispatchMessageW(&M);
  }
  // Posted calls and the system services' queued calls also run directly here, so they do not wait
  // for their messages to be dispatched.
  RunPosted();
  FServices.ProcessQueuedCalls();
}

// ---- Screen and reports ---------------------------------------------------------------------

TRect TWin32Backend::WorkArea() {
  RECT R{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &R, 0);
  return Rect(R.left, R.top, R.right, R.bottom);
}

TPoint TWin32Backend::ScreenSize() {
  return TPoint{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

// No owner window is given and the box is task-modal, which disables the thread's top-level
// windows; the box's own modal loop keeps dispatching messages while it waits.
void TWin32Backend::ShowErrorMessage(const std::string& Title, const std::string& Message) {
  MessageBoxW(nullptr, Wide(Message).c_str(), Wide(Title).c_str(),
              MB_OK | MB_ICONSTOP | MB_TASKMODAL);
}

}  // namespace orn
