/*
 * Implements the GTK backend's system services: clipboard, clock, registry, shell launching and
 * random numbers. Clipboard writes are buffered in FWritten under FLock between nested open and
 * close calls. The last close after a change publishes those formats as GTK targets; GTK then
 * pulls the bytes through ClipboardGet and reports lost ownership through ClipboardClear. Reads
 * come from FWritten while this process owns or has changed the clipboard, and otherwise from the
 * system clipboard through blocking GTK waits. Registry calls forward to the XDG store, and random
 * numbers come from a lock-guarded Mersenne Twister that is reseeded at construction.
 */
#include "ui/gtk/gtk_services.h"

#include <chrono>
#include <thread>

#include <unistd.h>

#include "core/exceptions.h"
#include "ui/xdg/launch.h"

namespace orn {

namespace {

// The bitmap format travels as a BMP file, which is what image/bmp carries.
constexpr const char* BitmapTarget = "image/bmp";

GtkClipboard* TheClipboard() {
  return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

}  // namespace

TGtkSystemServices::TGtkSystemServices(std::function<void()> Wake)
    : FWake(std::move(Wake)),
      FGUIThread(std::this_thread::get_id()),
      FStore(TXdgRegistryStore::DefaultConfigHome()) {
  // Replaces the generator's fixed default seed, so separate runs draw different sequences.
  Randomize();
}

TGtkSystemServices::~TGtkSystemServices() {
  ReleaseClipboard();
}

void TGtkSystemServices::ReleaseClipboard() {
  bool Owner;
  {
    // The flag is copied and the lock released before calling GTK. gtk_clipboard_clear can run
    // ClipboardClear synchronously, which takes FLock, and std::mutex is not recursive.
    std::lock_guard<std::mutex> Guard(FLock);
    Owner = FOwner;
  }
  // What this process put on the clipboard stays there for other programs while the
  // clipboard manager (when there is one) takes it over; the callbacks must not outlive us.
  if (Owner) {
    // Storing makes GTK fetch every published target through ClipboardGet for the clipboard
    // manager, so FLock must not be held here.
    gtk_clipboard_store(TheClipboard());
    gtk_clipboard_clear(TheClipboard());
  }
  // Ownership is dropped here even if ClipboardClear did not run.
  std::lock_guard<std::mutex> Guard(FLock);
  FOwner = false;
}

// ---- Clipboard ----------------------------------------------------------------------------

std::string TGtkSystemServices::TargetOf(TClipboardFormat Format) const {
  // Other formats use their registered name, which is empty for a format the clipboard cannot
  // carry.
  if (Format == CF_BITMAP) return BitmapTarget;
  return ClipboardFormatName(Format);
}

void TGtkSystemServices::OpenClipboard() {
  std::lock_guard<std::mutex> Guard(FLock);
  ++FOpenCount;
}

void TGtkSystemServices::CloseClipboard() {
  std::vector<std::string> Targets;
  std::vector<TClipboardFormat> Formats;
  {
    std::lock_guard<std::mutex> Guard(FLock);
    if (FOpenCount == 0) throw EClipboardException("Clipboard is not open");
    // Only the outermost close publishes, and only after EmptyClipboard or SetClipboardData. For
    // example, open, open, set, close leaves the count at 1 and returns; the second close
    // publishes.
    if (--FOpenCount > 0 || !FChanged) return;
    FChanged = false;
    // The formats are copied so that TargetOf and the GTK calls run without FLock, because GTK may
    // call back into ClipboardGet or ClipboardClear.
    for (const auto& [Format, Data] : FWritten) Formats.push_back(Format);
  }
  // The last close publishes what was written as the X clipboard's targets.
  for (TClipboardFormat F : Formats) Targets.push_back(TargetOf(F));
  std::vector<GtkTargetEntry> Entries;
  for (size_t I = 0; I < Targets.size(); ++I)
    if (!Targets[I].empty()) Entries.push_back(GtkTargetEntry{Targets[I].data(), 0, Formats[I]});
  if (Entries.empty()) {
    gtk_clipboard_clear(TheClipboard());
    return;
  }
  // Taken is false when GTK refuses the ownership. FLock is not held here, because replacing this
  // process's earlier ownership can run ClipboardClear.
  const bool Taken = gtk_clipboard_set_with_data(
      TheClipboard(), Entries.data(), static_cast<guint>(Entries.size()),
      &TGtkSystemServices::ClipboardGet, &TGtkSystemServices::ClipboardClear, this);
  std::lock_guard<std::mutex> Guard(FLock);
  FOwner = Taken;
}

void TGtkSystemServices::ClipboardGet(GtkClipboard*, GtkSelectionData* Selection, guint Info,
                                      gpointer Self) {
  auto* S = static_cast<TGtkSystemServices*>(Self);
  std::lock_guard<std::mutex> Guard(S->FLock);
  // Info is the format number that CloseClipboard stored in the target entry.
  auto It = S->FWritten.find(static_cast<TClipboardFormat>(Info));
  // A missing format leaves the selection unset, so the requester receives no data.
  if (It == S->FWritten.end()) return;
  // A format of 8 marks the data as plain bytes.
  gtk_selection_data_set(Selection, gtk_selection_data_get_target(Selection), 8, It->second.data(),
                         static_cast<gint>(It->second.size()));
}

void TGtkSystemServices::ClipboardClear(GtkClipboard*, gpointer Self) {
  auto* S = static_cast<TGtkSystemServices*>(Self);
  std::lock_guard<std::mutex> Guard(S->FLock);
  // Later reads then go to the system clipboard instead of FWritten.
  S->FOwner = false;
}

void TGtkSystemServices::EmptyClipboard() {
  std::lock_guard<std::mutex> Guard(FLock);
  if (FOpenCount == 0) throw EClipboardException("Clipboard is not open");
  FWritten.clear();
  FChanged = true;
}

void TGtkSystemServices::SetClipboardData(TClipboardFormat Format, std::vector<uint8_t> Data) {
  std::lock_guard<std::mutex> Guard(FLock);
  if (FOpenCount == 0) throw EClipboardException("Clipboard is not open");
  FWritten[Format] = std::move(Data);
  FChanged = true;
}

std::optional<std::vector<uint8_t>> TGtkSystemServices::GetClipboardData(TClipboardFormat Format) {
  {
    std::lock_guard<std::mutex> Guard(FLock);
    if (FOpenCount == 0) throw EClipboardException("Clipboard is not open");
    // Writes that this process owns or has not yet published are answered locally, with no round
    // trip through the X clipboard.
    if (FOwner || FChanged) {
      auto It = FWritten.find(Format);
      if (It == FWritten.end()) return std::nullopt;
      return It->second;
    }
  }
  const std::string Target = TargetOf(Format);
  if (Target.empty()) return std::nullopt;
  GtkSelectionData* Data =
      gtk_clipboard_wait_for_contents(TheClipboard(), gdk_atom_intern(Target.c_str(), FALSE));
  if (Data == nullptr) return std::nullopt;
  const guchar* Bytes = gtk_selection_data_get_data(Data);
  const gint Length = gtk_selection_data_get_length(Data);
  std::optional<std::vector<uint8_t>> R;
  // A negative length means no data and yields nullopt, while a length of zero yields an empty
  // vector.
  if (Length >= 0) R = std::vector<uint8_t>(Bytes, Bytes + Length);
  gtk_selection_data_free(Data);
  return R;
}

bool TGtkSystemServices::HasClipboardFormat(TClipboardFormat Format) const {
  {
    std::lock_guard<std::mutex> Guard(FLock);
    if (FOwner || FChanged) return FWritten.count(Format) != 0;
  }
  const std::string Target = TargetOf(Format);
  // Outside the GUI thread the check answers false rather than waiting on GTK.
  if (Target.empty() || !IsGUIThread()) return false;
  return gtk_clipboard_wait_is_target_available(TheClipboard(),
                                                gdk_atom_intern(Target.c_str(), FALSE));
}

// ---- Clock --------------------------------------------------------------------------------

TDateTimeParts TGtkSystemServices::LocalTime() const {
  return ClockLocalTime();
}

uint64_t TGtkSystemServices::TickCount() const {
  return SteadyClockMilliseconds();
}

void TGtkSystemServices::Sleep(uint32_t Milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

// ---- Registry and shell -------------------------------------------------------------------

bool TGtkSystemServices::RegCreateKey(const std::string& Key) {
  return FStore.CreateKey(Key);
}

std::optional<TRegValue> TGtkSystemServices::RegQueryValue(const std::string& Key,
                                                           const std::string& Name) {
  return FStore.QueryValue(Key, Name);
}

bool TGtkSystemServices::RegSetValue(const std::string& Key, const std::string& Name,
                                     const TRegValue& Value) {
  return FStore.SetValue(Key, Name, Value);
}

bool TGtkSystemServices::RegDeleteValue(const std::string& Key, const std::string& Name) {
  return FStore.DeleteValue(Key, Name);
}

bool TGtkSystemServices::OpenURL(const std::string& Url) {
  return LaunchURI(Url);
}

bool TGtkSystemServices::StartProcess(const std::string& Executable,
                                      const std::vector<std::string>& Arguments) {
  return SpawnDetached(Executable, Arguments, false);
}

std::string TGtkSystemServices::ExecutablePath() const {
  return OwnExecutablePath();
}

// ---- Random numbers -----------------------------------------------------------------------

void TGtkSystemServices::Randomize() {
  std::lock_guard<std::mutex> Guard(FLock);
  // The clock count is XORed with the process id and truncated to 32 bits.
  FRandom.seed(static_cast<uint32_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count() ^ getpid()));
}

int32_t TGtkSystemServices::Random(int32_t Range) {
  // A Range of zero or below yields 0. Otherwise the result is uniform over 0 to Range-1; for
  // example, Range 6 gives a value from 0 to 5.
  if (Range <= 0) return 0;
  std::lock_guard<std::mutex> Guard(FLock);
  // The generator shares FLock with the clipboard state.
  return std::uniform_int_distribution<int32_t>(0, Range - 1)(FRandom);
}

}  // namespace orn
