/*
 * Exercises the headless system services: the process-wide SystemServices() accessor and its
 * scoped replacement, the clipboard format registry and per-format byte store, the queue of calls
 * handed to the GUI thread, and a clock that can be frozen, advanced and slept on virtually. Most
 * tests build their own THeadlessSystemServices. The clock test installs its instance through
 * TSystemServicesScope so that NowParts and Now read it. Thread checks meet through atomics and
 * WaitFor, so a condition that never comes true fails after the limit instead of looping forever.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/datetime.h"
#include "core/exceptions.h"
#include "core/system_headless.h"

using namespace orn;
using namespace std::chrono_literals;

namespace {

// Polls Cond until it holds or a generous limit passes (only a failing test waits that long).
template <class F>
bool WaitFor(F Cond) {
  const auto Deadline = std::chrono::steady_clock::now() + 30s;
  while (!Cond()) {
    // Rechecks once at the deadline, so a condition that became true during the last sleep still
    // counts as success.
    if (std::chrono::steady_clock::now() >= Deadline) return Cond();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

}  // namespace

TEST(SystemServices, HeadlessInstanceIsUsedUntilAnotherIsInstalled) {
  // With no scope installed, the accessor returns the default headless instance.
  EXPECT_EQ(&SystemServices(), &DefaultHeadlessServices());
  EXPECT_TRUE(SystemServices().IsGUIThread());  // tests run on the main thread
  THeadlessSystemServices Own;
  {
    TSystemServicesScope Scope(Own);
    EXPECT_EQ(&SystemServices(), &Own);
  }
  EXPECT_EQ(&SystemServices(), &DefaultHeadlessServices());
}

// The registry of format names lives in the portable services base; the headless services
// use it as it is.
TEST(SystemServices, ClipboardFormatsAreStablePerNameFrom0xC000) {
  THeadlessSystemServices S;
  const TClipboardFormat Gif = S.RegisterClipboardFormat("GIF Image");
  const TClipboardFormat Other = S.RegisterClipboardFormat("Other");
  // Numbers start at 0xC000 and rise by one for each new name, in order of first registration.
  EXPECT_EQ(Gif, 0xC000u);
  EXPECT_EQ(Other, 0xC001u);
  EXPECT_EQ(S.RegisterClipboardFormat("GIF Image"), Gif);
  // Lookup ignores case, so another spelling of a registered name returns its existing number.
  EXPECT_EQ(S.RegisterClipboardFormat("gif image"), Gif);
  EXPECT_EQ(S.ClipboardFormatName(Gif), "GIF Image") << "the name as first registered";
  EXPECT_EQ(S.ClipboardFormatName(Other), "Other");
  // CF_BITMAP and 0xBFFF lie below the registered range, so they have no name.
  EXPECT_EQ(S.ClipboardFormatName(CF_BITMAP), "");
  EXPECT_EQ(S.ClipboardFormatName(0xBFFF), "");
  EXPECT_EQ(S.ClipboardFormatName(Other + 1), "") << "not registered yet";
  EXPECT_THROW(S.RegisterClipboardFormat(""), EClipboardException);
  // The rejected empty name consumed no number, so the next new name gets Other + 1.
  EXPECT_EQ(S.RegisterClipboardFormat("GIF Image2"), Other + 1) << "a failure takes no number";
}

TEST(SystemServices, ClipboardFormatsRegisteredFromSeveralThreadsGetOneNumberPerName) {
  THeadlessSystemServices S;
  constexpr int Names = 40;
  std::vector<std::vector<TClipboardFormat>> Seen(4);
  std::vector<std::thread> Threads;
  for (int T = 0; T < 4; ++T)
    Threads.emplace_back([&S, &Seen, T] {
      // Every thread in its own order and spelling.
      for (int I = 0; I < Names; ++I) {
        // Even threads walk the names upward and odd threads downward, and threads 2 and 3 use
        // upper case. Each name is therefore registered concurrently in two spellings and two
        // orders.
        const int N = (T % 2 == 0) ? I : Names - 1 - I;
        const std::string Name = (T < 2 ? "Format " : "FORMAT ") + std::to_string(N);
        Seen[T].push_back(S.RegisterClipboardFormat(Name));
      }
      // Reversing puts the odd threads' results back in name order, so all four vectors compare
      // element by element.
      if (T % 2 == 1) std::reverse(Seen[T].begin(), Seen[T].end());
    });
  for (std::thread& T : Threads) T.join();
  for (int T = 1; T < 4; ++T) EXPECT_EQ(Seen[T], Seen[0]) << "thread " << T;
  std::vector<TClipboardFormat> Sorted = Seen[0];
  std::sort(Sorted.begin(), Sorted.end());
  // Forty distinct names must map to exactly forty consecutive numbers from the first registered
  // format, with no gaps or duplicates, whatever order the threads raced in.
  for (int I = 0; I < Names; ++I) EXPECT_EQ(Sorted[I], FirstRegisteredClipboardFormat + I);
}

TEST(SystemServices, ClipboardKeepsBytesPerFormatWhileOpen) {
  THeadlessSystemServices S;
  const TClipboardFormat Gif = S.RegisterClipboardFormat("GIF Image");
  // Every data operation needs the clipboard open.
  EXPECT_THROW(S.SetClipboardData(Gif, {1}), EClipboardException);
  EXPECT_THROW(S.GetClipboardData(Gif), EClipboardException);
  EXPECT_THROW(S.EmptyClipboard(), EClipboardException);
  EXPECT_THROW(S.CloseClipboard(), EClipboardException);

  S.OpenClipboard();
  // Opening is counted: the first close below leaves the clipboard open, and the second one closes
  // it.
  S.OpenClipboard();  // nested
  S.EmptyClipboard();
  S.SetClipboardData(Gif, {3, 0, 0, 0, 'G', 'I', 'F'});
  S.SetClipboardData(CF_BITMAP, {'B', 'M'});
  S.CloseClipboard();
  EXPECT_TRUE(S.ClipboardIsOpen());
  S.CloseClipboard();
  EXPECT_FALSE(S.ClipboardIsOpen());

  // Data set while open survives the close, and HasClipboardFormat answers without opening.
  EXPECT_TRUE(S.HasClipboardFormat(Gif));
  EXPECT_TRUE(S.HasClipboardFormat(CF_BITMAP));
  EXPECT_FALSE(S.HasClipboardFormat(Gif + 1));
  S.OpenClipboard();
  EXPECT_EQ(*S.GetClipboardData(Gif), (std::vector<uint8_t>{3, 0, 0, 0, 'G', 'I', 'F'}));
  EXPECT_EQ(*S.GetClipboardData(CF_BITMAP), (std::vector<uint8_t>{'B', 'M'}));
  // An unset format yields an empty optional, which is distinct from an empty byte block.
  EXPECT_FALSE(S.GetClipboardData(Gif + 1).has_value());
  S.SetClipboardData(CF_BITMAP, {});  // replaced, and an empty block is still data
  EXPECT_TRUE(S.GetClipboardData(CF_BITMAP)->empty());
  S.EmptyClipboard();
  EXPECT_FALSE(S.HasClipboardFormat(Gif));
  EXPECT_FALSE(S.HasClipboardFormat(CF_BITMAP));
  S.CloseClipboard();
}

TEST(SystemServices, QueuedCallsRunOnlyOnTheGUIThreadInOrder) {
  THeadlessSystemServices S;
  std::vector<int> Order;
  std::atomic<int> Done{0};
  // Sampled before any worker starts, so the checks below count only these two calls.
  const uint64_t Wakes = S.WakeCount();
  std::thread Worker([&] {
    S.RunOnGUIThread([&] { Order.push_back(1); });
    ++Done;
  });
  std::thread Worker2([&] {
    while (S.QueuedCallCount() == 0) std::this_thread::sleep_for(1ms);
    S.RunOnGUIThread([&] { Order.push_back(2); });
    ++Done;
  });
  // Each queued call wakes the GUI thread (right after it is queued).
  EXPECT_TRUE(WaitFor([&] { return S.WakeCount() >= Wakes + 2; }));
  EXPECT_EQ(S.WakeCount(), Wakes + 2);
  EXPECT_EQ(S.QueuedCallCount(), 2u);
  // Another thread cannot drain the GUI thread's queue.
  int FromOther = -1;
  // From a non-GUI thread the drain runs nothing and returns 0. Done still being 0 shows that both
  // workers stay blocked in RunOnGUIThread until their call has run.
  std::thread([&] { FromOther = S.ProcessQueuedCalls(); }).join();
  EXPECT_EQ(FromOther, 0);
  EXPECT_EQ(Done.load(), 0);
  // Draining on the GUI thread runs both calls in queue order, returns the count and releases the
  // workers.
  EXPECT_EQ(S.ProcessQueuedCalls(), 2);
  Worker.join();
  Worker2.join();
  EXPECT_EQ(Order, (std::vector<int>{1, 2}));
}

TEST(SystemServices, GUIThreadCanBeMoved) {
  THeadlessSystemServices S;
  std::thread::id Other;
  std::thread T([&] {
    Other = std::this_thread::get_id();
    S.SetGUIThreadId(Other);
    bool Ran = false;
    // Once this thread is the GUI thread, RunOnGUIThread runs the call at once instead of queuing
    // it.
    S.RunOnGUIThread([&] { Ran = true; });  // now runs at once here
    EXPECT_TRUE(Ran);
  });
  T.join();
  EXPECT_EQ(S.GUIThreadId(), Other);
  EXPECT_FALSE(S.IsGUIThread());
}

TEST(SystemServices, WaitForQueuedCallsWakesOnCallPulseOrCondition) {
  THeadlessSystemServices S;
  std::atomic<bool> Flag{false};
  std::thread Setter([&] {
    std::this_thread::sleep_for(10ms);
    Flag = true;
    // The pulse wakes the waiter so it rechecks the predicate well before the 10 s limit.
    S.Pulse();
  });
  const auto Start = std::chrono::steady_clock::now();
  S.WaitForQueuedCalls(10s, [&] { return Flag.load(); });
  EXPECT_LT(std::chrono::steady_clock::now() - Start, 5s);
  EXPECT_TRUE(Flag.load());
  Setter.join();
  // With no queued call, pulse or condition, a short wait times out and returns false.
  EXPECT_FALSE(S.WaitForQueuedCalls(1ms));
}

TEST(SystemServices, ClockCanBeSetAndAdvanced) {
  THeadlessSystemServices S;
  TSystemServicesScope Scope(S);
  EXPECT_FALSE(S.ClockFrozen());
  EXPECT_GE(S.LocalTime().Year, 2020);  // real time until set

  TDateTimeParts P;
  P.Year = 2023;
  P.Month = 12;
  P.Day = 31;
  P.Hour = 23;
  P.Minute = 59;
  P.Second = 59;
  P.Millisecond = 999;
  // Setting the time freezes the clock: local time and tick count stay fixed until advanced.
  S.SetLocalTime(P);
  const uint64_t T0 = S.TickCount();
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(S.LocalTime(), P);  // frozen
  EXPECT_EQ(S.TickCount(), T0);
  EXPECT_EQ(S.LocalTime().DayOfWeek, 0);  // a Sunday
  EXPECT_EQ(NowParts(), P);
  // Now and NowParts go through SystemServices(), which is why the scope at the top installs S.
  EXPECT_DOUBLE_EQ(Now(), EncodeDateTime(P));

  // One millisecond past 23:59:59.999 rolls every field over to midnight on 1 Jan 2024, a Monday.
  // The tick count moves by the same 1.
  S.AdvanceTime(1);
  const TDateTimeParts N = S.LocalTime();
  EXPECT_EQ(N.Year, 2024);
  EXPECT_EQ(N.Month, 1);
  EXPECT_EQ(N.Day, 1);
  EXPECT_EQ(N.Hour + N.Minute + N.Second + N.Millisecond, 0);
  EXPECT_EQ(N.DayOfWeek, 1);
  EXPECT_EQ(S.TickCount(), T0 + 1);
  // From 1 Jan, 31 days reach 1 Feb and 28 more reach 29 Feb, because 2024 is a leap year.
  S.AdvanceTime(59 * 86400000ull);  // through a leap February
  EXPECT_EQ(S.LocalTime().Month, 2);
  EXPECT_EQ(S.LocalTime().Day, 29);

  TDateTimeParts Bad = P;
  Bad.Day = 32;
  EXPECT_THROW(S.SetLocalTime(Bad), EConvertError);
  // Unfreezes the clock, so local time tracks real time again.
  S.UseRealClock();
  EXPECT_FALSE(S.ClockFrozen());
  EXPECT_GE(S.LocalTime().Year, 2020);
}

TEST(SystemServices, VirtualSleepWaitsForTheClockToAdvance) {
  THeadlessSystemServices S;
  TDateTimeParts P;
  P.Year = 2024;
  P.Month = 6;
  P.Day = 1;
  S.SetLocalTime(P);
  S.SetVirtualSleep(true);
  std::atomic<bool> Woke{false};
  std::thread Sleeper([&] {
    S.Sleep(100);
    Woke = true;
  });
  // The sleep must have begun before the clock moves, or it would count from the later time.
  EXPECT_TRUE(WaitFor([&] { return S.VirtualSleepers() == 1; }));
  // Only 60 of the 100 ms have passed, so the sleeper must stay asleep.
  S.AdvanceTime(60);
  std::this_thread::sleep_for(20ms);  // time to wake wrongly
  EXPECT_FALSE(Woke.load());
  EXPECT_EQ(S.VirtualSleepers(), 1);
  // The remaining 40 ms reach the sleeper's deadline and wake it.
  S.AdvanceTime(40);
  Sleeper.join();
  EXPECT_TRUE(Woke.load());

  // Without virtual sleep it is a real sleep.
  S.SetVirtualSleep(false);
  const auto Start = std::chrono::steady_clock::now();
  S.Sleep(15);
  // A real sleep lasts at least the requested milliseconds of steady time.
  EXPECT_GE(std::chrono::steady_clock::now() - Start, 15ms);
}
