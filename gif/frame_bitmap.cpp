// Turning a frame's encoded data into an indexed bitmap, and drawing frames and images.
#include <algorithm>
#include <bit>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/scope.h"
#include "gfx/masked_draw.h"
#include "gif/gif_image.h"
#include "gif/lzw_decoder.h"

namespace orn {

namespace {

// Bitmap depth for a frame's bits per pixel: 1 stays 1, 2..4 become 4, 5..8 become 8.
int DepthForPixelBits(int PixelBits) {
  if (PixelBits == 1) return 1;
  if (PixelBits >= 2 && PixelBits <= 4) return 4;
  if (PixelBits >= 5 && PixelBits <= 8) return 8;
  RaiseGIFFailure(SGIFColorCount);
}

// Outside data may declare frames of up to 65535 x 65535; refuse before allocating.
void CheckFrameSize(int W, int H) {
  if (static_cast<int64_t>(W) * H > MaxGIFFramePixels)
    throw EInvalidGraphicOperation("GIF frame too large: " + std::to_string(W) + " x " +
                                   std::to_string(H) + " pixels");
}

void PutWord(uint8_t* P, uint32_t V) {
  P[0] = static_cast<uint8_t>(V);
  P[1] = static_cast<uint8_t>(V >> 8);
}

void PutDWord(uint8_t* P, uint32_t V) {
  for (int I = 0; I < 4; ++I) P[I] = static_cast<uint8_t>(V >> (8 * I));
}

// Entries beyond a colour table show this grey.
constexpr uint8_t MissingLevel = 128;

// The first Needed colours PaletteToQuads gives, as 32-bit pixels (blue in the low byte, the
// high byte 0). A frame of Depth bits reads no more than 2^Depth of them.
void PaletteToColors(const TGIFPaletteRec& Table, int Needed, uint32_t (&Colors)[256]) {
  const int Count = std::clamp(Table.EntryCount, 0, Needed);
  for (int I = 0; I < Count; ++I)
    Colors[I] = Table.Entries[I].Blue | (Table.Entries[I].Green << 8) |
                (static_cast<uint32_t>(Table.Entries[I].Red) << 16);
  std::fill(Colors + Count, Colors + Needed, uint32_t{0x010101} * MissingLevel);
}

}  // namespace

void PaletteToQuads(const TGIFPaletteRec& Table, uint8_t (&Quads)[1024]) {
  std::memset(Quads, MissingLevel, sizeof Quads);
  const int Count = std::clamp(Table.EntryCount, 0, 256);
  for (int I = 0; I < Count; ++I) {
    Quads[4 * I] = Table.Entries[I].Blue;
    Quads[4 * I + 1] = Table.Entries[I].Green;
    Quads[4 * I + 2] = Table.Entries[I].Red;
    Quads[4 * I + 3] = 0;
  }
}

void TGIFFrame::BuildDIBStream(TMemoryStream& Stream) {
  const int PixelBits = FItem->FPixelBits;
  const int Depth = DepthForPixelBits(PixelBits);
  const int W = std::max(0, FItem->FExtent.Width);
  const int H = std::max(0, FItem->FExtent.Height);
  CheckFrameSize(W, H);

  const int64_t Stride = DIBStride(W, Depth);
  const int64_t ImageSize = Stride * H;
  const int64_t Colors = int64_t{1} << Depth;
  const int64_t BitsOffset = 54 + 4 * Colors;

  Stream.Clear();
  uint8_t Header[54] = {};
  Header[0] = 'B';
  Header[1] = 'M';
  PutDWord(Header + 2, static_cast<uint32_t>(BitsOffset + ImageSize));
  PutDWord(Header + 10, static_cast<uint32_t>(BitsOffset));
  PutDWord(Header + 14, 40);
  PutDWord(Header + 18, static_cast<uint32_t>(W));
  PutDWord(Header + 22, static_cast<uint32_t>(H));
  PutWord(Header + 26, 1);
  PutWord(Header + 28, static_cast<uint32_t>(Depth));
  PutDWord(Header + 34, static_cast<uint32_t>(ImageSize));
  Stream.WriteBuffer(Header, sizeof Header);
  uint8_t Quads[1024];
  PaletteToQuads(FItem->FFrameTable, Quads);
  Stream.WriteBuffer(Quads, 4 * Colors);

  // The rows are decoded straight into the zero-filled pixel area of the file.
  Stream.SetSize(BitsOffset + ImageSize);
  std::span<uint8_t> Rows(Stream.Memory() + BitsOffset, static_cast<size_t>(ImageSize));
  TDecodeProgress Sink;
  if (FOwnerImage && FOwnerImage->OnProgress) {
    TGIFImage* Image = FOwnerImage;
    Sink = [Image](TProgressStage Stage, int Percent, const std::string& Message) {
      Image->Progress(Image, Stage, static_cast<uint8_t>(Percent), false, TRect{0, 0, 0, 0},
                      Message);
    };
  }
  TMemoryStream Empty;
  TMemoryStream& Code = FItem->FCodeStream ? *FItem->FCodeStream : Empty;
  Code.SetPosition(0);
  // A failed decoding leaves the headers alone, without the pixel area.
  bool Decoded = false;
  TScopeExit Rewind([&] {
    if (!Decoded) Stream.SetSize(BitsOffset);
    Stream.SetPosition(0);
  });
  const TLZWResult Result = DecodeLZW(Code, TLZWFrame{W, H, Depth, PixelBits, FIsInterlaced},
                                      TLZWOptions{GIFLenientLoading, Sink ? &Sink : nullptr}, Rows);
  Decoded = true;
  FDataCorrupt = FDataCorrupt || Result.DataCorrupt;
}

TBitmap* TGIFFrame::DecodedBitmap() {
  if (FFrameBitmap && !FFrameBitmap->Empty()) {
    NoteBitmapUsed();
    return FFrameBitmap.get();
  }
  ReplaceBitmap();
  if (!FItem->FCodeStream) return FFrameBitmap.get();
  // A failure leaves no half-made bitmap behind: the next request decodes again.
  TRollback Forget([&] { ReplaceBitmap(); });
  const int Depth = DepthForPixelBits(FItem->FPixelBits);
  const bool Progress = FOwnerImage && FOwnerImage->OnProgress;
  if (FItem->FExtent.Width <= 0 || FItem->FExtent.Height <= 0 || Progress) {
    // Through the BMP file: the step-by-step decoder reports progress.
    TMemoryStream File;
    BuildDIBStream(File);
    FFrameBitmap->LoadFromStream(File);
    if (!FFrameBitmap->Monochrome()) FFrameBitmap->SetHandleType(TBitmapHandleType::bmDDB);
  } else {
    DecodeToDisplay(Depth);
  }
  Forget.Commit();
  NoteBitmapDecoded();
  return FFrameBitmap.get();
}

// The display's form decoded straight from the code data: the same bitmap as loading the BMP
// file (and, but for a 1-bit frame, which stays a device-independent bitmap, converting it).
// 4- and 8-bit frames become 32-bit pictures through the colour table.
void TGIFFrame::DecodeToDisplay(int Depth) {
  const int W = FItem->FExtent.Width, H = FItem->FExtent.Height;
  CheckFrameSize(W, H);
  uint32_t Colors[256];
  PaletteToColors(FItem->FFrameTable, 1 << Depth, Colors);
  const TMemoryStream& Stream = *FItem->FCodeStream;
  const std::span<const uint8_t> Code(Stream.Memory(), Stream.Bytes().size());
  if (Depth == 1) {
    TDib Dib(W, H, 1);
    for (int C = 0; C < 2; ++C)
      Dib.Colors[C] =
          TRGBQuad{static_cast<uint8_t>(Colors[C]), static_cast<uint8_t>(Colors[C] >> 8),
                   static_cast<uint8_t>(Colors[C] >> 16), 0};
    const TLZWResult Result = DecodeLZW(Code, TLZWFrame{W, H, 1, FItem->FPixelBits, FIsInterlaced},
                                        GIFLenientLoading, Dib.Bits);
    FDataCorrupt = FDataCorrupt || Result.DataCorrupt;
    FFrameBitmap->SetHandle(CreateDIBSection(std::move(Dib)));
    return;
  }
  // Each entry is red, green, blue and 0 in memory: the colour with red and blue swapped, stored
  // as one word (the bytes one at a time cost four stores each).
  static_assert(sizeof(TPaletteEntry) == 4);
  std::vector<TPaletteEntry> Entries(size_t{1} << Depth);
  for (size_t C = 0; C < Entries.size(); ++C) {
    const uint32_t V = Colors[C];
    const uint32_t Word = ((V >> 16) & 0xFF) | (V & 0xFF00) | ((V & 0xFF) << 16);
    Entries[C] = std::bit_cast<TPaletteEntry>(
        std::endian::native == std::endian::little ? Word : __builtin_bswap32(Word));
  }
  TOwnedBitmap Handle(CreateBitmap(W, H, 1, 32));
  const TLZWResult Result = DecodeLZWToColors(
      Code, TLZWFrame{W, H, Depth, FItem->FPixelBits, FIsInterlaced}, GIFLenientLoading, Colors,
      reinterpret_cast<uint32_t*>(Handle->Dib.Bits.data()));
  FDataCorrupt = FDataCorrupt || Result.DataCorrupt;
  FFrameBitmap->SetHandle(Handle.release());
  FFrameBitmap->SetPalette(CreatePalette(Entries));
}

void TGIFFrame::PaintTo(TCanvas& Canvas, const TRect& Rect, bool Transparent) {
  TBitmap* Bitmap = DecodedBitmap();
  if (FKeyColor != clNone && Transparent) {
    DrawBitmapRectMasked(Canvas, Rect.Left, Rect.Top, Rect.Width(), Rect.Height(),
                         TRect{0, 0, Bitmap->Width(), Bitmap->Height()}, *Bitmap, FKeyColor);
  } else {
    Canvas.StretchDraw(Rect, Bitmap);
  }
}

void TGIFImage::Draw(TCanvas& Canvas, const TRect& Rect) {
  if (FCurrentIndex >= 0) Frames(FCurrentIndex)->PaintTo(Canvas, Rect, GetTransparent());
}

TBitmap* TGIFImage::CurrentBitmap() {
  if (!FFrames.empty()) {
    const int I = (FCurrentIndex >= 0 && FCurrentIndex < FrameCount()) ? FCurrentIndex : 0;
    return Frames(I)->DecodedBitmap();
  }
  FCurrentIndex = 0;
  TBitmap Empty;
  Assign(&Empty);
  return Frames(0)->DecodedBitmap();
}

}  // namespace orn
