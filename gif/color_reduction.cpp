/*
 * Reduces a 24-bit picture to 256 colours and returns it as an in-memory 8-bit BMP file.
 * ReduceBitmap reads a bitmap's pixels as bottom-up blue-green-red rows and passes them to
 * ReduceRGBRows. That function checks the sizes and allocates the zero-filled file. It then lets
 * one reducer fill the 256-entry palette and the index rows, and writes the file header, info
 * header and colour table around them. Every reducer reads through TSource and writes through
 * TTarget in the same stored row order, so the result keeps the source's bottom-up layout; the
 * uniform reducers share the tables Levels builds once.
 */
#include "gif/color_reduction.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/exceptions.h"
#include "gfx/bitmap.h"
#include "gfx/gdi.h"
#include "gfx/guards.h"

namespace orn {

TReductionMethod DefaultReduction = TReductionMethod::rmPopularity;

namespace {

constexpr const char* SInvalidBitmap = "Bitmap image is not valid";

struct TRGB {
  uint8_t R = 0, G = 0, B = 0;
};
using TPalette = std::array<TRGB, 256>;

// The 24-bit source picture: bottom-up rows of blue, green, red.
struct TSource {
  int Width;
  int Height;
  int64_t Stride;
  const uint8_t* Rows;
  // StoredRow counts rows as stored, so row 0 is the picture's bottom. Bytes run blue, green, red,
  // so P[0] is blue and P[2] red. The offset is computed in 64 bits because Stride is int64_t.
  const uint8_t* Pixel(int StoredRow, int X) const {
    return Rows + StoredRow * Stride + static_cast<int64_t>(X) * 3;
  }
};

// The result rows: one palette index per pixel, stored in the source's row order.
struct TTarget {
  int64_t Stride;
  uint8_t* Rows;
  uint8_t& At(int StoredRow, int X) { return Rows[StoredRow * Stride + X]; }
};

// ---- Uniform palettes ---------------------------------------------------------------------

struct TLevelTables {
  // Lookups of NearestLevel for 4, 6, 7 and 8 levels, filled once.
  std::array<std::array<uint8_t, 256>, 9> Nearest{};
  // For each level count, maps every byte value to the index of the nearest LevelValue. Example
  // with 8 levels: the first two levels are 0 and 36, so V = 18 is 18 from each and stays at index
  // 0, while V = 19 goes to 1. The outer array has 9 rows so Count indexes it directly; rows for
  // other counts stay zero.
  TLevelTables() {
    for (int Count : {4, 6, 7, 8})
      for (int V = 0; V < 256; ++V) {
        int Best = 0;
        int BestDist = std::numeric_limits<int>::max();
        for (int I = 0; I < Count; ++I) {
          const int D = std::abs(V - LevelValue(Count, I));
          if (D < BestDist) {  // strictly nearer: ties keep the lower level
            Best = I;
            BestDist = D;
          }
        }
        Nearest[Count][V] = static_cast<uint8_t>(Best);
      }
  }
};

const TLevelTables& Levels() {
  static const TLevelTables Tables;
  return Tables;
}
// Built when the module is loaded, so concurrent first use never races.
[[maybe_unused]] const TLevelTables& LevelsAtStartup = Levels();

void ReduceUniform666(const TSource& S, TTarget& T, TPalette& Pal) {
  for (int R = 0; R < 6; ++R)
    for (int G = 0; G < 6; ++G)
      for (int B = 0; B < 6; ++B)
        Pal[36 * R + 6 * G + B] = {LevelValue(6, R), LevelValue(6, G), LevelValue(6, B)};
  for (int I = 216; I < 256; ++I) Pal[I] = {128, 128, 128};
  const auto& N6 = Levels().Nearest[6];
  for (int Y = 0; Y < S.Height; ++Y)
    for (int X = 0; X < S.Width; ++X) {
      const uint8_t* P = S.Pixel(Y, X);
      T.At(Y, X) = static_cast<uint8_t>(36 * N6[P[2]] + 6 * N6[P[1]] + N6[P[0]]);
    }
}

// Seven red, eight green and four blue levels give 7 * 8 * 4 = 224 entries at index 32 * red + 4 *
// green + blue, the highest being 223; entries 224..255 are unused grey.
void ReduceUniform784(const TSource& S, TTarget& T, TPalette& Pal) {
  for (int R = 0; R < 7; ++R)
    for (int G = 0; G < 8; ++G)
      for (int B = 0; B < 4; ++B)
        Pal[32 * R + 4 * G + B] = {LevelValue(7, R), LevelValue(8, G), LevelValue(4, B)};
  for (int I = 224; I < 256; ++I) Pal[I] = {128, 128, 128};
  const auto& L = Levels().Nearest;
  for (int Y = 0; Y < S.Height; ++Y)
    for (int X = 0; X < S.Width; ++X) {
      const uint8_t* P = S.Pixel(Y, X);
      T.At(Y, X) = static_cast<uint8_t>(32 * L[7][P[2]] + 4 * L[8][P[1]] + L[4][P[0]]);
    }
}

void ReduceGreyScale(const TSource& S, TTarget& T, TPalette& Pal) {
  for (int I = 0; I < 256; ++I) {
    const auto V = static_cast<uint8_t>(I);
    Pal[I] = {V, V, V};
  }
  for (int Y = 0; Y < S.Height; ++Y)
    for (int X = 0; X < S.Width; ++X) {
      const uint8_t* P = S.Pixel(Y, X);
      T.At(Y, X) = static_cast<uint8_t>((77 * P[2] + 150 * P[1] + 29 * P[0]) >> 8);
    }
}

void ReduceChannelCycle(const TSource& S, TTarget& T, TPalette& Pal) {
  for (int I = 0; I < 64; ++I) {
    const auto V = static_cast<uint8_t>(4 * I);
    Pal[I] = {V, 0, 0};
    Pal[64 + I] = {0, V, 0};
    Pal[128 + I] = {0, 0, V};
  }
  for (int Y = 0; Y < S.Height; ++Y)
    for (int X = 0; X < S.Width; ++X) {
      const uint8_t* P = S.Pixel(Y, X);
      switch ((Y + X) % 3) {
        case 0:
          T.At(Y, X) = static_cast<uint8_t>(P[2] / 4);
          break;
        case 1:
          T.At(Y, X) = static_cast<uint8_t>(64 + P[1] / 4);
          break;
        default:
          T.At(Y, X) = static_cast<uint8_t>(128 + P[0] / 4);
          break;
      }
    }
}

// ---- Median cut ---------------------------------------------------------------------------

constexpr int ColorCells = 4096;
constexpr int WantedColors = 256;

// One 4-bit colour: cell number red * 256 + green * 16 + blue (nibbles).
struct TColorCell {
  uint32_t Count = 0;
  uint8_t Box = 0;
  int16_t Next = -1;  // next cell of the same box
};

// A box of 4-bit colour cells, chained through TColorCell::Next from First. Low and Span give its
// extent per channel in 8-bit units and start as the whole range; the split loop chooses boxes by
// Span.
struct TCutBox {
  uint8_t Low[3] = {0, 0, 0};
  uint8_t Span[3] = {255, 255, 255};
  int CellCount = 0;
  uint32_t PixelCount = 0;
  int16_t First = -1;
};

// Channel 0 is red, 1 green, 2 blue.
int CellNibble(int Cell, int Channel) {
  return (Cell >> (8 - 4 * Channel)) & 15;
}

// Orders cell numbers by one channel's nibble. The order of equal keys is part of the result:
// it decides which cells fall on which side of a split.
void SortCells(int16_t* A, int N, int Channel) {
  // Short runs use insertion sort. An element moves in front of earlier cells with an equal
  // nibble, so equal keys come out in reverse order.
  if (N < 8) {
    for (int I = 1; I < N; ++I) {
      const int16_t X = A[I];
      const int Key = CellNibble(X, Channel);
      int J = I;
      while (J > 0 && CellNibble(A[J - 1], Channel) >= Key) {
        A[J] = A[J - 1];
        --J;
      }
      A[J] = X;
    }
    return;
  }
  const int Pivot = CellNibble(A[N / 2], Channel);
  int I = -1, J = N;
  for (;;) {
    do ++I;
    while (I < N - 1 && CellNibble(A[I], Channel) < Pivot);
    do --J;
    while (J > 0 && CellNibble(A[J], Channel) > Pivot);
    if (J <= I) break;
    std::swap(A[I], A[J]);
  }
  SortCells(A, I, Channel);
  SortCells(A + I, N - I, Channel);
}

void ReduceMedianCut(const TSource& S, TTarget& T, TPalette& Pal) {
  std::vector<TColorCell> Cells(ColorCells);
  // Records each pixel's cell in scan order, so the final pass finds each pixel's box without
  // reading the source again; 4096 cells fit in 16 bits.
  std::vector<uint16_t> CellOf(static_cast<size_t>(S.Width) * S.Height);
  size_t K = 0;
  for (int Y = 0; Y < S.Height; ++Y)
    for (int X = 0; X < S.Width; ++X) {
      const uint8_t* P = S.Pixel(Y, X);
      const int Cell = (P[2] >> 4) * 256 + (P[1] >> 4) * 16 + (P[0] >> 4);
      ++Cells[Cell].Count;
      CellOf[K++] = static_cast<uint16_t>(Cell);
    }

  std::vector<TCutBox> Boxes(WantedColors);
  int BoxCount = 1;
  {
    // The first box chains every cell that has at least one pixel, in ascending cell number, and
    // counts all pixels.
    TCutBox& B = Boxes[0];
    int16_t Last = -1;
    for (int C = 0; C < ColorCells; ++C) {
      if (Cells[C].Count == 0) continue;
      if (Last < 0)
        B.First = static_cast<int16_t>(C);
      else
        Cells[Last].Next = static_cast<int16_t>(C);
      Last = static_cast<int16_t>(C);
      ++B.CellCount;
    }
    B.PixelCount = static_cast<uint32_t>(static_cast<uint64_t>(S.Width) * S.Height);
  }

  std::vector<int16_t> Sorted(ColorCells);
  while (BoxCount < WantedColors) {
    // Picks the widest span on any channel among boxes of two or more cells; ties keep the earlier
    // box and channel. Splitting stops at 256 boxes or when no box has two cells.
    int Chosen = -1, Channel = 0, BestSpan = -1;
    for (int B = 0; B < BoxCount; ++B) {
      if (Boxes[B].CellCount <= 1) continue;
      for (int Ch = 0; Ch < 3; ++Ch)
        if (Boxes[B].Span[Ch] > BestSpan) {
          BestSpan = Boxes[B].Span[Ch];
          Chosen = B;
          Channel = Ch;
        }
    }
    if (Chosen < 0) break;
    TCutBox& Head = Boxes[Chosen];

    int N = 0;
    for (int16_t C = Head.First; C >= 0; C = Cells[C].Next) Sorted[N++] = C;
    SortCells(Sorted.data(), N, Channel);
    // The chain is rebuilt in sorted order, so the head keeps the low part and the tail's cells
    // stay linked after the cut.
    for (int I = 0; I + 1 < N; ++I) Cells[Sorted[I]].Next = Sorted[I + 1];
    Cells[Sorted[N - 1]].Next = -1;
    Head.First = Sorted[0];

    // Keep is the longest sorted prefix whose pixels stay within half the box, but at least 1 and
    // at most N - 1, so both boxes get cells. Example: counts 10, 5, 30, 5 give Half 25; the sum
    // is 15 after two cells and 45 after three, so Keep is 2 and the boxes hold 15 and 35 pixels.
    const uint32_t Half = Head.PixelCount / 2;
    int Keep = 1;
    uint64_t Sum = Cells[Sorted[0]].Count;
    for (int I = 1; I < N - 1; ++I) {
      Sum += Cells[Sorted[I]].Count;
      if (Sum <= Half)
        Keep = I + 1;
      else
        break;
    }

    TCutBox& Tail = Boxes[BoxCount++];
    Tail.First = Sorted[Keep];
    Cells[Sorted[Keep - 1]].Next = -1;
    Head.CellCount = Keep;
    Tail.CellCount = N - Keep;
    Head.PixelCount = 0;
    Tail.PixelCount = 0;
    for (int I = 0; I < Keep; ++I) Head.PixelCount += Cells[Sorted[I]].Count;
    for (int I = Keep; I < N; ++I) Tail.PixelCount += Cells[Sorted[I]].Count;

    std::memcpy(Tail.Low, Head.Low, 3);
    std::memcpy(Tail.Span, Head.Span, 3);
    // The tail copies the head's extent, then on the split channel runs from the first tail cell's
    // nibble times 16 to the old upper end. The head's span is cut last because the tail's span
    // reads its old value. Example from Low 0 and Span 255, with nibbles 5 and 7 at the cut: the
    // tail gets Low 112 and Span 143, and the head gets Span 80.
    const int KL = 16 * CellNibble(Sorted[Keep - 1], Channel);
    const int KT = 16 * CellNibble(Sorted[Keep], Channel);
    Tail.Span[Channel] = static_cast<uint8_t>(Head.Low[Channel] + Head.Span[Channel] - KT);
    Tail.Low[Channel] = static_cast<uint8_t>(KT);
    Head.Span[Channel] = static_cast<uint8_t>(KL - Head.Low[Channel]);
  }

  for (int B = 0; B < BoxCount; ++B) {
    const TCutBox& Box = Boxes[B];
    if (Box.CellCount == 0) continue;
    uint32_t SR = 0, SG = 0, SB = 0;
    for (int16_t C = Box.First; C >= 0; C = Cells[C].Next) {
      SR += CellNibble(C, 0);
      SG += CellNibble(C, 1);
      SB += CellNibble(C, 2);
      Cells[C].Box = static_cast<uint8_t>(B);
    }
    const uint32_t N = static_cast<uint32_t>(Box.CellCount);
    // Each entry is the unweighted mean of the box's cell nibbles, scaled by 16 with 15 added
    // before dividing: red nibbles 3 and 4 give (112 + 15) / 2 = 63. Means of 16 or less on every
    // channel become pure black, and entries past BoxCount stay zero.
    TRGB E{static_cast<uint8_t>((16 * SR + 15) / N), static_cast<uint8_t>((16 * SG + 15) / N),
           static_cast<uint8_t>((16 * SB + 15) / N)};
    if (E.R <= 16 && E.G <= 16 && E.B <= 16) E = {0, 0, 0};
    Pal[B] = E;
  }

  K = 0;
  for (int Y = 0; Y < S.Height; ++Y)
    for (int X = 0; X < S.Width; ++X) T.At(Y, X) = Cells[CellOf[K++]].Box;
}

// ---- Popularity ---------------------------------------------------------------------------

constexpr int TallyEntries = 2049;
// Up to 2049 distinct colours fit the tally. The 5191 hash slots outnumber them, so linear probing
// in Find always meets an empty slot. Each slot holds an entry index or EmptySlot.
constexpr int TallySlots = 5191;
constexpr uint16_t EmptySlot = 0xFFFF;

struct TTallyEntry {
  uint8_t B = 0, G = 0, R = 0;
  uint32_t Count = 0;
  uint8_t Index = 0;
};

class TColorTally {
 public:
  uint8_t MaskR = 255, MaskG = 255, MaskB = 255;
  std::vector<TTallyEntry> Entries;
  std::vector<uint16_t> Slots;

  TColorTally() : Slots(TallySlots, EmptySlot) { Entries.reserve(TallyEntries); }

  void Clear() {
    Entries.clear();
    std::fill(Slots.begin(), Slots.end(), EmptySlot);
  }

  // The slot holding the masked colour, or the empty slot where it belongs.
  int Find(uint8_t R, uint8_t G, uint8_t B) const {
    // Hash of the masked channels; the product is at most 510^3, well inside int.
    int Slot = static_cast<int>(((R + G) * (G + B) * (B + R)) % TallySlots);
    for (;;) {
      const uint16_t E = Slots[Slot];
      if (E == EmptySlot) return Slot;
      const TTallyEntry& T = Entries[E];
      if (T.R == R && T.G == G && T.B == B) return Slot;
      if (++Slot == TallySlots) Slot = 0;
    }
  }

  // Counts every pixel; false when more colours exist than entries.
  bool Tally(const TSource& S) {
    for (int Y = 0; Y < S.Height; ++Y)
      for (int X = 0; X < S.Width; ++X) {
        const uint8_t* P = S.Pixel(Y, X);
        const uint8_t R = P[2] & MaskR, G = P[1] & MaskG, B = P[0] & MaskB;
        const int Slot = Find(R, G, B);
        if (Slots[Slot] != EmptySlot) {
          ++Entries[Slots[Slot]].Count;
          continue;
        }
        // A full tally stops here with partial counts; the caller clears it before counting again
        // with coarser masks.
        if (static_cast<int>(Entries.size()) == TallyEntries) return false;
        Slots[Slot] = static_cast<uint16_t>(Entries.size());
        Entries.push_back({B, G, R, 1, 0});
      }
    return true;
  }

  // Takes one bit of precision from one channel.
  void DropBit() {
    // Drops a low bit by shifting the chosen mask left. From all masks at 255 the order is blue
    // (254), red (254), green (254), then blue again (252), so the channels lose precision in
    // turn.
    if (MaskR < MaskG)
      MaskG = static_cast<uint8_t>(MaskG << 1);
    else if (MaskR > MaskB)
      MaskR = static_cast<uint8_t>(MaskR << 1);
    else
      MaskB = static_cast<uint8_t>(MaskB << 1);
  }
};

void ReducePopularity(const TSource& S, TTarget& T, TPalette& Pal) {
  TColorTally Tally;
  while (!Tally.Tally(S)) {
    Tally.DropBit();
    Tally.Clear();
  }
  auto& Entries = Tally.Entries;
  const int Count = static_cast<int>(Entries.size());
  int Filled = 0;
  // Takes the most frequent remaining entry up to 256 times, with ties going to the earlier entry.
  // Its count is set to 0 so it is not picked again, and the mapping loop below skips it, keeping
  // the index given here. Unfilled entries become grey.
  for (; Filled < WantedColors && Filled < Count; ++Filled) {
    int Best = 0;
    for (int E = 1; E < Count; ++E)
      if (Entries[E].Count > Entries[Best].Count) Best = E;
    Entries[Best].Index = static_cast<uint8_t>(Filled);
    Entries[Best].Count = 0;
    Pal[Filled] = {Entries[Best].R, Entries[Best].G, Entries[Best].B};
  }
  for (int I = Filled; I < 256; ++I) Pal[I] = {128, 128, 128};
  // Entries still counted exist only when there were more than 256 colours, so all 256 palette
  // entries are real colours here. Each remaining entry maps to the entry nearest in squared RGB
  // distance, the lower index on ties.
  for (TTallyEntry& E : Entries) {
    if (E.Count == 0) continue;
    int Best = 0;
    int BestDist = std::numeric_limits<int>::max();
    for (int I = 0; I < WantedColors; ++I) {
      const int DR = E.R - Pal[I].R, DG = E.G - Pal[I].G, DB = E.B - Pal[I].B;
      const int D = DR * DR + DG * DG + DB * DB;
      if (D < BestDist) {
        Best = I;
        BestDist = D;
      }
    }
    E.Index = static_cast<uint8_t>(Best);
  }
  for (int Y = 0; Y < S.Height; ++Y)
    for (int X = 0; X < S.Width; ++X) {
      const uint8_t* P = S.Pixel(Y, X);
      // The masks are the same as the tally's, so every pixel's masked colour has an entry.
      const int Slot = Tally.Find(P[2] & Tally.MaskR, P[1] & Tally.MaskG, P[0] & Tally.MaskB);
      T.At(Y, X) = Entries[Tally.Slots[Slot]].Index;
    }
}

void PutLE(uint8_t* P, uint32_t V, int Bytes) {
  for (int I = 0; I < Bytes; ++I) P[I] = static_cast<uint8_t>(V >> (8 * I));
}

}  // namespace

uint8_t LevelValue(int Count, int Index) {
  // The index's rounded share of 0..255 over Count levels; Count must be at least 2. Example: 7
  // levels, index 1 gives (510 + 6) / 12 = 43.
  return static_cast<uint8_t>((Index * 255 * 2 + (Count - 1)) / (2 * (Count - 1)));
}

int NearestLevel(int Count, uint8_t Value) {
  // Counts without a table give 0.
  if (Count != 4 && Count != 6 && Count != 7 && Count != 8) return 0;
  return Levels().Nearest[Count][Value];
}

std::unique_ptr<TMemoryStream> ReduceRGBRows(int Width, int Height,
                                             const std::vector<uint8_t>& Rows,
                                             TReductionMethod Method) {
  // Rows are padded to 4 bytes: width 5 needs 15 bytes per row and takes 16, while the 8-bit
  // target row takes 8.
  const int64_t SrcStride = (3 * static_cast<int64_t>(Width) + 3) & ~int64_t{3};
  if (Width <= 0 || Height <= 0 || static_cast<int64_t>(Rows.size()) < SrcStride * Height)
    throw EInvalidGraphic(SInvalidBitmap);
  const int64_t DstStride = (static_cast<int64_t>(Width) + 3) & ~int64_t{3};
  const int64_t ImageSize = DstStride * Height;
  // The file size field is 32 bits wide, so larger images are refused.
  if (ReducedPixelOffset + ImageSize > std::numeric_limits<uint32_t>::max())
    throw EInvalidGraphic(SInvalidBitmap);

  auto Result = std::make_unique<TMemoryStream>();
  Result->SetSize(ReducedPixelOffset + ImageSize);
  uint8_t* Out = Result->Memory();
  // Zero-filling leaves the row padding, each colour's fourth byte and the header fields not set
  // below at 0.
  std::memset(Out, 0, static_cast<size_t>(ReducedPixelOffset + ImageSize));

  const TSource Src{Width, Height, SrcStride, Rows.data()};
  TTarget Dst{DstStride, Out + ReducedPixelOffset};
  TPalette Pal{};
  switch (Method) {
    case TReductionMethod::rmPopularity:
      ReducePopularity(Src, Dst, Pal);
      break;
    case TReductionMethod::rmMedianCut:
      ReduceMedianCut(Src, Dst, Pal);
      break;
    case TReductionMethod::rmUniform784:
      ReduceUniform784(Src, Dst, Pal);
      break;
    case TReductionMethod::rmUniform666:
      ReduceUniform666(Src, Dst, Pal);
      break;
    case TReductionMethod::rmChannelCycle:
      ReduceChannelCycle(Src, Dst, Pal);
      break;
    case TReductionMethod::rmGreyScale:
      ReduceGreyScale(Src, Dst, Pal);
      break;
  }

  // A 14-byte file header comes first, then a 40-byte info header of one plane at 8 bits. The
  // positive height marks bottom-up rows, as the reducers wrote them. The 256 blue-green-red-zero
  // colours follow at byte 54.
  Out[0] = 'B';
  Out[1] = 'M';
  PutLE(Out + 2, static_cast<uint32_t>(ReducedPixelOffset + ImageSize), 4);
  PutLE(Out + 10, static_cast<uint32_t>(ReducedPixelOffset), 4);
  uint8_t* Info = Out + 14;
  PutLE(Info + 0, 40, 4);
  PutLE(Info + 4, static_cast<uint32_t>(Width), 4);
  PutLE(Info + 8, static_cast<uint32_t>(Height), 4);
  PutLE(Info + 12, 1, 2);
  PutLE(Info + 14, 8, 2);
  PutLE(Info + 20, static_cast<uint32_t>(ImageSize), 4);
  uint8_t* Colors = Out + 54;
  for (int I = 0; I < 256; ++I) {
    Colors[4 * I + 0] = Pal[I].B;
    Colors[4 * I + 1] = Pal[I].G;
    Colors[4 * I + 2] = Pal[I].R;
  }
  // Rewound so the caller reads the file from its start.
  Result->SetPosition(0);
  return Result;
}

std::unique_ptr<TMemoryStream> ReduceBitmap(TBitmap& Bitmap, TReductionMethod Method) {
  const HBITMAP Handle = Bitmap.Empty() ? nullptr : Bitmap.Handle();
  TDIBSection Info;
  if (Handle == nullptr || GetObject(Handle, Info) == 0) throw EInvalidGraphic(SInvalidBitmap);
  const int Width = Info.dsBm.bmWidth;
  // A negative height from the bitmap is taken as its magnitude.
  const int Height = Info.dsBm.bmHeight < 0 ? -Info.dsBm.bmHeight : Info.dsBm.bmHeight;
  if (Width <= 0 || Height <= 0) throw EInvalidGraphic(SInvalidBitmap);

  const int64_t Stride = (3 * static_cast<int64_t>(Width) + 3) & ~int64_t{3};
  std::vector<uint8_t> Rows(static_cast<size_t>(Stride * Height), 0);
  {
    // The context and its palette selection are undone when the pixels have been read.
    TMemoryDC Dc;
    if (Dc.Handle() == nullptr) throw EInvalidGraphic(SInvalidBitmap);
    TPaletteSelection Palette(Dc, Bitmap.GetPalette(), false);
    TBitmapInfoHeader Header;
    Header.biWidth = Width;
    Header.biHeight = Height;
    Header.biPlanes = 1;
    Header.biBitCount = 24;
    Header.biSizeImage = static_cast<uint32_t>(Stride * Height);
    // The rows are asked for at 24 bits with a positive height, the layout TSource expects; a zero
    // result is refused.
    if (GetDIBits(Dc, Handle, 0, Height, Rows.data(), Header, nullptr) == 0)
      throw EInvalidGraphic(SInvalidBitmap);
  }
  return ReduceRGBRows(Width, Height, Rows, Method);
}

}  // namespace orn
