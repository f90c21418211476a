/*
 * Test helpers: one headless backend for the whole program, waits that either serve the GUI-thread
 * queue or only poll, and builders for solid bitmaps and multi-frame GIF images. WaitUntil drains
 * the backend's queue before each check, so calls queued by timer workers run on the calling
 * thread. ServeFor reuses WaitUntil with a condition that never holds. MakeImage builds each frame
 * from SolidBitmap, then sets the logical screen and the current frame.
 */
#include "anim_support.h"

#include <chrono>
#include <thread>

namespace orn::animtest {

THeadlessBackend& Backend() {
  // Never destroyed: detached timer workers may still finish a sleep on its services.
  static THeadlessBackend* Instance = new THeadlessBackend();
  return *Instance;
}

bool WaitUntil(const std::function<bool()>& Done, int TimeoutMs) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  for (;;) {
    Backend().Drain();
    if (Done()) return true;
    // Past the deadline Done is asked once more, so a condition met during the last wait still
    // counts as success.
    if (std::chrono::steady_clock::now() >= Deadline) return Done();
    // Blocks up to 2 ms for newly queued calls rather than spinning.
    Backend().Services().WaitForQueuedCalls(std::chrono::milliseconds(2));
  }
}

bool PollUntil(const std::function<bool()>& Done, int TimeoutMs) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (!Done()) {
    if (std::chrono::steady_clock::now() >= Deadline) return Done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void ServeFor(int Ms) {
  WaitUntil([] { return false; }, Ms);
}

std::unique_ptr<TBitmap> SolidBitmap(int Width, int Height, TColor Color) {
  auto B = std::make_unique<TBitmap>();
  B->SetPixelFormat(TPixelFormat::pf32bit);
  B->SetSize(Width, Height);
  B->Canvas().Brush().SetColor(Color);
  B->Canvas().FillRect(Rect(0, 0, Width, Height));
  return B;
}

std::unique_ptr<TGIFImage> MakeImage(int Width, int Height, const std::vector<TFrameSpec>& Frames,
                                     TColor BackColor) {
  auto Image = std::make_unique<TGIFImage>();
  for (const TFrameSpec& S : Frames) {
    auto B = SolidBitmap(S.Width, S.Height, S.Color);
    // Only pixel (0, 0) changes; giving CornerColor the frame's KeyColor makes that one pixel
    // keyed.
    if (S.CornerColor != clNone) B->Canvas().SetPixels(0, 0, S.CornerColor);
    const int I = Image->AppendFrame(B.get());
    TGIFFrame* F = Image->Frames(I);
    F->SetOrigin(TPoint{S.Left, S.Top});
    F->SetKeyColor(S.KeyColor);
    F->SetDisposeMode(static_cast<TGIFDisposal>(S.Disposal));
    F->SetDelayMs(static_cast<uint16_t>(S.DelayMs));
  }
  Image->SetLogicalSize(Width, Height);
  Image->SetBackColor(BackColor);
  // No frames gives index -1; otherwise frame 0 is current.
  Image->SetCurrentIndex(Frames.empty() ? -1 : 0);
  return Image;
}

}  // namespace orn::animtest
