/*
 * Keeps a process-wide table that maps window handles to message methods and (window, id) pairs to
 * platform timer handles. On that table it builds Win32-style SendMessage, PostMessage, SetTimer
 * and KillTimer. A send calls the method directly. Posts and timer ticks go through the installed
 * TPlatform and look the window up again when they run, so a window unregistered in between
 * receives nothing. The file also holds the global platform pointer that SetPlatform swaps.
 */
#include "ui/messages.h"

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "ui/application.h"
#include "ui/platform.h"

namespace orn {

namespace {

struct TWindowTable {
  std::mutex Lock;
  // Methods are held by shared_ptr, so a send in progress keeps its method alive even if the
  // window is unregistered meanwhile.
  std::map<HWND, std::shared_ptr<TWndMethod>> Windows;
  std::map<std::pair<HWND, uintptr_t>, TTimerHandle> Timers;
  HWND Next = 0x20000;
};

TWindowTable& Table() {
  static TWindowTable T;
  return T;
}

std::shared_ptr<TWndMethod> MethodOf(HWND Wnd) {
  auto& T = Table();
  std::lock_guard<std::mutex> G(T.Lock);
  auto It = T.Windows.find(Wnd);
  return It == T.Windows.end() ? nullptr : It->second;
}

void StopTimersOf(HWND Wnd) {
  std::vector<TTimerHandle> Stop;
  {
    auto& T = Table();
    std::lock_guard<std::mutex> G(T.Lock);
    // Timers are collected and removed under the table lock, and stopped on the platform only
    // after that lock is released.
    for (auto It = T.Timers.begin(); It != T.Timers.end();) {
      if (It->first.first == Wnd) {
        Stop.push_back(It->second);
        It = T.Timers.erase(It);
      } else {
        ++It;
      }
    }
  }
  if (PlatformInstalled())
    for (TTimerHandle H : Stop) Platform().StopTimer(H);
}

}  // namespace

HWND RegisterWindow(TWndMethod Method) {
  auto& T = Table();
  std::lock_guard<std::mutex> G(T.Lock);
  HWND Wnd = T.Next;
  // Handles advance by 4 and are never reused, so a stale handle never reaches a newer window.
  T.Next += 4;
  T.Windows[Wnd] = std::make_shared<TWndMethod>(std::move(Method));
  return Wnd;
}

void UnregisterWindow(HWND Wnd) {
  StopTimersOf(Wnd);
  auto& T = Table();
  std::shared_ptr<TWndMethod> Old;  // released outside the lock
  std::lock_guard<std::mutex> G(T.Lock);
  auto It = T.Windows.find(Wnd);
  if (It != T.Windows.end()) {
    Old = std::move(It->second);
    T.Windows.erase(It);
  }
}

HWND AllocateHWnd(TWndMethod Method) {
  return RegisterWindow(std::move(Method));
}
void DeallocateHWnd(HWND Wnd) {
  UnregisterWindow(Wnd);
}

bool IsWindow(HWND Wnd) {
  return MethodOf(Wnd) != nullptr;
}

LRESULT SendMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  std::shared_ptr<TWndMethod> Method = MethodOf(Wnd);
  // An unknown window or an empty method gives 0; Result starts at 0, so a handler that does not
  // set it also returns 0.
  if (!Method || !*Method) return 0;
  TMessage M{Msg, WParam, LParam, 0};
  (*Method)(M);
  return M.Result;
}

bool PostMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (!IsWindow(Wnd) || !PlatformInstalled()) return false;
  // Delivered only if the window still exists when the loop gets to it. What its handler
  // raises goes to the application's exception handling, not out of the loop.
  Platform().Post([Wnd, Msg, WParam, LParam] {
    DispatchGuarded(Application(), [&] { SendMessage(Wnd, Msg, WParam, LParam); });
  });
  return true;
}

LRESULT DefWindowProc(HWND, UINT, WPARAM, LPARAM) {
  return 0;
}

uintptr_t SetTimer(HWND Wnd, uintptr_t IDEvent, uint32_t Interval) {
  // Id 0 is refused. Setting an existing id first kills the old timer, so the timer restarts with
  // the new interval.
  if (IDEvent == 0 || !IsWindow(Wnd) || !PlatformInstalled()) return 0;
  KillTimer(Wnd, IDEvent);
  TTimerHandle H = Platform().StartTimer(Interval, [Wnd, IDEvent] {
    // Ticks send WM_TIMER with the id as WParam. A tick that arrives after the window is gone
    // finds no method and does nothing.
    DispatchGuarded(Application(), [&] { SendMessage(Wnd, WM_TIMER, IDEvent, 0); });
  });
  // Nothing is recorded when the platform refuses the timer.
  if (H == 0) return 0;
  auto& T = Table();
  std::lock_guard<std::mutex> G(T.Lock);
  T.Timers[{Wnd, IDEvent}] = H;
  return IDEvent;
}

bool KillTimer(HWND Wnd, uintptr_t IDEvent) {
  TTimerHandle H = 0;
  {
    auto& T = Table();
    std::lock_guard<std::mutex> G(T.Lock);
    auto It = T.Timers.find({Wnd, IDEvent});
    // Gives false for a pair that was never set or was already killed.
    if (It == T.Timers.end()) return false;
    H = It->second;
    T.Timers.erase(It);
  }
  if (PlatformInstalled()) Platform().StopTimer(H);
  return true;
}

// ---- Platform installer -----------------------------------------------------------------

namespace {
std::atomic<TPlatform*> GPlatform{nullptr};
}

TRect CopyPresentedPixels(const uint32_t* Pixels, int Width, int Height, const TRect& Changed,
                          void* Target, size_t TargetStride) {
  TRect Take;
  // Changed is clipped to the frame. Null pixels or no overlap copy nothing and return an empty
  // rectangle.
  if (Pixels == nullptr || !IntersectRect(Take, Changed, Rect(0, 0, Width, Height))) return TRect();
  // Each row copies 4 bytes per pixel from a source of stride Width. Example: Width 100 with
  // Changed (90, 0, 120, 10) clips to (90, 0, 100, 10) and copies 10 pixels per row.
  for (int Y = Take.Top; Y < Take.Bottom; ++Y)
    std::memcpy(static_cast<uint8_t*>(Target) + static_cast<size_t>(Y) * TargetStride +
                    static_cast<size_t>(Take.Left) * 4,
                Pixels + static_cast<size_t>(Y) * static_cast<size_t>(Width) + Take.Left,
                static_cast<size_t>(Take.Width()) * 4);
  return Take;
}

TPlatform& Platform() {
  TPlatform* P = GPlatform.load();
  if (P == nullptr) throw Exception("No window system installed");
  return *P;
}

bool PlatformInstalled() {
  return GPlatform.load() != nullptr;
}

TPlatform* SetPlatform(TPlatform* Backend) {
  // Returns the previous platform so the caller can put it back later, as the headless backend's
  // destructor does.
  return GPlatform.exchange(Backend);
}

}  // namespace orn
