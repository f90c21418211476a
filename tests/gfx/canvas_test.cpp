/*
 * Checks canvas locking and change events, together with the bitmap behaviour built on them:
 * sizing in each pixel format, pixel sharing after Assign, and transparency colour rules. It also
 * covers device and device-independent conversion, copy modes, monochrome drawing, optional source
 * locking during draws, clipboard round trips and OnChange notifications. Bitmaps are made in
 * memory, or from BMP bytes written by WriteBMP into a TMemoryStream, and are read back pixel by
 * pixel through the canvas. Thread checks use atomics and a short sleep, giving a thread that was
 * wrongly let through time to show it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/exceptions.h"
#include "gfx/bitmap.h"
#include "gfx/canvas.h"

namespace orn {
namespace {

TEST(CanvasLock, ReentrantOnOneThreadExclusiveAcrossThreads) {
  TBitmap B;
  TCanvas& C = B.Canvas();
  // Lock is reentrant per thread: two Locks and a TryLock give a count of 3, and each one needs
  // its own Unlock.
  C.Lock();
  C.Lock();
  EXPECT_TRUE(C.TryLock());
  EXPECT_EQ(C.LockCount(), 3);
  // Tries from a fresh thread and releases at once if it got the lock, so the result only reports
  // whether another thread could enter.
  auto OtherTry = [&] {
    bool Got = false;
    std::thread T([&] {
      Got = C.TryLock();
      if (Got) C.Unlock();
    });
    T.join();
    return Got;
  };
  C.Unlock();
  C.Unlock();
  EXPECT_FALSE(OtherTry());  // still held once
  C.Unlock();
  EXPECT_EQ(C.LockCount(), 0);
  EXPECT_TRUE(OtherTry());

  // A waiting thread gets the lock once the holder lets go.
  C.Lock();
  std::atomic<bool> Trying{false};
  std::atomic<bool> Entered{false};
  std::thread Waiter([&] {
    Trying = true;
    C.Lock();
    Entered = true;
    C.Unlock();
  });
  // Once the waiter runs, it gets time to take the lock wrongly.
  while (!Trying) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Entered is still false, which shows Lock blocked while this thread held the canvas.
  EXPECT_FALSE(Entered.load());
  C.Unlock();
  Waiter.join();
  EXPECT_TRUE(Entered.load());
}

TEST(CanvasEvents, ChangingAndChangeSurroundEveryDrawing) {
  TBitmap B;
  B.SetSize(2, 2);
  TCanvas& C = B.Canvas();
  std::string Log;
  auto OldChanging = C.OnChanging;
  C.OnChanging = [&](TObject*) { Log += "<"; };
  C.OnChange = [&](TObject*) { Log += ">"; };
  // The brush change raises no event: the four pairs in the log come from the four drawing calls
  // below.
  C.Brush().SetColor(clRed);
  C.FillRect(Rect(0, 0, 1, 1));
  C.SetPixels(1, 1, clBlue);
  TBitmap Other;
  Other.SetSize(1, 1);
  C.Draw(0, 0, &Other);
  C.StretchDraw(Rect(0, 0, 2, 2), &Other);
  EXPECT_EQ(C.Pixels(0, 0), clWhite);  // reading raises nothing
  EXPECT_EQ(Log, "<><><><>");
}

TEST(BitmapCanvas, FillPixelsAndSizing) {
  TBitmap B;
  B.Canvas().Brush().SetColor(clBtnFace);
  B.SetSize(2, 1);
  // Pixels come back as plain RGB, so the system colour used for the fill is compared after
  // ColorToRGB.
  EXPECT_EQ(B.Canvas().Pixels(1, 0), ColorToRGB(clBtnFace));
  B.Canvas().SetPixels(0, 0, clRed);
  B.Canvas().Brush().SetColor(clLime);
  B.SetWidth(3);  // old pixels stay, the new column takes the brush colour
  EXPECT_EQ(B.Canvas().Pixels(0, 0), clRed);
  EXPECT_EQ(B.Canvas().Pixels(1, 0), ColorToRGB(clBtnFace));
  EXPECT_EQ(B.Canvas().Pixels(2, 0), clLime);
  // A zero height makes the bitmap empty but keeps its width of 3.
  B.SetHeight(0);
  EXPECT_TRUE(B.Empty());
  EXPECT_EQ(B.Width(), 3);
  EXPECT_EQ(B.Height(), 0);
  // Sizing an empty bitmap side by side: the width is kept until the height arrives.
  TBitmap Fresh;
  Fresh.SetWidth(4);
  Fresh.SetHeight(2);
  EXPECT_EQ(Fresh.Width(), 4);
  EXPECT_EQ(Fresh.Height(), 2);
  EXPECT_FALSE(Fresh.Empty());
  // Reading outside the bitmap gives CLR_INVALID rather than throwing.
  EXPECT_EQ(B.Canvas().Pixels(5, 5), CLR_INVALID);
}

TEST(BitmapCanvas, ResizingKeepsEveryOldRowAndFillsTheNewAreaInEveryFormat) {
  // In every format, growing from 5x3 to 11x4 must keep the old pixels and fill the new area with
  // the brush colour. Shrinking to 2x2 must keep the top-left pixels.
  const TPixelFormat Formats[] = {TPixelFormat::pfDevice, TPixelFormat::pf1bit,
                                  TPixelFormat::pf4bit,   TPixelFormat::pf8bit,
                                  TPixelFormat::pf24bit,  TPixelFormat::pf32bit};
  for (TPixelFormat F : Formats) {
    SCOPED_TRACE(static_cast<int>(F));
    TBitmap B;
    B.SetPixelFormat(F);
    B.SetSize(5, 3);
    const TColor Colours[] = {clRed, clWhite, clBlue, clBlack, clLime, clYellow};
    for (int Y = 0; Y < 3; ++Y)
      for (int X = 0; X < 5; ++X) B.Canvas().SetPixels(X, Y, Colours[(X + 2 * Y) % 6]);
    // The reference is what each format returned after writing, not the colours passed in. That
    // way the check is about keeping rows across a resize, not about colour depth.
    TColor Before[3][5];
    for (int Y = 0; Y < 3; ++Y)
      for (int X = 0; X < 5; ++X) Before[Y][X] = B.Canvas().Pixels(X, Y);
    B.Canvas().Brush().SetColor(clWhite);
    B.SetSize(11, 4);
    for (int Y = 0; Y < 4; ++Y)
      for (int X = 0; X < 11; ++X)
        EXPECT_EQ(B.Canvas().Pixels(X, Y), X < 5 && Y < 3 ? Before[Y][X] : clWhite)
            << X << "," << Y;
    B.SetSize(2, 2);
    for (int Y = 0; Y < 2; ++Y)
      for (int X = 0; X < 2; ++X) EXPECT_EQ(B.Canvas().Pixels(X, Y), Before[Y][X]) << X << "," << Y;
  }
}

TEST(BitmapAssign, CopiesSharePixelsUntilOneIsDrawnOn) {
  TBitmap A;
  A.SetSize(2, 2);
  A.Canvas().SetPixels(0, 0, clRed);
  A.SetTransparentColor(clLime);
  TBitmap B;
  // Assign copies the transparency setting too: B reports tmFixed because A set a transparent
  // colour.
  B.Assign(&A);
  EXPECT_EQ(B.Canvas().Pixels(0, 0), clRed);
  EXPECT_EQ(B.TransparentMode(), TTransparentMode::tmFixed);
  // Drawing on B separates it from A's pixels, so A keeps red, and A's later drawing never reaches
  // B.
  B.Canvas().SetPixels(0, 0, clBlue);
  EXPECT_EQ(A.Canvas().Pixels(0, 0), clRed);
  EXPECT_EQ(B.Canvas().Pixels(0, 0), clBlue);
  A.Canvas().SetPixels(1, 1, clYellow);
  EXPECT_EQ(B.Canvas().Pixels(1, 1), clWhite);
  // Assigning nullptr empties B and leaves A untouched.
  B.Assign(nullptr);
  EXPECT_TRUE(B.Empty());
  EXPECT_EQ(A.Canvas().Pixels(1, 1), clYellow);
}

TEST(BitmapTransparency, AutoTakesBottomLeftFixedTakesTheColour) {
  TBitmap B;
  B.SetSize(2, 2);
  B.Canvas().SetPixels(0, 1, clNavy);
  EXPECT_EQ(B.TransparentMode(), TTransparentMode::tmAuto);
  // In auto mode the colour is the bottom-left pixel, (0,1) in a 2-high bitmap, with
  // PaletteRelativeFlag added.
  EXPECT_EQ(B.TransparentColor(), clNavy | PaletteRelativeFlag);
  B.SetTransparentColor(clWindow);
  EXPECT_EQ(B.TransparentMode(), TTransparentMode::tmFixed);
  // A fixed colour is stored resolved, so clWindow comes back as clWhite with the flag.
  EXPECT_EQ(B.TransparentColor(), clWhite | PaletteRelativeFlag);
  B.SetTransparentMode(TTransparentMode::tmAuto);
  EXPECT_EQ(B.TransparentColor(), clNavy | PaletteRelativeFlag);
  B.SetMonochrome(true);
  EXPECT_EQ(B.TransparentColor(), clWhite | PaletteRelativeFlag);
}

TEST(BitmapFormats, DeviceConversionMonochromeAndPixelFormats) {
  // A 3x1 8-bit DIB in which pixel x holds palette index x. The quads are stored blue first, so
  // entry 1 is red, as the peRed check confirms.
  TDib D(3, 1, 8);
  D.Colors[1] = TRGBQuad{0, 0, 255, 0};
  D.Colors[2] = TRGBQuad{255, 255, 255, 0};
  D.SetRaw(1, 0, 1);
  D.SetRaw(2, 0, 2);
  TMemoryStream S;
  WriteBMP(D, S);
  S.SetPosition(0);
  TBitmap B;
  B.LoadFromStream(S);
  EXPECT_EQ(B.PixelFormat(), TPixelFormat::pf8bit);
  HPALETTE Pal = B.Palette();
  ASSERT_NE(Pal, nullptr);
  EXPECT_EQ(Pal->Entries[1].peRed, 255);

  // Switching to a DDB changes the format to pfDevice but keeps the colours and the palette.
  B.SetHandleType(TBitmapHandleType::bmDDB);
  EXPECT_EQ(B.PixelFormat(), TPixelFormat::pfDevice);
  EXPECT_EQ(B.Canvas().Pixels(1, 0), clRed);
  ASSERT_NE(B.Palette(), nullptr);  // the colours stay known as a palette
  EXPECT_EQ(B.Palette()->Entries[1].peRed, 255);

  B.SetMonochrome(true);  // white becomes 1, everything else 0
  EXPECT_TRUE(B.Monochrome());
  EXPECT_EQ(B.Canvas().Pixels(0, 0), clBlack);
  EXPECT_EQ(B.Canvas().Pixels(1, 0), clBlack);
  EXPECT_EQ(B.Canvas().Pixels(2, 0), clWhite);

  // Converting to 24-bit clears the monochrome state and keeps the white pixel.
  B.SetPixelFormat(TPixelFormat::pf24bit);
  EXPECT_EQ(B.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_FALSE(B.Monochrome());
  EXPECT_EQ(B.Canvas().Pixels(2, 0), clWhite);
  // pf16bit is refused with EInvalidGraphicOperation.
  EXPECT_THROW(B.SetPixelFormat(TPixelFormat::pf16bit), EInvalidGraphicOperation);

  // A monochrome picture loaded from a file stays device-independent and 1-bit.
  TDib M(2, 1, 1);
  M.Colors = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  TMemoryStream MS;
  WriteBMP(M, MS);
  MS.SetPosition(0);
  TBitmap Mono;
  Mono.LoadFromStream(MS);
  EXPECT_EQ(Mono.PixelFormat(), TPixelFormat::pf1bit);
  EXPECT_TRUE(Mono.Monochrome());
  // A 1-bit file with black and white entries is treated as monochrome and gets no palette.
  EXPECT_EQ(Mono.Palette(), nullptr);
}

TEST(BitmapDraw, StretchDrawUsesCopyModeAndMonochromeShowsBlackAndWhite) {
  TBitmap Src;
  Src.SetSize(1, 1);
  Src.Canvas().SetPixels(0, 0, 0x0F0F0F);
  TBitmap Dst;
  Dst.Canvas().Brush().SetColor(0x3C3C3C);
  Dst.SetSize(2, 2);
  // SRCPAINT ORs source into destination: 0x0F0F0F | 0x3C3C3C = 0x3F3F3F.
  Dst.Canvas().SetCopyMode(SRCPAINT);
  Dst.Canvas().StretchDraw(Rect(0, 0, 2, 1), &Src);
  EXPECT_EQ(Dst.Canvas().Pixels(1, 0), 0x3F3F3Fu);
  // The stretch target covers only the top row, so the bottom row keeps the fill colour.
  EXPECT_EQ(Dst.Canvas().Pixels(1, 1), 0x3C3C3Cu);

  TBitmap Mono;
  Mono.SetSize(2, 1);
  Mono.Canvas().SetPixels(1, 0, clBlack);
  Mono.SetMonochrome(true);
  HDC Dc = Dst.Canvas().Handle();
  SetTextColor(Dc, clRed);  // ignored by the draw
  SetBkColor(Dc, clBlue);
  Dst.Canvas().SetCopyMode(SRCCOPY);
  Dst.Canvas().Draw(0, 1, &Mono);
  // The monochrome source draws as plain white and black regardless of the DC colours set above,
  // and the DC's text colour is left as it was.
  EXPECT_EQ(Dst.Canvas().Pixels(0, 1), clWhite);
  EXPECT_EQ(Dst.Canvas().Pixels(1, 1), clBlack);
  EXPECT_EQ(GetTextColor(Dc), clRed);
}

TEST(BitmapDraw, LockingSwitchHoldsTheSourceCanvasWhileDrawing) {
  TBitmap Src;
  Src.SetSize(1, 1);
  TBitmap Dst;
  Dst.SetSize(1, 1);
  // The switch is set through a free function, so it is turned off again at the end to keep it
  // from affecting later draws.
  SetBitmapDrawLocking(true);
  std::atomic<bool> Drawing{false};
  std::atomic<bool> Blocked{false};
  Src.Canvas().Lock();
  std::thread T([&] {
    Drawing = true;
    Dst.Canvas().Draw(0, 0, &Src);  // waits for the source's canvas lock
    Blocked = true;
  });
  // Once the drawing thread runs, it gets time to draw wrongly.
  while (!Drawing) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Still false, showing that Draw waited on the source canvas lock.
  EXPECT_FALSE(Blocked.load());
  Src.Canvas().Unlock();
  T.join();
  EXPECT_TRUE(Blocked.load());
  // The draw released the lock it took on the source.
  EXPECT_EQ(Src.Canvas().LockCount(), 0);
  SetBitmapDrawLocking(false);
}

TEST(BitmapClipboard, SavesBmpBytesAndLoadsThemBack) {
  TBitmap B;
  B.SetSize(2, 1);
  B.Canvas().SetPixels(1, 0, clTeal);
  TClipboardFormat Format = 0;
  std::vector<uint8_t> Data;
  HPALETTE Pal = nullptr;
  // Fills the three out parameters with the format, the bytes and the palette.
  B.SaveToClipboardFormat(Format, Data, Pal);
  EXPECT_EQ(Format, CF_BITMAP);
  EXPECT_EQ(Pal, nullptr);
  ASSERT_GE(Data.size(), 2u);
  // The bytes are BMP data, so they begin with 'B'.
  EXPECT_EQ(Data[0], 'B');
  TBitmap C;
  C.LoadFromClipboardFormat(Format, Data, nullptr);
  EXPECT_EQ(C.Canvas().Pixels(1, 0), clTeal);
  // A format number the bitmap does not handle is refused with EInvalidGraphic.
  EXPECT_THROW(C.LoadFromClipboardFormat(0xC123, Data, nullptr), EInvalidGraphic);
}

}  // namespace
}  // namespace orn

namespace orn {
namespace {

TEST(GraphicNotifications, SettingsRaiseOneChangeEachAndOnlyWhenTheyChange) {
  TBitmap B;
  int Changes = 0;
  B.OnChange = [&](TObject* Sender) {
    EXPECT_EQ(Sender, &B);
    ++Changes;
  };
  // Setting the same value twice raises only one change.
  B.SetTransparent(true);
  B.SetTransparent(true);
  EXPECT_EQ(Changes, 1);
  EXPECT_TRUE(B.Modified());
  // Clearing Modified raises no change, while setting it to true below does.
  B.SetModified(false);
  EXPECT_EQ(Changes, 1);
  EXPECT_FALSE(B.Modified());
  B.SetTransparentColor(clRed);
  B.SetTransparentColor(clRed);
  EXPECT_EQ(Changes, 2);
  B.SetSize(1, 1);
  EXPECT_EQ(Changes, 3);
  B.SetModified(true);
  EXPECT_EQ(Changes, 4);
  // Handing over a palette raises a change and sets PaletteModified.
  B.SetPalette(CreatePalette({{1, 2, 3, 0}}));  // the bitmap owns it from here
  EXPECT_EQ(Changes, 5);
  EXPECT_TRUE(B.PaletteModified());
}

}  // namespace
}  // namespace orn
