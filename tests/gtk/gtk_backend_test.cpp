// The GTK backend on a real X server (run through tests/e2e/with_x.py): the GUI-thread queue
// on the main loop, timers, an idle loop, presented pixels on the screen, and the X clipboard
// read by another program.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/exceptions.h"
#include "core/system.h"
#include "ui/gtk/gtk_backend.h"

namespace orn::testing {
namespace {

class GtkBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string Error;
    Backend = OpenGtkBackend(Error);
    ASSERT_TRUE(Backend) << Error;
  }
  std::unique_ptr<TPlatform> Backend;
};

TEST_F(GtkBackendTest, WorkersHandCallsToTheLoopInOrderWhileTimersRun) {
  const std::thread::id GUI = std::this_thread::get_id();
  std::vector<int> Ran;
  std::atomic<bool> OffThread{false};
  int Ticks = 0;
  const TTimerHandle T = Backend->StartTimer(5, [&] { ++Ticks; });
  std::thread Worker([&] {
    for (int I = 0; I < 200; ++I)
      SystemServices().RunOnGUIThread([&, I] {
        if (std::this_thread::get_id() != GUI) OffThread = true;
        Ran.push_back(I);
      });
    // A posted call ends the loop once every hand-over has run.
    Backend->Post([&] { Backend->QuitLoop(); });
  });
  Backend->RunLoop();
  Worker.join();
  Backend->StopTimer(T);
  ASSERT_EQ(Ran.size(), 200u);
  for (int I = 0; I < 200; ++I) EXPECT_EQ(Ran[static_cast<size_t>(I)], I);
  EXPECT_FALSE(OffThread);
  // A quit asked before the loop runs ends the next loop at once.
  Backend->QuitLoop();
  Backend->RunLoop();
  // Stopped timers stay stopped.
  const int Seen = Ticks;
  const TTimerHandle Stop = Backend->StartTimer(30, [&] { Backend->QuitLoop(); });
  Backend->RunLoop();
  Backend->StopTimer(Stop);
  EXPECT_EQ(Ticks, Seen);
}

// Runs the loop for Ms milliseconds.
void RunFor(TPlatform& Backend, uint32_t Ms) {
  const TTimerHandle Stop = Backend.StartTimer(Ms, [&] { Backend.QuitLoop(); });
  Backend.RunLoop();
  Backend.StopTimer(Stop);
}

// How often this thread has given up or lost the processor so far.
long ContextSwitches() {
  std::ifstream Status("/proc/thread-self/status");
  std::string Line;
  long Sum = 0;
  while (std::getline(Status, Line))
    if (Line.find("ctxt_switches:") != std::string::npos)
      Sum += std::stol(Line.substr(Line.find(':') + 1));
  return Sum;
}

TEST_F(GtkBackendTest, AnIdleLoopSleepsUntilSomethingIsDue) {
  RunFor(*Backend, 50);  // whatever the display had queued is served first
  const long Before = ContextSwitches();
  RunFor(*Backend, 600);
  // Woken for the timer that ends the loop (and at most a few display notices), not polling.
  EXPECT_LE(ContextSwitches() - Before, 6);
}

class TQuietClient : public TWindowClient {
 public:
  void WindowMouse(const TMouseInput&) override {}
  void WindowMoved(int, int) override {}
  void WindowCloseRequest() override {}
  bool WindowQueryEndSession() override { return true; }
  void WindowExposed() override {}
};

// The colour the screen shows at a point, as 0x00RRGGBB.
uint32_t ScreenPixel(int X, int Y) {
  GdkPixbuf* P = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), X, Y, 1, 1);
  if (P == nullptr) return 0xFFFFFFFF;
  const guchar* B = gdk_pixbuf_get_pixels(P);
  const uint32_t V = (uint32_t{B[0]} << 16) | (uint32_t{B[1]} << 8) | B[2];
  g_object_unref(P);
  return V;
}

TEST_F(GtkBackendTest, PresentedPixelsReachTheScreenAndOnlyTheChangedPartIsSent) {
  TQuietClient Client;
  TWindowParams P;
  P.Bounds = Bounds(100, 120, 40, 30);
  P.Caption = "pixels";
  const HWND W = 0x30000;
  Backend->CreateWindow(W, &Client, P);
  std::vector<uint32_t> Pixels(40 * 30, 0x00336699);
  Backend->PresentPixels(W, 40, 30, Pixels.data(), Rect(0, 0, 40, 30));
  Backend->ShowWindow(W, true);
  RunFor(*Backend, 400);
  EXPECT_EQ(ScreenPixel(100, 120), 0x336699u);
  EXPECT_EQ(ScreenPixel(139, 149), 0x336699u);
  // Every pixel differs now, but only a 2 x 2 square is said to have changed: only it shows.
  std::fill(Pixels.begin(), Pixels.end(), 0x00FF0000);
  Backend->PresentPixels(W, 40, 30, Pixels.data(), Rect(4, 5, 6, 7));
  RunFor(*Backend, 100);
  EXPECT_EQ(ScreenPixel(104, 125), 0xFF0000u);
  EXPECT_EQ(ScreenPixel(105, 126), 0xFF0000u);
  EXPECT_EQ(ScreenPixel(106, 125), 0x336699u);
  EXPECT_EQ(ScreenPixel(110, 130), 0x336699u);
  // From another thread the pixels go through the loop.
  std::fill(Pixels.begin(), Pixels.end(), 0x0000FF00);
  std::thread([&] { Backend->PresentPixels(W, 40, 30, Pixels.data(), Rect(0, 0, 40, 30)); }).join();
  RunFor(*Backend, 100);
  EXPECT_EQ(ScreenPixel(110, 130), 0x00FF00u);
  Backend->DestroyWindow(W);
}

// Reads the clipboard target with xclip while the loop serves the request.
std::string ReadWithXclip(TPlatform& Backend, const std::string& Target) {
  std::string Out;
  std::thread Reader([&] {
    const std::string Command = "xclip -selection clipboard -o -t '" + Target + "'";
    if (FILE* P = popen(Command.c_str(), "r")) {
      char Buffer[4096];
      size_t N;
      while ((N = fread(Buffer, 1, sizeof Buffer, P)) > 0) Out.append(Buffer, N);
      pclose(P);
    }
    Backend.Post([&] { Backend.QuitLoop(); });
  });
  Backend.RunLoop();
  Reader.join();
  return Out;
}

TEST_F(GtkBackendTest, ClipboardOffersNamedFormatsAndTheBitmapToOtherPrograms) {
  TSystemServices& S = SystemServices();
  const TClipboardFormat Gif = S.RegisterClipboardFormat("GIF Image");
  EXPECT_EQ(S.RegisterClipboardFormat("gif image"), Gif);
  EXPECT_EQ(S.ClipboardFormatName(Gif), "GIF Image");
  const std::string GifBytes("\x0b\0\0\0GIF89a\0\x01\xff", 14);
  const std::string BmpBytes("BM\x10\0\0\0payload", 13);
  S.OpenClipboard();
  S.EmptyClipboard();
  S.SetClipboardData(Gif, std::vector<uint8_t>(GifBytes.begin(), GifBytes.end()));
  S.SetClipboardData(CF_BITMAP, std::vector<uint8_t>(BmpBytes.begin(), BmpBytes.end()));
  S.CloseClipboard();
  EXPECT_EQ(ReadWithXclip(*Backend, "GIF Image"), GifBytes);
  EXPECT_EQ(ReadWithXclip(*Backend, "image/bmp"), BmpBytes);
  EXPECT_TRUE(S.HasClipboardFormat(Gif));
  S.OpenClipboard();
  const auto Back = S.GetClipboardData(Gif);
  S.CloseClipboard();
  ASSERT_TRUE(Back.has_value());
  EXPECT_EQ(std::string(Back->begin(), Back->end()), GifBytes);
  EXPECT_THROW(S.CloseClipboard(), Exception);
}

}  // namespace
}  // namespace orn::testing
