// The threaded timer with its real worker thread (thread mode) and on the headless virtual
// clock (message mode).
#include "anim/threaded_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "anim_support.h"
#include "core/classregistry.h"
#include "core/exceptions.h"
#include "core/form_description.h"
#include "core/system.h"
#include "ui/application.h"

namespace orn {
namespace {

using animtest::Backend;
using animtest::PollUntil;
using animtest::ServeFor;
using animtest::WaitUntil;

// Counts ticks and remembers on which threads they ran.
struct TTickLog {
  // Lock guards Threads only; Count is atomic so a test can read it without the lock while ticks
  // still arrive from another thread.
  std::mutex Lock;
  std::atomic<int> Count{0};
  std::set<std::thread::id> Threads;
  // The lambda captures this, so the log must outlive any timer using the handler; each call
  // records its thread and counts under the lock.
  TNotifyEvent Handler() {
    return [this](TObject*) {
      std::lock_guard<std::mutex> Guard(Lock);
      Threads.insert(std::this_thread::get_id());
      ++Count;
    };
  }
  // Returns a copy taken under the lock, so the caller can compare it while a worker may still be
  // inserting.
  std::set<std::thread::id> ThreadSet() {
    std::lock_guard<std::mutex> Guard(Lock);
    return Threads;
  }
};

class ThreadedTimerTest : public ::testing::Test {
 protected:
  // Calling Backend() first makes sure the shared headless backend exists before any timer is
  // built.
  void SetUp() override { Backend(); }
  // Undoes what single tests change: the exception hook they install, and the timer cap they lower
  // (-1 lifts it).
  void TearDown() override {
    Application()->OnException = nullptr;
    Backend().SetTimerLimit(-1);
  }
};

TEST_F(ThreadedTimerTest, FreshTimerWaitsForAHandlerThenTicksOnTheGUIThread) {
  TTickLog Log;
  TThreadedTimer Timer(nullptr);
  EXPECT_TRUE(Timer.Enabled());
  EXPECT_EQ(Timer.Interval(), 1000u);
  EXPECT_TRUE(Timer.SyncEvent());
  EXPECT_TRUE(Timer.Threaded());
  EXPECT_EQ(Timer.ThreadPriority(), tpNormal);
  Timer.SetInterval(10);
  // The interval is set but there is no handler yet, so the worker is not started; installing the
  // handler is what arms it.
  EXPECT_FALSE(Timer.Worker()->Started()) << "no handler yet: nothing armed";
  Timer.SetOnTimer(Log.Handler());
  EXPECT_TRUE(Timer.Worker()->Started());
  ASSERT_TRUE(WaitUntil([&] { return Log.Count >= 3; }));
  // SyncEvent defaults to true, so every tick must have run on this thread, giving a one-element
  // set.
  EXPECT_EQ(Log.ThreadSet(), std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST_F(ThreadedTimerTest, SynchronisedTicksWaitForTheGUIThread) {
  TTickLog Log;
  TThreadedTimer Timer(nullptr);
  Timer.SetInterval(5);
  Timer.SetOnTimer(Log.Handler());
  // Nobody serves the queue: the worker hands its first tick over and waits for it.
  ASSERT_TRUE(PollUntil([] { return Backend().Services().QueuedCallCount() > 0; }));
  // 30 ms covers six 5 ms intervals; a worker that kept queueing without waiting would leave more
  // than one call queued.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(Log.Count, 0);
  EXPECT_EQ(Backend().Services().QueuedCallCount(), 1u) << "one waiting tick, not a pile";
  // Unlike PollUntil, WaitUntil lets the queued tick run here, so the count finally rises.
  ASSERT_TRUE(WaitUntil([&] { return Log.Count >= 1; }));
}

// The animator sets the next frame's delay from inside its tick: the worker, waiting for the
// tick, must sleep that new interval before the next one, not the interval it began with.
TEST_F(ThreadedTimerTest, AnIntervalSetByASynchronisedTickTimesTheNextTick) {
  using Clock = std::chrono::steady_clock;
  // Only the handler writes Times, and it runs on this thread because ticks are synchronised, so
  // no lock is needed.
  std::vector<Clock::time_point> Times;
  TThreadedTimer Timer(nullptr);
  Timer.SetInterval(5);
  Timer.SetOnTimer([&](TObject*) {
    Times.push_back(Clock::now());
    // Only the first tick moves the interval from 5 to 400 ms.
    if (Times.size() == 1) Timer.SetInterval(400);
  });
  ASSERT_TRUE(WaitUntil([&] { return Times.size() >= 2; }));
  Timer.SetEnabled(false);
  // 350 rather than 400 ms leaves slack for timing; a worker still using 5 ms would give a gap of
  // about 5 ms.
  EXPECT_GE(Times[1] - Times[0], std::chrono::milliseconds(350));
}

TEST_F(ThreadedTimerTest, UnsynchronisedTicksRunOnTheWorker) {
  TTickLog Log;
  TThreadedTimer Timer(nullptr);
  // Switched off before the handler arms the timer, so even the first tick runs on the worker.
  Timer.SetSyncEvent(false);
  Timer.SetInterval(5);
  Timer.SetOnTimer(Log.Handler());
  // The GUI thread serves nothing here: the ticks must come on their own.
  ASSERT_TRUE(PollUntil([&] { return Log.Count >= 3; }));
  const auto Threads = Log.ThreadSet();
  ASSERT_EQ(Threads.size(), 1u);
  EXPECT_NE(*Threads.begin(), std::this_thread::get_id());
  // The one thread must be the worker's own.
  EXPECT_EQ(*Threads.begin(), Timer.Worker()->ThreadID());
}

TEST_F(ThreadedTimerTest, IntervalZeroDeliversNoTicksInEitherMode) {
  for (bool Threaded : {true, false}) {
    SCOPED_TRACE(Threaded ? "thread mode" : "message mode");
    TTickLog Log;
    TThreadedTimer Timer(nullptr);
    Timer.SetThreaded(Threaded);
    Timer.SetInterval(0);
    Timer.SetOnTimer(Log.Handler());
    EXPECT_TRUE(Timer.Enabled());
    // Interval zero keeps the worker suspended even though the timer is enabled and has a handler.
    EXPECT_TRUE(Timer.Worker()->Suspended());
    // ServeFor covers real time for thread mode and Advance covers the virtual clock for message
    // mode.
    ServeFor(60);
    Backend().Advance(5000);
    EXPECT_EQ(Log.Count, 0);
  }
}

TEST_F(ThreadedTimerTest, OnlyRealChangesRestartTheTimer) {
  TTickLog Log;
  TThreadedTimer Timer(nullptr);
  // Baseline taken after construction, so only the restarts caused below are counted.
  const int Fresh = Timer.RestartCount();
  // Each setter here passes the value the timer already has (see the defaults in the first test),
  // so none may restart.
  Timer.SetInterval(1000);
  Timer.SetEnabled(true);
  Timer.SetThreaded(true);
  Timer.SetThreadPriority(tpNormal);
  EXPECT_EQ(Timer.RestartCount(), Fresh) << "equal values restart nothing";
  Timer.SetSyncEvent(false);
  Timer.SetSyncEvent(true);
  EXPECT_EQ(Timer.RestartCount(), Fresh) << "SyncEvent is a plain field";

  Timer.SetInterval(10);
  Timer.SetOnTimer(Log.Handler());  // none -> some
  // The interval change from 1000 to 10 counts one restart and the handler going from none to some
  // counts a second.
  EXPECT_EQ(Timer.RestartCount(), Fresh + 2);
  ASSERT_TRUE(WaitUntil([&] { return Log.Count >= 1; }));

  TTickLog Second;
  Timer.SetOnTimer(Second.Handler());  // some -> other: no restart
  EXPECT_EQ(Timer.RestartCount(), Fresh + 2);
  ASSERT_TRUE(WaitUntil([&] { return Second.Count >= 2; }));

  // In thread mode a new priority restarts the worker, which then reports it.
  Timer.SetThreadPriority(tpLower);  // thread mode: restarts
  EXPECT_EQ(Timer.RestartCount(), Fresh + 3);
  EXPECT_EQ(Timer.Worker()->Priority(), tpLower);

  Timer.SetOnTimer(nullptr);  // some -> none: stops
  EXPECT_EQ(Timer.RestartCount(), Fresh + 4);
  // Clearing the handler restarts the timer into a parked worker.
  ASSERT_TRUE(WaitUntil([&] { return Timer.Worker()->Paused(); }));
  const int Stopped = Second.Count;
  ServeFor(50);
  EXPECT_EQ(Second.Count, Stopped);

  Timer.SetThreaded(false);
  // Read after the mode switch, which may itself restart.
  const int MessageMode = Timer.RestartCount();
  Timer.SetThreadPriority(tpHigher);  // message mode: stored only
  EXPECT_EQ(Timer.RestartCount(), MessageMode);
  EXPECT_EQ(Timer.ThreadPriority(), tpHigher);
}

TEST_F(ThreadedTimerTest, DisabledTimerParksItsWorker) {
  TTickLog Log;
  TThreadedTimer Timer(nullptr);
  Timer.SetInterval(5);
  Timer.SetOnTimer(Log.Handler());
  ASSERT_TRUE(WaitUntil([&] { return Log.Count >= 2; }));
  Timer.SetEnabled(false);
  // Parked in its pause point: blocked, not sleeping and waking.
  ASSERT_TRUE(WaitUntil([&] { return Timer.Worker()->Paused(); }));
  const int Count = Log.Count;
  ServeFor(50);
  EXPECT_EQ(Log.Count, Count);
  EXPECT_TRUE(Timer.Worker()->Paused());
  Timer.SetEnabled(true);
  ASSERT_TRUE(WaitUntil([&] { return Log.Count >= Count + 2; }));
}

TEST_F(ThreadedTimerTest, MessageModeTicksFromAWindowTimerOnTheVirtualClock) {
  TTickLog Log;
  TThreadedTimer Timer(nullptr);
  Timer.SetThreaded(false);
  // The window exists as soon as message mode is chosen, before any handler arms it.
  EXPECT_NE(Timer.TimerWindow(), 0u) << "the hidden window exists once message mode is armed";
  Timer.SetInterval(100);
  Timer.SetOnTimer(Log.Handler());
  EXPECT_TRUE(Timer.Worker()->Suspended());
  // At 100 ms, 350 ms of virtual clock covers ticks at 100, 200 and 300, so exactly three.
  Backend().Advance(350);
  EXPECT_EQ(Log.Count, 3);
  EXPECT_EQ(Log.ThreadSet(), std::set<std::thread::id>{std::this_thread::get_id()});

  Timer.SetEnabled(false);
  const HWND Window = Timer.TimerWindow();
  EXPECT_TRUE(IsWindow(Window)) << "disarming keeps the hidden window";
  Backend().Advance(500);
  EXPECT_EQ(Log.Count, 3);
  Timer.SetEnabled(true);
  // After re-enabling, one interval gives exactly one more tick, for a count of four.
  Backend().Advance(100);
  EXPECT_EQ(Log.Count, 4);

  // Back to thread mode: the window goes, the worker ticks.
  Timer.SetInterval(5);
  Timer.SetThreaded(true);
  EXPECT_EQ(Timer.TimerWindow(), 0u);
  EXPECT_FALSE(IsWindow(Window));
  // Count was 4, so waiting for 6 needs two ticks from the worker.
  ASSERT_TRUE(WaitUntil([&] { return Log.Count >= 6; }));
  // And out again while armed: the worker pauses, a window timer takes over.
  Timer.SetInterval(100);
  Timer.SetThreaded(false);
  EXPECT_TRUE(Timer.Worker()->Suspended());
  ASSERT_TRUE(WaitUntil([&] { return Timer.Worker()->Paused(); }));
  const int Before = Log.Count;
  Backend().Advance(200);
  // 200 ms at 100 ms per tick gives two ticks, all from the window timer.
  EXPECT_EQ(Log.Count, Before + 2);
}

TEST_F(ThreadedTimerTest, MessageModeWithoutAFreeWindowTimerRaises) {
  TTickLog Log;
  TThreadedTimer Timer(nullptr);
  Timer.SetThreaded(false);
  // Capping the limit at the number of timers in use leaves none free, so arming message mode
  // through the handler must throw.
  Backend().SetTimerLimit(static_cast<int>(Backend().TimerCount()));
  try {
    Timer.SetOnTimer(Log.Handler());
    // Reached only if SetOnTimer returned without throwing.
    FAIL() << "expected EOutOfResources";
  } catch (const EOutOfResources& E) {
    EXPECT_EQ(E.Message(), "Not enough timers available");
  }
}

// An exception in a tick is reported once per tick and the ticking goes on, in every mode
// and whatever its type (ours, a standard library one, or not an exception class at all); the
// silent abort is not reported at all. The worker lives on, so the timer can still be
// switched off and destroyed.
TEST_F(ThreadedTimerTest, TickExceptionsAreReportedOncePerTickAndTicksGoOn) {
  enum TKind { fkOurs, fkAbort, fkRuntime, fkOutOfRange, fkInt };
  struct TCase {
    const char* Name;
    bool Threaded;
    bool Sync;
    TKind Kind;
  };
  const TCase Cases[] = {{"synchronised", true, true, fkOurs},
                         {"on the worker", true, false, fkOurs},
                         {"message mode", false, true, fkOurs},
                         {"abort, synchronised", true, true, fkAbort},
                         {"runtime_error, synchronised", true, true, fkRuntime},
                         {"runtime_error on the worker", true, false, fkRuntime},
                         {"runtime_error, message mode", false, true, fkRuntime},
                         {"vector::at out of range on the worker", true, false, fkOutOfRange},
                         {"vector::at out of range, synchronised", true, true, fkOutOfRange},
                         {"an int on the worker", true, false, fkInt}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::atomic<int> Ticks{0};
    std::vector<std::string> Reports;
    std::vector<std::string> Senders;
    std::thread::id ReportThread;
    // Installed per case; records each report's message and sender class, and the thread of the
    // last report.
    Application()->OnException = [&](TObject* Sender, const Exception& E) {
      Reports.push_back(E.Message());
      Senders.push_back(Sender != nullptr ? Sender->ClassName() : "");
      ReportThread = std::this_thread::get_id();
    };
    {
      // The timer lives in this inner block so it is destroyed before the reports are checked.
      TThreadedTimer Timer(nullptr);
      Timer.SetThreaded(C.Threaded);
      Timer.SetSyncEvent(C.Sync);
      // Thread mode runs on real time at 5 ms; message mode uses 100 ms steps of the virtual
      // clock.
      Timer.SetInterval(C.Threaded ? 5 : 100);
      Timer.SetOnTimer([&](TObject*) {
        // N is the 1-based tick number, placed in messages so report order can be checked.
        const int N = ++Ticks;
        switch (C.Kind) {
          case fkOurs:
            throw EInvalidGraphicOperation("tick " + std::to_string(N));
          case fkAbort:
            throw EAbort();
          case fkRuntime:
            throw std::runtime_error("tick " + std::to_string(N));
          case fkOutOfRange:
            (void)std::vector<int>(2).at(static_cast<size_t>(N + 5));
            // Not reached: at() with index N + 5 on a size-2 vector throws std::out_of_range.
            break;
          case fkInt:
            // Throws a non-class value, which must be reported as "Unknown exception".
            throw N;
        }
      });
      // An abort produces no report, so the wait cannot count reports for it.
      const bool Abort = C.Kind == fkAbort;
      if (C.Threaded) {
        ASSERT_TRUE(WaitUntil([&] { return Ticks >= 3 && (Abort || Reports.size() >= 3); }));
        EXPECT_FALSE(Timer.Worker()->Finished()) << "the worker outlives a failing tick";
      } else {
        // 300 ms at 100 ms per tick gives three ticks.
        Backend().Advance(300);
      }
      Timer.SetEnabled(false);
      // Lets any tick already handed over run before Seen is sampled.
      ServeFor(20);
      const int Seen = Ticks;
      Timer.SetEnabled(true);  // the same worker takes up the ticking again
      ASSERT_TRUE(WaitUntil([&] {
        // In message mode only the virtual clock makes ticks, so each poll advances one interval.
        if (!C.Threaded) Backend().Advance(100);
        return Ticks > Seen;
      }));
      Timer.SetEnabled(false);
      ServeFor(20);
    }
    // At least three ticks before the pause and one after it.
    ASSERT_GE(Ticks, 4);
    if (C.Kind == fkAbort) {
      EXPECT_TRUE(Reports.empty());
      continue;
    }
    // Exactly one report per tick, over all ticks before and after the pause.
    ASSERT_EQ(static_cast<int>(Reports.size()), Ticks.load());
    for (size_t I = 0; I < Reports.size(); ++I) {
      if (C.Kind == fkOurs || C.Kind == fkRuntime)
        EXPECT_EQ(Reports[I], "tick " + std::to_string(I + 1));
      else if (C.Kind == fkInt)
        EXPECT_EQ(Reports[I], "Unknown exception");
      else
        EXPECT_FALSE(Reports[I].empty());
    }
    // Only the first sender is checked: the worker object in thread mode, the timer itself in
    // message mode.
    EXPECT_EQ(Senders[0], C.Threaded ? "TTimerThread" : "TThreadedTimer");
    EXPECT_EQ(ReportThread, std::this_thread::get_id()) << "reports run on the GUI thread";
    Application()->OnException = nullptr;
  }
}

TEST_F(ThreadedTimerTest, NoTickReachesATimerDestroyedWhileItsTickWaits) {
  std::atomic<int> Ticks{0};
  auto Timer = std::make_unique<TThreadedTimer>(nullptr);
  Timer->SetInterval(2);
  Timer->SetOnTimer([&](TObject*) { ++Ticks; });
  // Let the worker hand a tick over, but do not serve it.
  ASSERT_TRUE(PollUntil([] { return Backend().Services().QueuedCallCount() > 0; }));
  // Exactly one tick is waiting, since the worker waits for it before queueing another.
  ASSERT_EQ(Backend().Services().QueuedCallCount(), 1u);
  Timer.reset();
  // Serving after destruction runs the queued call, which must not reach the handler.
  ServeFor(30);
  EXPECT_EQ(Ticks, 0);
}

TEST_F(ThreadedTimerTest, DestroyingWaitsForATickRunningOnTheWorker) {
  std::atomic<bool> InTick{false};
  std::atomic<bool> TickDone{false};
  std::atomic<bool> HandedOver{false};
  auto Timer = std::make_unique<TThreadedTimer>(nullptr);
  // Raw lets the running tick reach the timer while Timer.reset() is destroying it.
  TThreadedTimer* Raw = Timer.get();
  Timer->SetSyncEvent(false);
  Timer->SetInterval(2);
  Timer->SetOnTimer([&](TObject*) {
    // Only the first tick does the slow work; later ticks return at once.
    if (InTick.exchange(true)) return;
    // Gives the test time to begin destroying the timer while this tick is still running.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // A tick that needs the GUI thread while the GUI thread is destroying the timer.
    Raw->SyncCall([&] { HandedOver = true; });
    TickDone = true;
  });
  // PollUntil serves nothing, so the tick's SyncCall can only be served during the reset below.
  ASSERT_TRUE(PollUntil([&] { return InTick.load(); }));
  Timer.reset();  // must neither deadlock nor return before the tick has finished
  EXPECT_TRUE(TickDone);
  EXPECT_TRUE(HandedOver);
}

TEST_F(ThreadedTimerTest, PublishedPropertiesLoadFromAFormDescription) {
  // Registration lets the loader create the object from the class name in the text.
  RegisterClass<TThreadedTimer>("TThreadedTimer");
  auto Loaded = CreateFromFormDescription(
      "object T: TThreadedTimer\n"
      "  Interval = 250\n"
      "  SyncEvent = False\n"
      "  Threaded = False\n"
      "  ThreadPriority = tpLower\n"
      "end\n");
  auto* Timer = dynamic_cast<TThreadedTimer*>(Loaded.get());
  ASSERT_NE(Timer, nullptr);
  EXPECT_EQ(Timer->Interval(), 250u);
  EXPECT_FALSE(Timer->SyncEvent());
  EXPECT_FALSE(Timer->Threaded());
  EXPECT_EQ(Timer->ThreadPriority(), tpLower);
  // Enabled is absent from the text and keeps its default.
  EXPECT_TRUE(Timer->Enabled());
  const std::string Written = WriteFormDescription(Timer);
  // Written text leaves out defaults such as Enabled but keeps changed values such as Interval.
  EXPECT_EQ(Written.find("Enabled"), std::string::npos) << "defaults are not written";
  EXPECT_NE(Written.find("Interval = 250"), std::string::npos);
}

}  // namespace
}  // namespace orn
