/*
 * Keeps a bitmap's pixels in a reference-counted TBitmapImage (a handle and a palette) that Assign
 * lets several TBitmap objects share; any method that hands out or changes pixels first calls
 * Unshare, so each bitmap gets its own copy only when it writes. NewImage installs each new
 * picture: it replaces the held pixels in place when no other bitmap shares them, otherwise it
 * gives this bitmap a new holder. The canvas's memory DC selects whatever handle is current when
 * it is created, so DetachCanvas drops that DC before pixels are replaced. Format changes build a
 * fresh TGdiBitmap through Convert and pass it to NewImage. While there is no handle, the FEmpty
 * fields keep the size, depth and DIB kind for the next picture.
 */
#include "gfx/bitmap.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <utility>

#include "core/exceptions.h"
#include "core/scope.h"
#include "gfx/guards.h"
#include "gfx/masked_draw.h"

namespace orn {

namespace {

// Read by Draw on every call; when on, Draw holds a lock on this bitmap's own canvas for the whole
// copy.
std::atomic<bool> GBitmapDrawLocking{false};

// Gives the caller its own palette object with the same entries, so each image can delete its
// palette without touching another's; a null palette gives an empty owner.
TOwnedPalette CopyPalette(HPALETTE Palette) {
  return TOwnedPalette(Palette ? CreatePalette(Palette->Entries) : nullptr);
}

// A 1-bit device bitmap has no colour table and stores 1 for white, so its raw bit picks white or
// black directly; every other picture is read through PixelColor.
TColor ShownColor(const TGdiBitmap& B, int X, int Y) {
  if (B.Dib.BitCount == 1 && !B.IsDIB) return B.Dib.Raw(X, Y) ? clWhite : clBlack;
  return B.Dib.PixelColor(X, Y);
}

// Holds the colour table for a new indexed picture of that depth; for depths above 8 it stays
// empty.
std::vector<TRGBQuad> DefaultTable(int BitCount) {
  std::vector<TRGBQuad> T;
  if (BitCount == 1) {
    T = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  } else if (BitCount == 4) {
    // The 16 colours of the standard VGA palette.
    const uint8_t V[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                              {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                              {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                              {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    // TRGBQuad stores blue first, so the red, green, blue triples are written reversed.
    for (auto& C : V) T.push_back(TRGBQuad{C[2], C[1], C[0], 0});
  } else if (BitCount == 8) {
    // A 6 x 6 x 6 colour cube, then black.
    for (int R = 0; R < 6; ++R)
      for (int G = 0; G < 6; ++G)
        for (int B = 0; B < 6; ++B)
          T.push_back(TRGBQuad{static_cast<uint8_t>(B * 51), static_cast<uint8_t>(G * 51),
                               static_cast<uint8_t>(R * 51), 0});
    // The cube fills 216 entries (index 36 * R + 6 * G + B, each channel step 51); resizing to 256
    // adds zeroed entries, which are black.
    T.resize(256);
  }
  return T;
}

// Copies the four bytes of V through memcpy, so Out needs no alignment; on a little-endian machine
// this gives blue, green, red, zero.
void StoreWord(uint8_t* P, uint32_t V) {
  std::memcpy(P, &V, 4);
}

// The 32-bit form of Source's pixels a row at a time: indexed pixels through a table of the
// stored words of every index (unpacked a byte at a time), 24- and 32-bit pixels byte by byte.
void ConvertTo32(const TGdiBitmap& Source, TDib& D) {
  const TDib& S = Source.Dib;
  // Only the first 2^BitCount entries are filled; for 8 bits that covers every possible byte.
  uint32_t Table[256] = {};
  if (S.BitCount <= 8) {
    const size_t N = size_t{1} << S.BitCount;
    for (size_t I = 0; I < N; ++I) {
      TColor C = clBlack;
      // Table indices past the colour table, and every index of a source without one, stay black.
      if (S.BitCount == 1 && !Source.IsDIB)
        C = I ? clWhite : clBlack;
      else if (I < S.Colors.size())
        C = RGB(S.Colors[I].rgbRed, S.Colors[I].rgbGreen, S.Colors[I].rgbBlue);
      // Packs blue in the low byte, green next, red in bits 16 to 23, with a zero top byte.
      Table[I] =
          uint32_t{GetBValue(C)} | (uint32_t{GetGValue(C)} << 8) | (uint32_t{GetRValue(C)} << 16);
    }
  }
  const int W = S.Width;
  for (int Y = 0; Y < S.Height; ++Y) {
    const uint8_t* In = S.ScanLine(Y);
    uint8_t* Out = D.ScanLine(Y);
    switch (S.BitCount) {
      case 8:
        for (int X = 0; X < W; ++X) StoreWord(Out + X * 4, Table[In[X]]);
        break;
      case 4: {
        int X = 0;
        // Each byte holds two pixels, the left one in the high nibble: byte 0x3A gives index 3
        // then index 10.
        for (; X + 2 <= W; X += 2) {
          const uint8_t B = In[X >> 1];
          StoreWord(Out + X * 4, Table[B >> 4]);
          StoreWord(Out + X * 4 + 4, Table[B & 0x0F]);
        }
        // With an odd width, the last pixel is the high nibble of the final byte.
        if (X < W) StoreWord(Out + X * 4, Table[In[X >> 1] >> 4]);
        break;
      }
      case 1: {
        int X = 0;
        // Whole bytes are unpacked eight pixels at a time, most significant bit first; for width
        // 10, X runs 0 to 7 here and 8 and 9 go through the tail loop on bits 7 and 6 of byte 1.
        for (; X + 8 <= W; X += 8) {
          const uint8_t B = In[X >> 3];
          for (int K = 0; K < 8; ++K) StoreWord(Out + (X + K) * 4, Table[(B >> (7 - K)) & 1]);
        }
        for (; X < W; ++X) StoreWord(Out + X * 4, Table[(In[X >> 3] >> (7 - (X & 7))) & 1]);
        break;
      }
      // Handles 24- and 32-bit sources: the first three bytes of each pixel are copied, and a
      // 32-bit source's fourth byte is replaced by zero.
      default: {
        const int Bytes = S.BitCount / 8;
        for (int X = 0; X < W; ++X) {
          const uint8_t* P = In + X * Bytes;
          StoreWord(Out + X * 4, uint32_t{P[0]} | (uint32_t{P[1]} << 8) | (uint32_t{P[2]} << 16));
        }
        break;
      }
    }
  }
}

// The pixels of Source, as Source shows them, in a picture of BitCount bits per pixel; an
// indexed result keeps Source's colour table when it has one of that depth.
TDib Convert(const TGdiBitmap& Source, int BitCount) {
  const TDib& S = Source.Dib;
  TDib D(S.Width, S.Height, BitCount);
  if (BitCount == 32) {
    ConvertTo32(Source, D);
    return D;
  }
  if (BitCount <= 8) {
    // A source's own table is reused only when the source is a DIB of the same depth; anything
    // else gets the default table.
    D.Colors = (S.BitCount == BitCount && Source.IsDIB) ? S.Colors : DefaultTable(BitCount);
    // The table is brought to exactly 2^BitCount entries, so every index SetRaw can store has a
    // colour.
    D.Colors.resize(size_t{1} << BitCount);
  }
  for (int Y = 0; Y < S.Height; ++Y)
    for (int X = 0; X < S.Width; ++X) {
      TColor C = ShownColor(Source, X, Y);
      // Deeper targets store the colour value itself; indexed targets store the nearest entry of
      // D's table, one pixel at a time.
      D.SetRaw(X, Y, BitCount > 8 ? C : static_cast<uint32_t>(D.NearestIndex(C)));
    }
  return D;
}

}  // namespace

void SetBitmapDrawLocking(bool On) {
  GBitmapDrawLocking.store(On);
}
bool BitmapDrawLocking() {
  return GBitmapDrawLocking.load();
}

// ---- Shared pixels -----------------------------------------------------------------------------

TBitmapImage::~TBitmapImage() {
  FreeHandle();
}

void TBitmapImage::FreeHandle() {
  DeleteObject(FHandle);
  // Nulling each field after deleting it keeps a second FreeHandle from deleting the same object
  // twice.
  FHandle = nullptr;
  DeleteObject(FPalette);
  FPalette = nullptr;
}

// ---- The bitmap's canvas -----------------------------------------------------------------------

class TBitmapCanvas : public TCanvas {
 public:
  explicit TBitmapCanvas(TBitmap* Bitmap) : FBitmap(Bitmap) {}
  ~TBitmapCanvas() override { FreeContext(); }

  void FreeContext() {
    if (!FHandle) return;
    DeleteDC(FHandle);
    FHandle = nullptr;
  }

 protected:
  // The DC is made on first use and selects the handle current at that moment; after the pixels
  // change, FreeContext must drop it so the next Handle call selects the new ones.
  void CreateHandle() override {
    HDC Dc = CreateCompatibleDC(nullptr);
    if (HBITMAP B = FBitmap->FImage->FHandle) SelectObject(Dc, B);
    if (HPALETTE P = FBitmap->GetPalette()) {
      SelectPalette(Dc, P, true);
      RealizePalette(Dc);
    }
    FHandle = Dc;
  }

 private:
  TBitmap* FBitmap;
};

// ---- TBitmap
// -------------------------------------------------------------------------------------

TBitmap::TBitmap() {
  // Starts with one reference to a holder that has no pixels, so FImage is never null.
  FImage = new TBitmapImage;
  FImage->Reference();
}

TBitmap::~TBitmap() {
  // The canvas goes first, freeing its DC while the image it selected still exists.
  FCanvas.reset();
  FImage->Release();
}

void TBitmap::DetachCanvas() {
  if (FCanvas) static_cast<TBitmapCanvas*>(FCanvas.get())->FreeContext();
}

// Takes ownership of Handle and Palette; the remembered empty size is reset because the new
// handle, or its absence, now decides the size.
void TBitmap::NewImage(TOwnedBitmap Handle, TOwnedPalette Palette) {
  DetachCanvas();
  FEmptyWidth = 0;
  FEmptyHeight = 0;
  if (FImage->RefCount() == 1) {
    // Pixels no other bitmap shares are replaced in place: no new holder per picture.
    HBITMAP OldHandle = std::exchange(FImage->FHandle, Handle.release());
    HPALETTE OldPalette = std::exchange(FImage->FPalette, Palette.release());
    DeleteObject(OldHandle);
    DeleteObject(OldPalette);
    return;
  }
  // Other bitmaps keep the old holder and pixels; this one moves to a new holder.
  auto* Image = new TBitmapImage;
  Image->FHandle = Handle.release();
  Image->FPalette = Palette.release();
  ReplaceSharedImage(FImage, Image);
}

// With shared pixels, copies the picture and its palette; NewImage then takes the shared branch,
// because the count is still above one.
void TBitmap::Unshare() {
  if (FImage->RefCount() <= 1) return;
  TOwnedBitmap Copy;
  if (FImage->FHandle) Copy.reset(new TGdiBitmap(*FImage->FHandle));
  NewImage(std::move(Copy), CopyPalette(FImage->FPalette));
}

// Hooked to the canvas's OnChanging in Canvas, so the canvas gets pixels of its own before it
// changes them.
void TBitmap::CanvasChanging() {
  Unshare();
}

TCanvas& TBitmap::Canvas() {
  if (!FCanvas) {
    FCanvas = std::make_unique<TBitmapCanvas>(this);
    FCanvas->OnChanging = [this](TObject*) { CanvasChanging(); };
    FCanvas->OnChange = [this](TObject*) { Changed(this); };
  }
  return *FCanvas;
}

void TBitmap::Assign(TPersistent* Source) {
  // A null source empties the bitmap; a source of another graphic class goes to TGraphic::Assign.
  if (!Source) {
    NewImage(nullptr, nullptr);
    SetPaletteModified(false);
    Changed(this);
    return;
  }
  auto* Other = dynamic_cast<TBitmap*>(Source);
  if (!Other) {
    TGraphic::Assign(Source);
    return;
  }
  if (Other == this) return;
  DetachCanvas();
  // Pixels are shared, not copied; the copy is made later by whichever bitmap writes first.
  ReplaceSharedImage(FImage, Other->FImage);
  FEmptyWidth = Other->FEmptyWidth;
  FEmptyHeight = Other->FEmptyHeight;
  FEmptyBitCount = Other->FEmptyBitCount;
  FEmptyIsDIB = Other->FEmptyIsDIB;
  SetTransparentFlag(Other->GetTransparent());
  FTransparentColor = Other->FTransparentColor;
  FTransparentMode = Other->FTransparentMode;
  SetPaletteModified(GetPalette() != nullptr);
  Changed(this);
}

void TBitmap::Draw(TCanvas& Canvas, const TRect& Rect) {
  if (GetEmpty()) return;
  std::optional<TCanvasLock> Lock;
  if (BitmapDrawLocking()) Lock.emplace(this->Canvas());
  HDC Dest = Canvas.Handle();
  HDC Src = this->Canvas().Handle();
  if (!Dest || !Src) return;
  HPALETTE Pal = GetPalette();
  TPaletteSelection Selection(Dest, Pal, true);
  const TGdiBitmap& B = *FImage->FHandle;
  if (GetTransparent()) {
    // The transparent key of a monochrome bitmap is white; otherwise the palette-relative high
    // byte of TransparentColor is masked off.
    TColor Key = B.Dib.BitCount == 1 ? clWhite : (TransparentColor() & 0xFFFFFF);
    MaskedStretchBlt(Dest, Rect.Left, Rect.Top, Rect.Width(), Rect.Height(), Src, 0, 0, B.Dib.Width,
                     B.Dib.Height, Pal, Key);
    return;
  }
  // A monochrome bitmap always shows black and white.
  const bool Mono = B.Dib.BitCount == 1 && !B.IsDIB;
  // A monochrome device bitmap is drawn with text black and background white, so 0 shows black and
  // 1 white; RestoreColours puts the caller's colours back on every exit.
  const TColor OldText = Mono ? SetTextColor(Dest, clBlack) : 0;
  const TColor OldBk = Mono ? SetBkColor(Dest, clWhite) : 0;
  TScopeExit RestoreColours([&] {
    if (!Mono) return;
    SetTextColor(Dest, OldText);
    SetBkColor(Dest, OldBk);
  });
  StretchBlt(Dest, Rect.Left, Rect.Top, Rect.Width(), Rect.Height(), Src, 0, 0, B.Dib.Width,
             B.Dib.Height, Canvas.CopyMode());
}

bool TBitmap::GetEmpty() const {
  HBITMAP B = FImage->FHandle;
  return !B || B->Dib.Width == 0 || B->Dib.Height == 0;
}

// Without a handle, the size is whatever SetSize stored when it dropped the pixels for a zero
// dimension.
int TBitmap::GetWidth() {
  return FImage->FHandle ? FImage->FHandle->Dib.Width : FEmptyWidth;
}
int TBitmap::GetHeight() {
  return FImage->FHandle ? FImage->FHandle->Dib.Height : FEmptyHeight;
}
void TBitmap::SetWidth(int Value) {
  SetSize(Value, GetHeight());
}
void TBitmap::SetHeight(int Value) {
  SetSize(GetWidth(), Value);
}

void TBitmap::SetSize(int AWidth, int AHeight) {
  // Negative sizes count as zero.
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  if (AWidth == GetWidth() && AHeight == GetHeight()) return;
  HBITMAP Old = FImage->FHandle;
  int BitCount = Old ? Old->Dib.BitCount : FEmptyBitCount;
  bool IsDIB = Old ? Old->IsDIB : FEmptyIsDIB;
  // A zero dimension drops the pixels but keeps depth, DIB kind and a palette copy, so a later
  // nonzero size gives a picture of the same format.
  if (AWidth == 0 || AHeight == 0) {
    FEmptyBitCount = BitCount;
    FEmptyIsDIB = IsDIB;
    NewImage(nullptr, CopyPalette(FImage->FPalette));
    FEmptyWidth = AWidth;
    FEmptyHeight = AHeight;
    Changed(this);
    return;
  }
  TOwnedBitmap B(new TGdiBitmap);
  B->IsDIB = IsDIB;
  B->Dib = TDib(AWidth, AHeight, BitCount);
  if (Old && Old->Dib.BitCount <= 8) {
    B->Dib.Colors = Old->Dib.Colors;
  } else if (BitCount <= 8) {
    B->Dib.Colors = DefaultTable(BitCount);
  }
  // Device bitmaps hold no colour table, even when indexed.
  if (!IsDIB) B->Dib.Colors.clear();
  // New area shows the brush colour; the old pixels stay where they fit.
  TColor Fill = ColorToRGB(Canvas().Brush().Color()) & 0xFFFFFF;
  uint32_t FillValue = Fill;
  // A monochrome device bitmap fills white when R + G + B is at least 383, just over half of 765:
  // pure red (255) fills black.
  if (BitCount == 1 && !IsDIB)
    FillValue = (GetRValue(Fill) + GetGValue(Fill) + GetBValue(Fill) >= 383) ? 1 : 0;
  else if (BitCount <= 8)
    FillValue = static_cast<uint32_t>(B->Dib.NearestIndex(Fill));
  // One row is filled, the others copy it.
  for (int X = 0; X < AWidth; ++X) B->Dib.SetRaw(X, 0, FillValue);
  const size_t Stride = static_cast<size_t>(B->Dib.Stride());
  for (int Y = 1; Y < AHeight; ++Y) std::memcpy(B->Dib.ScanLine(Y), B->Dib.ScanLine(0), Stride);
  if (Old) {
    int W = std::min(AWidth, Old->Dib.Width), H = std::min(AHeight, Old->Dib.Height);
    // At 8 bits and above, W pixels are whole bytes and copied row by row; packed depths go pixel
    // by pixel, because rows start on different bit positions.
    if (BitCount >= 8) {
      const size_t Bytes = static_cast<size_t>(W) * static_cast<size_t>(BitCount / 8);
      for (int Y = 0; Y < H; ++Y) std::memcpy(B->Dib.ScanLine(Y), Old->Dib.ScanLine(Y), Bytes);
    } else {
      for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X) B->Dib.SetRaw(X, Y, Old->Dib.Raw(X, Y));
    }
  }
  NewImage(std::move(B), CopyPalette(FImage->FPalette));
  Changed(this);
}

HPALETTE TBitmap::GetPalette() {
  HBITMAP B = FImage->FHandle;
  // Only 4- and 8-bit DIBs get a palette made from their colour table; it is cached in the holder,
  // so every bitmap sharing it sees the same palette.
  if (!FImage->FPalette && B && B->IsDIB && (B->Dib.BitCount == 4 || B->Dib.BitCount == 8)) {
    std::vector<TPaletteEntry> Entries;
    for (const TRGBQuad& Q : B->Dib.Colors)
      Entries.push_back(TPaletteEntry{Q.rgbRed, Q.rgbGreen, Q.rgbBlue, 0});
    FImage->FPalette = CreatePalette(Entries);
  }
  return FImage->FPalette;
}

// Takes ownership of Value and deletes the old palette; Unshare first, so bitmaps that shared the
// holder keep their palette.
void TBitmap::SetPalette(HPALETTE Value) {
  if (Value == FImage->FPalette) return;
  Unshare();
  DetachCanvas();
  DeleteObject(FImage->FPalette);
  FImage->FPalette = Value;
  SetPaletteModified(true);
  Changed(this);
}

// The caller may write through the handle, so the pixels are unshared first.
HBITMAP TBitmap::Handle() {
  Unshare();
  return FImage->FHandle;
}

void TBitmap::SetHandle(HBITMAP Value) {
  if (Value == FImage->FHandle) return;
  NewImage(TOwnedBitmap(Value), nullptr);
  Changed(this);
}

// The caller owns the returned handle; the holder is left without pixels.
HBITMAP TBitmap::ReleaseHandle() {
  Unshare();
  DetachCanvas();
  HBITMAP B = FImage->FHandle;
  FImage->FHandle = nullptr;
  return B;
}

bool TBitmap::HandleAllocated() const {
  return FImage->FHandle != nullptr;
}

TBitmapHandleType TBitmap::HandleType() const {
  HBITMAP B = FImage->FHandle;
  bool IsDIB = B ? B->IsDIB : FEmptyIsDIB;
  return IsDIB ? TBitmapHandleType::bmDIB : TBitmapHandleType::bmDDB;
}

void TBitmap::SetHandleType(TBitmapHandleType Value) {
  if (Value == HandleType()) return;
  HBITMAP Old = FImage->FHandle;
  if (!Old) {
    FEmptyIsDIB = Value == TBitmapHandleType::bmDIB;
    // Without pixels, monochrome stays 1 bit, a DIB keeps its remembered depth, and a device
    // bitmap is set to 32 bits.
    FEmptyBitCount = FEmptyBitCount == 1 ? 1 : (FEmptyIsDIB ? FEmptyBitCount : 32);
    return;
  }
  // An indexed picture keeps its colours as a palette.
  TOwnedPalette Pal = CopyPalette(GetPalette());
  TOwnedBitmap B(new TGdiBitmap);
  bool Mono = Old->Dib.BitCount == 1;
  if (Value == TBitmapHandleType::bmDDB) {
    B->IsDIB = false;
    // Any depth but 1 bit becomes 32 bits in both directions, so an indexed DIB converted back
    // from a device bitmap comes back at 32 bits.
    B->Dib = Convert(*Old, Mono ? 1 : 32);
    if (Mono) {
      // Monochrome device bitmaps store 1 for white.
      for (int Y = 0; Y < B->Dib.Height; ++Y)
        for (int X = 0; X < B->Dib.Width; ++X)
          B->Dib.SetRaw(X, Y, ShownColor(*Old, X, Y) == clWhite ? 1 : 0);
    }
    B->Dib.Colors.clear();
  } else {
    B->IsDIB = true;
    B->Dib = Convert(*Old, Mono ? 1 : 32);
  }
  NewImage(std::move(B), std::move(Pal));
  Changed(this);
}

bool TBitmap::Monochrome() const {
  HBITMAP B = FImage->FHandle;
  return (B ? B->Dib.BitCount : FEmptyBitCount) == 1;
}

void TBitmap::SetMonochrome(bool Value) {
  if (Value == Monochrome()) return;
  HBITMAP Old = FImage->FHandle;
  if (!Old) {
    FEmptyBitCount = Value ? 1 : 32;
    FEmptyIsDIB = false;
    return;
  }
  TOwnedBitmap B(new TGdiBitmap);
  B->IsDIB = false;
  if (Value) {
    B->Dib = TDib(Old->Dib.Width, Old->Dib.Height, 1);
    B->Dib.Colors.clear();
    for (int Y = 0; Y < B->Dib.Height; ++Y)
      for (int X = 0; X < B->Dib.Width; ++X)
        B->Dib.SetRaw(X, Y, ShownColor(*Old, X, Y) == clWhite ? 1 : 0);
  } else {
    B->Dib = Convert(*Old, 32);
    B->Dib.Colors.clear();
  }
  NewImage(std::move(B), nullptr);
  Changed(this);
}

TPixelFormat TBitmap::PixelFormat() const {
  HBITMAP B = FImage->FHandle;
  bool IsDIB = B ? B->IsDIB : FEmptyIsDIB;
  int Bits = B ? B->Dib.BitCount : FEmptyBitCount;
  // Every device bitmap reports pfDevice, whatever its depth.
  if (!IsDIB) return TPixelFormat::pfDevice;
  switch (Bits) {
    case 1:
      return TPixelFormat::pf1bit;
    case 4:
      return TPixelFormat::pf4bit;
    case 8:
      return TPixelFormat::pf8bit;
    case 24:
      return TPixelFormat::pf24bit;
    case 32:
      return TPixelFormat::pf32bit;
    default:
      return TPixelFormat::pfCustom;
  }
}

void TBitmap::SetPixelFormat(TPixelFormat Value) {
  if (Value == PixelFormat()) return;
  int Bits = 0;
  switch (Value) {
    case TPixelFormat::pfDevice:
      SetHandleType(TBitmapHandleType::bmDDB);
      return;
    case TPixelFormat::pf1bit:
      Bits = 1;
      break;
    case TPixelFormat::pf4bit:
      Bits = 4;
      break;
    case TPixelFormat::pf8bit:
      Bits = 8;
      break;
    case TPixelFormat::pf24bit:
      Bits = 24;
      break;
    case TPixelFormat::pf32bit:
      Bits = 32;
      break;
    default:
      throw EInvalidGraphicOperation("Unsupported pixel format");
  }
  HBITMAP Old = FImage->FHandle;
  // Without pixels, only the requested depth and DIB kind are remembered for the next picture.
  if (!Old) {
    FEmptyBitCount = Bits;
    FEmptyIsDIB = true;
    return;
  }
  TOwnedBitmap B(new TGdiBitmap);
  B->IsDIB = true;
  B->Dib = Convert(*Old, Bits);
  NewImage(std::move(B), nullptr);
  Changed(this);
}

TColor TBitmap::TransparentColor() {
  TColor Result;
  // The default colour is white for monochrome, black for an empty picture, and otherwise the
  // pixel the canvas reads at column 0 of the last row.
  if (FTransparentColor == clDefault) {
    if (Monochrome())
      Result = clWhite;
    else
      Result = GetEmpty() ? clBlack : Canvas().Pixels(0, GetHeight() - 1);
  } else {
    Result = ColorToRGB(FTransparentColor);
  }
  // The result always carries PaletteRelativeFlag; callers wanting a plain RGB value mask with
  // 0xFFFFFF.
  return Result | PaletteRelativeFlag;
}

void TBitmap::SetTransparentColor(TColor Value) {
  if (Value == FTransparentColor) return;
  // Choosing clDefault switches to automatic mode; any other colour fixes it.
  FTransparentMode = Value == clDefault ? TTransparentMode::tmAuto : TTransparentMode::tmFixed;
  FTransparentColor = Value;
  Changed(this);
}

void TBitmap::SetTransparentMode(TTransparentMode Value) {
  if (Value == FTransparentMode) return;
  if (Value == TTransparentMode::tmAuto)
    SetTransparentColor(clDefault);
  else
    SetTransparentColor(TransparentColor() & 0xFFFFFF);
}

void TBitmap::Dormant() {
  DetachCanvas();
}

uint8_t* TBitmap::ScanLine(int Y) {
  // The caller writes through the returned pointer, so the pixels are unshared first; the pointer
  // stays valid until the pixels are next replaced.
  Unshare();
  HBITMAP B = FImage->FHandle;
  if (!B || Y < 0 || Y >= B->Dib.Height)
    throw EInvalidGraphicOperation("Scan line index out of range");
  return B->Dib.ScanLine(Y);
}

void TBitmap::LoadFromStream(TStream& Stream) {
  TDib Dib = ReadBMP(Stream);
  // A loaded picture always becomes a DIB section with no palette; GetPalette then makes one for
  // 4- and 8-bit pictures.
  NewImage(TOwnedBitmap(CreateDIBSection(std::move(Dib))), nullptr);
  SetPaletteModified(GetPalette() != nullptr);
  Changed(this);
}

void TBitmap::SaveToStream(TStream& Stream) {
  HBITMAP B = FImage->FHandle;
  if (!B) return;
  if (B->Dib.BitCount == 1 && !B->IsDIB) {
    // Monochrome device bitmaps are written as black-and-white pictures.
    TDib D = B->Dib;
    // Device monochrome holds no table, so the written file gets black for 0 and white for 1.
    D.Colors = DefaultTable(1);
    WriteBMP(D, Stream);
    return;
  }
  WriteBMP(B->Dib, Stream);
}

void TBitmap::LoadFromClipboardFormat(TClipboardFormat Format, const std::vector<uint8_t>& Data,
                                      HPALETTE Palette) {
  // Only CF_BITMAP data that is not empty is accepted.
  if (Format != CF_BITMAP || Data.empty()) throw EInvalidGraphic("Unsupported clipboard format");
  TMemoryStream Stream;
  Stream.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
  Stream.SetPosition(0);
  TDib Dib = ReadBMP(Stream);
  NewImage(TOwnedBitmap(CreateDIBSection(std::move(Dib))), CopyPalette(Palette));
  SetPaletteModified(GetPalette() != nullptr);
  Changed(this);
}

void TBitmap::SaveToClipboardFormat(TClipboardFormat& Format, std::vector<uint8_t>& Data,
                                    HPALETTE& Palette) {
  Format = CF_BITMAP;
  TMemoryStream Stream;
  SaveToStream(Stream);
  Data = Stream.Bytes();
  // The caller receives its own copy of the palette, or null when there is none.
  Palette = CopyPalette(GetPalette()).release();
}

void TBitmap::ReadData(TStream& Stream) {
  uint32_t Size = Stream.ReadDWord();
  // A size of zero is what WriteData writes for a bitmap without pixels.
  if (Size == 0) {
    Assign(nullptr);
    return;
  }
  // The size field is not trusted: the picture is read by its own headers.
  LoadFromStream(Stream);
}

void TBitmap::WriteData(TStream& Stream) {
  TMemoryStream Bmp;
  SaveToStream(Bmp);
  // Writes a 32-bit length, then the BMP bytes; a bitmap without pixels writes only a zero length,
  // which ReadData reads back as empty.
  Stream.WriteDWord(static_cast<uint32_t>(Bmp.Size()));
  if (Bmp.Size()) Stream.WriteBuffer(Bmp.Memory(), Bmp.Size());
}

}  // namespace orn
