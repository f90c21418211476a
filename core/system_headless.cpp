/*
 * Provides services that leave the machine alone: the clipboard is a map of formats, the registry
 * nested maps keyed by upper-cased names (or an attached TRegistryStore), shell requests are
 * recorded and reported as successful, and random numbers can come from a queued list. The clock
 * can be frozen, set and advanced by hand, and Sleep can then wait on that frozen clock instead of
 * real time. One mutex, FLock, guards all state; FClockChanged wakes threads sleeping on the
 * frozen clock whenever the time, the freeze or the virtual-sleep switch changes. WakeGUIThread
 * only counts, so queued calls run only when ProcessQueuedCalls is called on the GUI thread.
 */
#include "core/system_headless.h"

#include <chrono>

#include "core/exceptions.h"

namespace orn {

namespace {

// Only ASCII letters change, so registry names match case-insensitively for ASCII alone; other
// bytes, UTF-8 included, must match exactly. "Software\\Fern" becomes "SOFTWARE\\FERN".
std::string UpperAscii(std::string S) {
  for (char& C : S)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  return S;
}

}  // namespace

// The constructing thread is the GUI thread until SetGUIThreadId names another.
THeadlessSystemServices::THeadlessSystemServices() : FGUIThread(std::this_thread::get_id()) {}

THeadlessSystemServices::~THeadlessSystemServices() = default;

std::thread::id THeadlessSystemServices::GUIThreadId() const {
  std::lock_guard<std::mutex> Guard(FLock);
  return FGUIThread;
}

void THeadlessSystemServices::SetGUIThreadId(std::thread::id Id) {
  std::lock_guard<std::mutex> Guard(FLock);
  FGUIThread = Id;
}

// Nothing is run here; the count lets a caller see that calls were queued and then run
// ProcessQueuedCalls on the GUI thread.
void THeadlessSystemServices::WakeGUIThread() {
  std::lock_guard<std::mutex> Guard(FLock);
  ++FWakeCount;
}

uint64_t THeadlessSystemServices::WakeCount() const {
  std::lock_guard<std::mutex> Guard(FLock);
  return FWakeCount;
}

// ---- Clipboard --------------------------------------------------------------------------

void THeadlessSystemServices::OpenClipboard() {
  std::lock_guard<std::mutex> Guard(FLock);
  // Opening never fails here, and opens nest by count: after two opens, two closes are needed
  // before the data calls raise "Clipboard is not open" again.
  ++FOpenCount;
}

void THeadlessSystemServices::CloseClipboard() {
  std::lock_guard<std::mutex> Guard(FLock);
  if (FOpenCount == 0) throw EClipboardException("Clipboard is not open");
  --FOpenCount;
}

bool THeadlessSystemServices::ClipboardIsOpen() const {
  std::lock_guard<std::mutex> Guard(FLock);
  return FOpenCount > 0;
}

void THeadlessSystemServices::EmptyClipboard() {
  std::lock_guard<std::mutex> Guard(FLock);
  if (FOpenCount == 0) throw EClipboardException("Clipboard is not open");
  FClipboard.clear();
}

void THeadlessSystemServices::SetClipboardData(TClipboardFormat Format, std::vector<uint8_t> Data) {
  std::lock_guard<std::mutex> Guard(FLock);
  if (FOpenCount == 0) throw EClipboardException("Clipboard is not open");
  FClipboard[Format] = std::move(Data);
}

std::optional<std::vector<uint8_t>> THeadlessSystemServices::GetClipboardData(
    TClipboardFormat Format) {
  std::lock_guard<std::mutex> Guard(FLock);
  if (FOpenCount == 0) throw EClipboardException("Clipboard is not open");
  auto It = FClipboard.find(Format);
  if (It == FClipboard.end()) return std::nullopt;
  return It->second;
}

// Does not check FOpenCount, matching the rule that the query works on a closed clipboard.
bool THeadlessSystemServices::HasClipboardFormat(TClipboardFormat Format) const {
  std::lock_guard<std::mutex> Guard(FLock);
  return FClipboard.count(Format) != 0;
}

// ---- Clock ------------------------------------------------------------------------------

TDateTimeParts THeadlessSystemServices::LocalTime() const {
  {
    std::lock_guard<std::mutex> Guard(FLock);
    // A frozen clock returns the time exactly as last set or advanced; otherwise the real clock is
    // read after the lock is released.
    if (FFrozen) return FFrozenTime;
  }
  return ClockLocalTime();
}

uint64_t THeadlessSystemServices::TickCount() const {
  {
    std::lock_guard<std::mutex> Guard(FLock);
    if (FFrozen) return FFrozenTicks;
  }
  return SteadyClockMilliseconds();
}

void THeadlessSystemServices::Sleep(uint32_t Milliseconds) {
  std::unique_lock<std::mutex> Guard(FLock);
  // The wait on the frozen clock needs both the freeze and virtual sleep; in every other case the
  // lock is released first so a real sleep blocks no other caller. Example: frozen ticks 1000,
  // Sleep(250) sets the deadline to 1250; two AdvanceTime(100) calls reach 1200 and it keeps
  // waiting, a third reaches 1300 and it returns.
  if (FVirtualSleep && FFrozen) {
    const uint64_t Deadline = FFrozenTicks + Milliseconds;
    // Waits for AdvanceTime; going back to real time or switching virtual sleep off ends
    // the wait too, so no thread stays blocked on a clock nobody moves.
    ++FVirtualSleepers;
    FClockChanged.wait(Guard,
                       [&] { return !FFrozen || !FVirtualSleep || FFrozenTicks >= Deadline; });
    --FVirtualSleepers;
    return;
  }
  Guard.unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

void THeadlessSystemServices::SetLocalTime(const TDateTimeParts& Parts) {
  // Validation comes before any change, so an invalid date leaves the clock as it was.
  if (!IsValidDateTime(Parts)) throw EConvertError("Invalid argument to date encode");
  const TDateTimeParts Normal = AddMilliseconds(Parts, 0);  // fills DayOfWeek
  {
    std::lock_guard<std::mutex> Guard(FLock);
    // The ticks are latched from the steady clock only on the first freeze; later SetLocalTime
    // calls change the date but leave the tick count where it is.
    if (!FFrozen) FFrozenTicks = SteadyClockMilliseconds();
    FFrozen = true;
    FFrozenTime = Normal;
  }
  FClockChanged.notify_all();
}

// On a running clock this first freezes at the real present, then moves on: real ticks 5000 and
// AdvanceTime(200) give frozen ticks 5200 and the local time 200 ms later.
void THeadlessSystemServices::AdvanceTime(uint64_t Milliseconds) {
  // Read outside the lock: the real clock is not guarded by it.
  const TDateTimeParts RealNow = ClockLocalTime();
  const uint64_t RealTicks = SteadyClockMilliseconds();
  {
    std::lock_guard<std::mutex> Guard(FLock);
    if (!FFrozen) {
      FFrozen = true;
      FFrozenTime = RealNow;
      FFrozenTicks = RealTicks;
    }
    FFrozenTime = AddMilliseconds(FFrozenTime, static_cast<int64_t>(Milliseconds));
    FFrozenTicks += Milliseconds;
  }
  FClockChanged.notify_all();
}

void THeadlessSystemServices::UseRealClock() {
  {
    std::lock_guard<std::mutex> Guard(FLock);
    // Sleepers on the frozen clock are released by the notify below; the frozen values stay stored
    // but are no longer returned.
    FFrozen = false;
  }
  FClockChanged.notify_all();
}

bool THeadlessSystemServices::ClockFrozen() const {
  std::lock_guard<std::mutex> Guard(FLock);
  return FFrozen;
}

int THeadlessSystemServices::VirtualSleepers() const {
  std::lock_guard<std::mutex> Guard(FLock);
  return FVirtualSleepers;
}

void THeadlessSystemServices::SetVirtualSleep(bool On) {
  {
    std::lock_guard<std::mutex> Guard(FLock);
    FVirtualSleep = On;
  }
  FClockChanged.notify_all();
}

// ---- Registry ------------------------------------------------------------------------------

bool THeadlessSystemServices::RegCreateKey(const std::string& Key) {
  std::lock_guard<std::mutex> Guard(FLock);
  // An unopenable registry fails before the attached store is consulted; set and delete also check
  // FRegistryWritable before it.
  if (!FRegistryOpenable) return false;
  // With a store attached, Key and Name go to it as given, not upper-cased, and the in-memory map
  // is neither read nor written.
  if (FRegistryStore) return FRegistryStore->CreateKey(Key);
  // Paths are stored flat: creating "A\\B" adds only that entry, so RegKeyExists("A") stays false.
  FRegistry[UpperAscii(Key)];
  return true;
}

std::optional<TRegValue> THeadlessSystemServices::RegQueryValue(const std::string& Key,
                                                                const std::string& Name) {
  std::lock_guard<std::mutex> Guard(FLock);
  if (!FRegistryOpenable) return std::nullopt;
  if (FRegistryStore) return FRegistryStore->QueryValue(Key, Name);
  const auto K = FRegistry.find(UpperAscii(Key));
  if (K == FRegistry.end()) return std::nullopt;
  const auto V = K->second.find(UpperAscii(Name));
  if (V == K->second.end()) return std::nullopt;
  return V->second;
}

bool THeadlessSystemServices::RegSetValue(const std::string& Key, const std::string& Name,
                                          const TRegValue& Value) {
  std::lock_guard<std::mutex> Guard(FLock);
  if (!FRegistryOpenable || !FRegistryWritable) return false;
  if (FRegistryStore) return FRegistryStore->SetValue(Key, Name, Value);
  // Setting a value creates its key if the key is missing.
  FRegistry[UpperAscii(Key)][UpperAscii(Name)] = Value;
  return true;
}

bool THeadlessSystemServices::RegDeleteValue(const std::string& Key, const std::string& Name) {
  std::lock_guard<std::mutex> Guard(FLock);
  if (!FRegistryOpenable || !FRegistryWritable) return false;
  if (FRegistryStore) return FRegistryStore->DeleteValue(Key, Name);
  const auto K = FRegistry.find(UpperAscii(Key));
  // A missing key or value still counts as removed and returns true.
  if (K != FRegistry.end()) K->second.erase(UpperAscii(Name));
  return true;
}

void THeadlessSystemServices::SetRegistryWritable(bool Writable) {
  std::lock_guard<std::mutex> Guard(FLock);
  FRegistryWritable = Writable;
}

void THeadlessSystemServices::SetRegistryOpenable(bool Openable) {
  std::lock_guard<std::mutex> Guard(FLock);
  FRegistryOpenable = Openable;
}

void THeadlessSystemServices::SetRegistryStore(TRegistryStore* Store) {
  std::lock_guard<std::mutex> Guard(FLock);
  FRegistryStore = Store;
}

// Looks only at the in-memory map, whatever store or openable setting is in effect.
bool THeadlessSystemServices::RegKeyExists(const std::string& Key) const {
  std::lock_guard<std::mutex> Guard(FLock);
  return FRegistry.count(UpperAscii(Key)) != 0;
}

// Both switches go back to true; an attached store stays attached.
void THeadlessSystemServices::ClearRegistry() {
  std::lock_guard<std::mutex> Guard(FLock);
  FRegistry.clear();
  FRegistryWritable = true;
  FRegistryOpenable = true;
}

// ---- Shell ---------------------------------------------------------------------------------

bool THeadlessSystemServices::OpenURL(const std::string& Url) {
  std::lock_guard<std::mutex> Guard(FLock);
  FOpenedURLs.push_back(Url);
  return true;
}

bool THeadlessSystemServices::StartProcess(const std::string& Executable,
                                           const std::vector<std::string>& Arguments) {
  std::lock_guard<std::mutex> Guard(FLock);
  FStartedProcesses.push_back({Executable, Arguments});
  return true;
}

std::string THeadlessSystemServices::ExecutablePath() const {
  std::lock_guard<std::mutex> Guard(FLock);
  return FExecutablePath;
}

// ExecutablePath returns an empty string until this is called.
void THeadlessSystemServices::SetExecutablePath(const std::string& Path) {
  std::lock_guard<std::mutex> Guard(FLock);
  FExecutablePath = Path;
}

std::vector<std::string> THeadlessSystemServices::OpenedURLs() const {
  std::lock_guard<std::mutex> Guard(FLock);
  return FOpenedURLs;
}

std::vector<THeadlessSystemServices::TStartedProcess> THeadlessSystemServices::StartedProcesses()
    const {
  std::lock_guard<std::mutex> Guard(FLock);
  return FStartedProcesses;
}

void THeadlessSystemServices::ClearShellRecords() {
  std::lock_guard<std::mutex> Guard(FLock);
  FOpenedURLs.clear();
  FStartedProcesses.clear();
}

// ---- Random numbers ------------------------------------------------------------------------

void THeadlessSystemServices::Randomize() {
  std::lock_guard<std::mutex> Guard(FLock);
  // Only counts; FRandom is not reseeded.
  ++FRandomizeCount;
}

int32_t THeadlessSystemServices::Random(int32_t Range) {
  std::lock_guard<std::mutex> Guard(FLock);
  if (Range <= 0) return 0;
  if (!FRandomValues.empty()) {
    const int32_t V = FRandomValues.front();
    FRandomValues.pop_front();
    // Queued values are brought into [0, Range), negatives included: V = -3 with Range 5 gives -3
    // % 5 = -3, then +5 = 2, then 2 % 5 = 2; V = 12 also gives 2.
    return ((V % Range) + Range) % Range;
  }
  // Once the queued values are used up, numbers come from FRandom uniformly.
  return std::uniform_int_distribution<int32_t>(0, Range - 1)(FRandom);
}

void THeadlessSystemServices::SetRandomValues(std::vector<int32_t> Values) {
  std::lock_guard<std::mutex> Guard(FLock);
  // Replaces any queued values not yet taken.
  FRandomValues.assign(Values.begin(), Values.end());
}

int THeadlessSystemServices::RandomizeCount() const {
  std::lock_guard<std::mutex> Guard(FLock);
  return FRandomizeCount;
}

}  // namespace orn
