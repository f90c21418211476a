#include "gfx/masked_draw.h"

#include "core/scope.h"
#include "gfx/guards.h"

namespace orn {

TColor PaletteRelativeColor(TColor Color) {
  return ColorToRGB(Color) | PaletteRelativeFlag;
}

namespace {

// The masked draw of an unstretched picture onto a 32-bit bitmap, with the result the general
// sequence below gives, in one pass over the destination: the source is converted as there;
// then each destination pixel within the bitmap and the clip keeps its own colour where the
// converted source shows the transparent colour, and takes the source's elsewhere (with the
// reserved byte cleared either way, as the raster operations there leave it).
void KeyedCopy(HDC Dest, int DestX, int DestY, int Width, int Height, HDC Src, int SrcX, int SrcY,
               HPALETTE Palette, TColor TransparentColor) {
  // A 32-bit source (not the destination itself) with no origin of its own, read wholly inside
  // its bitmap, needs no conversion: its words are read in place. Any other source is
  // converted by a copy first.
  const TDib* InPlace = nullptr;
  int InX = 0, InY = 0;
  if (Src != nullptr && Src->Bitmap != nullptr && Src->Bitmap != Dest->Bitmap &&
      Src->Bitmap->Dib.BitCount == 32 && Src->State.ViewportOrg == TPoint{} &&
      Src->State.WindowOrg == TPoint{} && GetMapMode(Dest) == MM_TEXT && SrcX >= 0 && SrcY >= 0 &&
      SrcX + Width <= Src->Bitmap->Dib.Width && SrcY + Height <= Src->Bitmap->Dib.Height) {
    InPlace = &Src->Bitmap->Dib;
    InX = SrcX;
    InY = SrcY;
  }
  TOwnedBitmap CopyBmp;
  if (InPlace == nullptr) {
    TMemoryDC CopyDC(Dest);
    CopyBmp.reset(CreateCompatibleBitmap(Dest, Width, Height));
    TBitmapSelection CopySel(CopyDC, CopyBmp.get());
    TPaletteSelection CopyPal(CopyDC, Palette, false);
    SetMapMode(Src, GetMapMode(Dest));
    SetMapMode(CopyDC, GetMapMode(Dest));
    BitBlt(CopyDC, 0, 0, Width, Height, Src, SrcX, SrcY, SRCCOPY);
    InPlace = &CopyBmp->Dib;
  }

  // Stored words are 0x00RRGGBB (blue in the low byte).
  const uint32_t Key = ((TransparentColor & 0xFF) << 16) | (TransparentColor & 0xFF00) |
                       ((TransparentColor >> 16) & 0xFF);
  const TDCState& S = Dest->State;
  const int X0 = DestX - S.WindowOrg.X + S.ViewportOrg.X;
  const int Y0 = DestY - S.WindowOrg.Y + S.ViewportOrg.Y;
  TDib& D = Dest->Bitmap->Dib;
  const TDib& C = *InPlace;
  TRect Area;
  if (!IntersectRect(Area, Bounds(X0, Y0, Width, Height), Rect(0, 0, D.Width, D.Height))) return;
  std::vector<TRect> Parts;
  if (S.Clip) {
    for (const TRect& R : S.Clip->Rects) {
      TRect Part;
      if (IntersectRect(Part, Area, R)) Parts.push_back(Part);
    }
  } else {
    Parts.push_back(Area);
  }
  for (const TRect& R : Parts) {
    // The bounds in locals and a store for every pixel: the row loop has no branch and no
    // reload, so the compiler makes it a vector loop.
    const size_t Count = static_cast<size_t>(R.Right - R.Left);
    for (int Y = R.Top; Y < R.Bottom; ++Y) {
      uint32_t* Out = reinterpret_cast<uint32_t*>(D.ScanLine(Y)) + R.Left;
      const uint32_t* In =
          reinterpret_cast<const uint32_t*>(C.ScanLine(Y - Y0 + InY)) + (R.Left - X0 + InX);
      for (size_t X = 0; X < Count; ++X) {
        const uint32_t V = In[X] & 0xFFFFFFu;
        const uint32_t Kept = Out[X] & 0xFFFFFFu;
        Out[X] = V == Key ? Kept : V;
      }
    }
  }
}

}  // namespace

void MaskedStretchBlt(HDC Dest, int DestX, int DestY, int DestWidth, int DestHeight, HDC Src,
                      int SrcX, int SrcY, int SrcWidth, int SrcHeight, HPALETTE Palette,
                      TColor TransparentColor) {
  if (BlockTransferFastPaths() && DestWidth == SrcWidth && DestHeight == SrcHeight &&
      DestWidth > 0 && DestHeight > 0 && Dest != nullptr && Dest->Bitmap != nullptr &&
      Dest->Bitmap->Dib.BitCount == 32) {
    KeyedCopy(Dest, DestX, DestY, DestWidth, DestHeight, Src, SrcX, SrcY, Palette,
              TransparentColor);
    return;
  }
  // Four work contexts: the mask (1 where the source is transparent), its inverse, the result
  // at the destination size, and a copy of the source.
  TMemoryDC MaskDC(Dest), InvDC(Dest), ResultDC(Dest), CopyDC(Dest);
  TOwnedBitmap MaskBmp(CreateBitmap(SrcWidth, SrcHeight, 1, 1));
  TOwnedBitmap InvBmp(CreateBitmap(SrcWidth, SrcHeight, 1, 1));
  TOwnedBitmap ResultBmp(CreateCompatibleBitmap(Dest, DestWidth, DestHeight));
  TOwnedBitmap CopyBmp(CreateCompatibleBitmap(Dest, SrcWidth, SrcHeight));
  TBitmapSelection MaskSel(MaskDC, MaskBmp.get()), InvSel(InvDC, InvBmp.get()),
      ResultSel(ResultDC, ResultBmp.get()), CopySel(CopyDC, CopyBmp.get());
  TPaletteSelection DestPal(Dest, Palette, true), CopyPal(CopyDC, Palette, false),
      MaskPal(MaskDC, Palette, false), ResultPal(ResultDC, Palette, true);

  SetMapMode(Src, GetMapMode(Dest));
  SetMapMode(CopyDC, GetMapMode(Dest));

  BitBlt(CopyDC, 0, 0, SrcWidth, SrcHeight, Src, SrcX, SrcY, SRCCOPY);
  TColor OldBk = SetBkColor(CopyDC, PaletteRelativeColor(TransparentColor));
  BitBlt(MaskDC, 0, 0, SrcWidth, SrcHeight, CopyDC, 0, 0, SRCCOPY);
  SetBkColor(CopyDC, OldBk);
  BitBlt(InvDC, 0, 0, SrcWidth, SrcHeight, MaskDC, 0, 0, NOTSRCCOPY);
  BitBlt(ResultDC, 0, 0, DestWidth, DestHeight, Dest, DestX, DestY, SRCCOPY);
  StretchBlt(ResultDC, 0, 0, DestWidth, DestHeight, MaskDC, 0, 0, SrcWidth, SrcHeight, SRCAND);
  BitBlt(CopyDC, 0, 0, SrcWidth, SrcHeight, InvDC, 0, 0, SRCAND);
  StretchBlt(ResultDC, 0, 0, DestWidth, DestHeight, CopyDC, 0, 0, SrcWidth, SrcHeight, SRCPAINT);
  BitBlt(Dest, DestX, DestY, DestWidth, DestHeight, ResultDC, 0, 0, SRCCOPY);
}

void DrawBitmapMasked(TCanvas& Dest, TBitmap& Bitmap, TColor TransparentColor, int DestX, int DestY,
                      int DestWidth, int DestHeight, int SrcX, int SrcY, int SrcWidth,
                      int SrcHeight) {
  if (DestWidth <= 0) DestWidth = Bitmap.Width();
  if (DestHeight <= 0) DestHeight = Bitmap.Height();
  if (SrcWidth <= 0 || SrcHeight <= 0) {
    SrcX = 0;
    SrcY = 0;
    SrcWidth = Bitmap.Width();
    SrcHeight = Bitmap.Height();
  }
  if (!Bitmap.Monochrome()) SetStretchBltMode(Dest.Handle(), COLORONCOLOR);

  TCanvas& Source = Bitmap.Canvas();
  TCanvasLock Lock(Source);
  // Drawing from the bitmap must not make it copy a shared image.
  TScopedValue<TNotifyEvent> Quiet(Source.OnChanging, nullptr);
  if (TransparentColor == clNone) {
    StretchBlt(Dest.Handle(), DestX, DestY, DestWidth, DestHeight, Source.Handle(), SrcX, SrcY,
               SrcWidth, SrcHeight, Dest.CopyMode());
    return;
  }
  if (TransparentColor == clDefault) TransparentColor = Source.Pixels(0, Bitmap.Height() - 1);
  // A black-and-white device bitmap has no colours of its own: white is its keyed colour. A
  // 1-bit device-independent bitmap (a two-colour GIF frame) shows the two colours of its
  // table, so the colour asked for is keyed out as in any other bitmap.
  const bool BlackAndWhite = Bitmap.Monochrome() && Bitmap.HandleType() == TBitmapHandleType::bmDDB;
  TColor Key = BlackAndWhite ? clWhite : (ColorToRGB(TransparentColor) & 0xFFFFFF);
  MaskedStretchBlt(Dest.Handle(), DestX, DestY, DestWidth, DestHeight, Source.Handle(), SrcX, SrcY,
                   SrcWidth, SrcHeight, Bitmap.Palette(), Key);
}

void DrawBitmapRectMasked(TCanvas& Dest, int X, int Y, int Width, int Height, const TRect& Source,
                          TBitmap& Bitmap, TColor TransparentColor) {
  DrawBitmapMasked(Dest, Bitmap, TransparentColor, X, Y, Width, Height, Source.Left, Source.Top,
                   Source.Width(), Source.Height());
}

}  // namespace orn
