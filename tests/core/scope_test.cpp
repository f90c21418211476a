/*
 * Checks the guards from core/scope.h. RunGuarded leaves its scope either by returning or by
 * throwing, and the log records which guard bodies ran and in what order. A TScopedValue is
 * checked to restore its variable when an exception leaves the scope.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/scope.h"

using namespace orn;

namespace {

// Runs Body inside a scope holding the guards; Log records what the guards did.
void RunGuarded(std::string& Log, bool Raise, bool Commit) {
  TScopeExit Always([&] { Log += "exit;"; });
  TRollback Undo([&] { Log += "undo;"; });
  // The throw leaves before Commit is reached, so the rollback has to run during unwinding.
  if (Raise) throw std::runtime_error("step failed");
  if (Commit) Undo.Commit();
}

}  // namespace

TEST(ScopeGuards, RollbackRunsUnlessCommittedAndScopeExitAlways) {
  struct TCase {
    bool Raise, Commit;
    const char* Expected;  // the rollback runs before the guard made first
  };
  // Committing leaves only the exit entry; both an uncommitted return and a throw also run the
  // rollback.
  for (const TCase& C : {TCase{false, true, "exit;"}, TCase{false, false, "undo;exit;"},
                         TCase{true, false, "undo;exit;"}}) {
    std::string Log;
    if (C.Raise)
      EXPECT_THROW(RunGuarded(Log, C.Raise, C.Commit), std::runtime_error);
    else
      RunGuarded(Log, C.Raise, C.Commit);
    EXPECT_EQ(Log, C.Expected) << "raise " << C.Raise << ", commit " << C.Commit;
  }
}

TEST(ScopeGuards, ScopedValueComesBackHoweverTheScopeEnds) {
  int Value = 1;
  try {
    TScopedValue<int> Changed(Value, 2);
    EXPECT_EQ(Value, 2);
    // Leaving by exception checks restoration on the unwinding path, not only at a normal scope
    // end.
    throw std::runtime_error("leave");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(Value, 1);
}
