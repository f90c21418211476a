/*
 * Turns rendered pictures (colour plus alpha) into output files: a cut-out mask, a shared
 * 256-entry palette, indexed frames, an animated GIF, mask bitmaps and a multi-size icon.
 * MaskFromCoverage derives the mask from alpha, and FillThinPixels then recolours faint kept
 * pixels from their neighbours. BuildPalette counts the masked colours of every picture and
 * reduces them, by median cut and k-means, into the entries not reserved for background (index 0)
 * or transparency (KeyIndex). IndexPicture maps a picture through that palette, and BuildGIF packs
 * the indexed states into frames, cropping partial frames to the rectangle that changed. The mask
 * and palette must therefore exist before indexing, and WriteFile stores any of the resulting byte
 * buffers.
 */
#include "tools/artgen_output.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <stdexcept>

#include "core/stream.h"
#include "gfx/gdi.h"
#include "gif/lzw_encoder.h"

namespace orn::artgen {

namespace {

// Palette index reserved for transparent pixels when Layout.Transparent is set; IsFreeEntry keeps
// painted pixels off it.
constexpr uint8_t KeyIndex = 255;
// The transparent colour: a colour no painted pixel is given (the palette keeps it unique).
constexpr TGIFTriple KeyTriple{255, 0, 255};

// Marks the 4-connected piece of Cells whose value is Value and that contains (X, Y); returns
// its size. Label holds 0 for unvisited cells.
int FloodLabel(const std::vector<uint8_t>& Cells, int W, int H, int X, int Y, uint8_t Value,
               int LabelValue, std::vector<int>& Label) {
  // Breadth-first fill. Each cell is labelled when it is queued, so it is queued and counted once.
  // The start cell is not checked: callers pass one that holds Value and is unlabelled.
  std::deque<std::pair<int, int>> Queue{{X, Y}};
  Label[static_cast<size_t>(Y) * W + X] = LabelValue;
  int Size = 0;
  while (!Queue.empty()) {
    auto [Cx, Cy] = Queue.front();
    Queue.pop_front();
    ++Size;
    const int Dx[4] = {1, -1, 0, 0};
    const int Dy[4] = {0, 0, 1, -1};
    for (int K = 0; K < 4; ++K) {
      const int Nx = Cx + Dx[K];
      const int Ny = Cy + Dy[K];
      if (Nx < 0 || Ny < 0 || Nx >= W || Ny >= H) continue;
      const size_t I = static_cast<size_t>(Ny) * W + Nx;
      if (Label[I] != 0 || Cells[I] != Value) continue;
      Label[I] = LabelValue;
      Queue.emplace_back(Nx, Ny);
    }
  }
  return Size;
}

// A distinct colour with its weight; BuildPalette uses the square root of its pixel count, so a
// colour seen 100 times weighs 10 against 1 for a colour seen once.
struct TWeighted {
  float C[3];
  float W;
};

// Squared RGB distance; the square root is skipped because results are only compared.
float Dist2(const float* A, const float* B) {
  const float D0 = A[0] - B[0];
  const float D1 = A[1] - B[1];
  const float D2 = A[2] - B[2];
  return D0 * D0 + D1 * D1 + D2 * D2;
}

// Median cut over weighted colours, then a few rounds of k-means; returns at most Count
// colours.
std::vector<std::array<float, 3>> ChooseColors(std::vector<TWeighted> Colors, int Count) {
  std::vector<std::array<float, 3>> Result;
  if (Colors.empty()) return Result;
  // With no more distinct colours than slots, each colour is returned unchanged and nothing is
  // averaged.
  if (static_cast<int>(Colors.size()) <= Count) {
    for (const TWeighted& C : Colors) Result.push_back({C.C[0], C.C[1], C.C[2]});
    return Result;
  }
  // A half-open range [Begin, End) of Colors, which is re-sorted in place one box at a time; Error
  // is the summed weighted variance and Axis the channel with the largest.
  struct TBox {
    size_t Begin, End;
    double Error;
    int Axis;
  };
  auto Measure = [&Colors](size_t Begin, size_t End) {
    double Sum[3] = {}, Sum2[3] = {}, W = 0;
    for (size_t I = Begin; I < End; ++I) {
      for (int A = 0; A < 3; ++A) {
        Sum[A] += Colors[I].W * Colors[I].C[A];
        Sum2[A] += Colors[I].W * Colors[I].C[A] * Colors[I].C[A];
      }
      W += Colors[I].W;
    }
    TBox B{Begin, End, 0, 0};
    double Best = -1;
    for (int A = 0; A < 3; ++A) {
      // Sum of squares minus squared sum over weight gives the weighted variance times W. Two
      // colours at 0 and 10 on one axis, weight 1 each: 100 - 10*10/2 = 50.
      const double Var = W > 0 ? Sum2[A] - Sum[A] * Sum[A] / W : 0;
      B.Error += Var;
      if (Var > Best) {
        Best = Var;
        B.Axis = A;
      }
    }
    // A box of one colour gets -1, so it never wins the pick below and is never split.
    if (End - Begin < 2) B.Error = -1;
    return B;
  };
  std::vector<TBox> Boxes{Measure(0, Colors.size())};
  // Splits the box with the largest error until Count boxes exist, or until every box left has
  // zero error or a single colour.
  while (static_cast<int>(Boxes.size()) < Count) {
    size_t Pick = 0;
    for (size_t I = 1; I < Boxes.size(); ++I)
      if (Boxes[I].Error > Boxes[Pick].Error) Pick = I;
    TBox B = Boxes[Pick];
    if (B.Error <= 0) break;
    const int Axis = B.Axis;
    // The full tie-break makes the order, and so the split, the same on every run.
    std::sort(Colors.begin() + static_cast<std::ptrdiff_t>(B.Begin),
              Colors.begin() + static_cast<std::ptrdiff_t>(B.End),
              [Axis](const TWeighted& L, const TWeighted& R) {
                if (L.C[Axis] != R.C[Axis]) return L.C[Axis] < R.C[Axis];
                if (L.C[0] != R.C[0]) return L.C[0] < R.C[0];
                if (L.C[1] != R.C[1]) return L.C[1] < R.C[1];
                return L.C[2] < R.C[2];
              });
    double Total = 0;
    for (size_t I = B.Begin; I < B.End; ++I) Total += Colors[I].W;
    double Acc = 0;
    // Split lands at the weighted median, but is kept between Begin+1 and End-1 so both halves are
    // non-empty. Weights 1, 1, 4 (total 6): Acc reaches 1 then 2, never 3, and the loop stops at
    // End-1, giving Split = Begin+2.
    size_t Split = B.Begin + 1;
    for (size_t I = B.Begin; I < B.End - 1; ++I) {
      Acc += Colors[I].W;
      Split = I + 1;
      if (Acc >= Total / 2) break;
    }
    Boxes[Pick] = Measure(B.Begin, Split);
    Boxes.push_back(Measure(Split, B.End));
  }
  // Initial centres are the weighted means of the boxes; W is positive because every weight is at
  // least 1.
  for (const TBox& B : Boxes) {
    double Sum[3] = {}, W = 0;
    for (size_t I = B.Begin; I < B.End; ++I) {
      for (int A = 0; A < 3; ++A) Sum[A] += Colors[I].W * Colors[I].C[A];
      W += Colors[I].W;
    }
    Result.push_back({static_cast<float>(Sum[0] / W), static_cast<float>(Sum[1] / W),
                      static_cast<float>(Sum[2] / W)});
  }
  // k-means refinement: each colour goes to its nearest centre, each centre moves to the
  // weighted mean of its colours.
  for (int Round = 0; Round < 5; ++Round) {
    // Per centre: weighted channel sums in slots 0 to 2, total weight in slot 3.
    std::vector<std::array<double, 4>> Acc(Result.size(), {0, 0, 0, 0});
    for (const TWeighted& C : Colors) {
      size_t Best = 0;
      float BestD = Dist2(C.C, Result[0].data());
      for (size_t K = 1; K < Result.size(); ++K) {
        const float D = Dist2(C.C, Result[K].data());
        if (D < BestD) {
          BestD = D;
          Best = K;
        }
      }
      for (int A = 0; A < 3; ++A) Acc[Best][A] += C.W * C.C[A];
      Acc[Best][3] += C.W;
    }
    // A centre that attracted no colours keeps its previous position.
    for (size_t K = 0; K < Result.size(); ++K)
      if (Acc[K][3] > 0)
        for (int A = 0; A < 3; ++A) Result[K][A] = static_cast<float>(Acc[K][A] / Acc[K][3]);
  }
  return Result;
}

// Rounds to nearest and clamps: -3.2 gives 0, 254.6 gives 255.
uint8_t ToByte(float V) {
  return static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(V)), 0, 255));
}

bool SameTriple(const TGIFTriple& A, const TGIFTriple& B) {
  return A.Red == B.Red && A.Green == B.Green && A.Blue == B.Blue;
}

// Entries the ornament's own pixels may take: all but the reserved ones.
bool IsFreeEntry(int I, const TAnimationLayout& Layout) {
  // Index KeyIndex is reserved under transparency and index 0 under PaintsAll, where it holds the
  // background.
  return !(Layout.Transparent && I == KeyIndex) && !(Layout.PaintsAll && I == 0);
}

// Scans all free entries; on equal distances the lowest index wins, because the comparison is
// strict.
int NearestEntry(const TGIFPaletteRec& Palette, const TAnimationLayout& Layout, TRgb C) {
  int Best = -1;
  float BestD = 0;
  const float V[3] = {C.R, C.G, C.B};
  for (int I = 0; I < 256; ++I) {
    if (!IsFreeEntry(I, Layout)) continue;
    const TGIFTriple& T = Palette.Entries[I];
    const float P[3] = {static_cast<float>(T.Red), static_cast<float>(T.Green),
                        static_cast<float>(T.Blue)};
    const float D = Dist2(V, P);
    if (Best < 0 || D < BestD) {
      Best = I;
      BestD = D;
    }
  }
  return Best;
}

struct TRect4 {
  int Left, Top, Right, Bottom;  // exclusive right and bottom
};

// Rows are written with TDib stride padding, and padding bytes stay zero. Interlaced order follows
// the four GIF passes: for H = 5 the order is 0, 4, 2, 1, 3.
std::vector<uint8_t> RowsForEncoder(const std::vector<uint8_t>& Pixels, int W, int H,
                                    bool Interlaced) {
  // The encoder takes the top stored row first; stored rows are bottom-up, so row order R
  // of the file goes to stored row H - 1 - R.
  const int Stride = TDib::StrideOf(W, 8);
  std::vector<uint8_t> Bits(static_cast<size_t>(Stride) * H, 0);
  std::vector<int> Order;
  if (Interlaced) {
    const int Starts[4] = {0, 4, 2, 1};
    const int Steps[4] = {8, 8, 4, 2};
    for (int P = 0; P < 4; ++P)
      for (int Y = Starts[P]; Y < H; Y += Steps[P]) Order.push_back(Y);
  } else {
    for (int Y = 0; Y < H; ++Y) Order.push_back(Y);
  }
  for (int R = 0; R < H; ++R)
    std::copy_n(Pixels.begin() + static_cast<std::ptrdiff_t>(Order[static_cast<size_t>(R)]) * W, W,
                Bits.begin() + static_cast<std::ptrdiff_t>(H - 1 - R) * Stride);
  return Bits;
}

}  // namespace

// Marks pixels with alpha at least 0.5 as kept, keeps only the largest connected kept piece, then
// fills small enclosed gaps.
TArtMask MaskFromCoverage(const TArtPicture& Picture) {
  const int W = Picture.Width;
  const int H = Picture.Height;
  TArtMask M{W, H, std::vector<uint8_t>(static_cast<size_t>(W) * H, 0)};
  for (size_t I = 0; I < M.Keep.size(); ++I) M.Keep[I] = Picture.Alpha[I] >= 0.5f ? 1 : 0;
  // Keep the largest kept piece.
  std::vector<int> Label(M.Keep.size(), 0);
  // Labels start at 1 because 0 means unvisited. On equal sizes the piece met first in row order
  // stays best.
  int Next = 1, BestLabel = 0, BestSize = 0;
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      const size_t I = static_cast<size_t>(Y) * W + X;
      if (M.Keep[I] && Label[I] == 0) {
        const int Size = FloodLabel(M.Keep, W, H, X, Y, 1, Next, Label);
        if (Size > BestSize) {
          BestSize = Size;
          BestLabel = Next;
        }
        ++Next;
      }
    }
  for (size_t I = 0; I < M.Keep.size(); ++I) M.Keep[I] = Label[I] == BestLabel ? 1 : 0;
  // Pin-holes inside the outline are filled; larger gaps (between branches, under the
  // tree) stay cut away.
  std::vector<int> Hole(M.Keep.size(), 0);
  // Each cut-away piece gets a label; Sizes and Border are indexed by it. Slot 0 stands for kept
  // cells, so the border pass through kept cells only touches that slot.
  int HoleLabel = 1;
  std::vector<int> Sizes{0};
  std::vector<bool> Border{false};
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      const size_t I = static_cast<size_t>(Y) * W + X;
      if (M.Keep[I] || Hole[I] != 0) continue;
      Sizes.push_back(FloodLabel(M.Keep, W, H, X, Y, 0, HoleLabel, Hole));
      Border.push_back(false);
      ++HoleLabel;
    }
  // A gap touching the picture edge is open to the outside and is never filled, whatever its size.
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X)
      if (X == 0 || Y == 0 || X == W - 1 || Y == H - 1)
        Border[static_cast<size_t>(Hole[static_cast<size_t>(Y) * W + X])] = true;
  for (size_t I = 0; I < M.Keep.size(); ++I) {
    const auto L = static_cast<size_t>(Hole[I]);
    // Only enclosed gaps smaller than MinHoleSize become kept.
    if (!M.Keep[I] && !Border[L] && Sizes[L] < MinHoleSize) M.Keep[I] = 1;
  }
  return M;
}

// Kept pixels with alpha below 0.25 get the alpha-weighted mean of their 3x3 neighbourhood,
// themselves included. Reading from the copy Src means filled pixels never feed later averages.
// Neighbours red at alpha 1 and blue at alpha 0.5 give two thirds red, one third blue. Alpha
// itself is not changed.
void FillThinPixels(TArtPicture& P, const TArtMask& Mask) {
  const TArtPicture Src = P;
  for (int Y = 0; Y < P.Height; ++Y)
    for (int X = 0; X < P.Width; ++X) {
      if (!Mask.At(X, Y) || Src.AlphaAt(X, Y) >= 0.25f) continue;
      TRgb Sum;
      float W = 0;
      for (int Dy = -1; Dy <= 1; ++Dy)
        for (int Dx = -1; Dx <= 1; ++Dx) {
          const int Nx = X + Dx, Ny = Y + Dy;
          if (Nx < 0 || Ny < 0 || Nx >= P.Width || Ny >= P.Height) continue;
          const float A = Src.AlphaAt(Nx, Ny);
          const TRgb C = Src.At(Nx, Ny);
          Sum = TRgb{Sum.R + C.R * A, Sum.G + C.G * A, Sum.B + C.B * A};
          W += A;
        }
      if (W > 0) P.At(X, Y) = Scale(Sum, 1 / W);
    }
}

TGIFPaletteRec BuildPalette(const std::vector<TArtPicture>& Pictures, const TArtMask& Mask,
                            const TAnimationLayout& Layout) {
  // Keyed by the packed rounded colour R<<16 | G<<8 | B over masked pixels only; the map's
  // ascending key order gives ChooseColors the same input on every run.
  std::map<uint32_t, uint32_t> Counts;
  for (const TArtPicture& P : Pictures)
    for (int Y = 0; Y < P.Height; ++Y)
      for (int X = 0; X < P.Width; ++X) {
        if (!Mask.At(X, Y)) continue;
        const TRgb C = P.At(X, Y);
        const uint32_t Key =
            (uint32_t{ToByte(C.R)} << 16) | (uint32_t{ToByte(C.G)} << 8) | uint32_t{ToByte(C.B)};
        ++Counts[Key];
      }
  std::vector<TWeighted> Colors;
  Colors.reserve(Counts.size());
  for (const auto& [Key, N] : Counts)
    Colors.push_back(TWeighted{{static_cast<float>(Key >> 16), static_cast<float>((Key >> 8) & 255),
                                static_cast<float>(Key & 255)},
                               std::sqrt(static_cast<float>(N))});

  TGIFPaletteRec Pal;
  Pal.EntryCount = 256;
  std::vector<int> Free;
  for (int I = 0; I < 256; ++I)
    if (IsFreeEntry(I, Layout)) Free.push_back(I);
  // The reserved entries get their fixed colours before the free entries are filled.
  if (Layout.PaintsAll)
    Pal.Entries[0] = {ToByte(Layout.Background.R), ToByte(Layout.Background.G),
                      ToByte(Layout.Background.B)};
  if (Layout.Transparent) Pal.Entries[KeyIndex] = KeyTriple;

  // The colour count is the number of free entries: 254, 255 or 256 depending on the layout.
  const auto Chosen = ChooseColors(std::move(Colors), static_cast<int>(Free.size()));
  // Chosen colours sorted by brightness give a tidy table; unused entries repeat the last
  // colour and are then made distinct below.
  std::vector<TGIFTriple> Triples;
  for (const auto& C : Chosen) Triples.push_back({ToByte(C[0]), ToByte(C[1]), ToByte(C[2])});
  // Orders by the brightness weight 3R + 6G + B, with ties broken channel by channel.
  std::sort(Triples.begin(), Triples.end(), [](const TGIFTriple& A, const TGIFTriple& B) {
    const int La = A.Red * 3 + A.Green * 6 + A.Blue;
    const int Lb = B.Red * 3 + B.Green * 6 + B.Blue;
    if (La != Lb) return La < Lb;
    if (A.Red != B.Red) return A.Red < B.Red;
    if (A.Green != B.Green) return A.Green < B.Green;
    return A.Blue < B.Blue;
  });
  // Free entries beyond the chosen colours start as black and are pushed apart by the loop below.
  for (size_t K = 0; K < Free.size(); ++K)
    Pal.Entries[Free[K]] = K < Triples.size() ? Triples[K] : TGIFTriple{0, 0, 0};
  // Every entry distinct: a key or background colour must be found at its own index only.
  std::vector<int> Order;
  if (Layout.PaintsAll) Order.push_back(0);
  if (Layout.Transparent) Order.push_back(KeyIndex);
  for (int I : Free) Order.push_back(I);
  // Reserved entries come first in Order, so they keep their exact colours and only later entries
  // move. Nudges add up in place. For three black entries: the first stays (0,0,0); the second
  // clashes and becomes (0,0,1); the third goes to (0,0,1), clashes, its green -1 clamps at 0, and
  // red +1 gives (1,0,1).
  for (size_t K = 0; K < Order.size(); ++K) {
    TGIFTriple& T = Pal.Entries[Order[K]];
    for (int Step = 0;; ++Step) {
      bool Clash = false;
      for (size_t J = 0; J < K && !Clash; ++J) Clash = SameTriple(Pal.Entries[Order[J]], T);
      if (!Clash) break;
      // Nudge by one step in the least visible direction (blue), then green, then red.
      const int D = (Step / 3 + 1) * ((Step % 2) ? -1 : 1);
      uint8_t* Ch = Step % 3 == 0 ? &T.Blue : (Step % 3 == 1 ? &T.Green : &T.Red);
      *Ch = static_cast<uint8_t>(std::clamp(*Ch + D, 0, 255));
    }
  }
  return Pal;
}

// Pixels outside the mask take index 0 under PaintsAll and KeyIndex otherwise. Each rounded colour
// is looked up once, so the 256-entry scan runs per distinct colour, not per pixel.
std::vector<uint8_t> IndexPicture(const TArtPicture& Picture, const TArtMask& Mask,
                                  const TGIFPaletteRec& Palette, const TAnimationLayout& Layout) {
  std::vector<uint8_t> Out(static_cast<size_t>(Picture.Width) * Picture.Height);
  std::map<uint32_t, uint8_t> Cache;
  for (int Y = 0; Y < Picture.Height; ++Y)
    for (int X = 0; X < Picture.Width; ++X) {
      const size_t I = static_cast<size_t>(Y) * Picture.Width + X;
      if (!Mask.At(X, Y)) {
        Out[I] = Layout.PaintsAll ? 0 : KeyIndex;
        continue;
      }
      const TRgb C = Picture.At(X, Y);
      const uint32_t Key =
          (uint32_t{ToByte(C.R)} << 16) | (uint32_t{ToByte(C.G)} << 8) | uint32_t{ToByte(C.B)};
      auto It = Cache.find(Key);
      if (It == Cache.end()) {
        const TRgb Rounded{static_cast<float>(Key >> 16), static_cast<float>((Key >> 8) & 255),
                           static_cast<float>(Key & 255)};
        It = Cache.emplace(Key, static_cast<uint8_t>(NearestEntry(Palette, Layout, Rounded))).first;
      }
      Out[I] = It->second;
    }
  return Out;
}

std::vector<uint8_t> BuildGIF(int Width, int Height,
                              const std::vector<std::vector<uint8_t>>& States,
                              const TGIFPaletteRec& Palette, const TAnimationLayout& Layout) {
  // Every frame needs a disposal and a cover flag, and the first frame must cover the whole
  // picture, because nothing is shown before it.
  const int FrameCount = static_cast<int>(States.size());
  if (static_cast<int>(Layout.Disposal.size()) != FrameCount ||
      static_cast<int>(Layout.FullCover.size()) != FrameCount || !Layout.FullCover[0])
    throw std::logic_error("artgen: animation layout does not match the frames");

  TGIFImage Image;
  Image.SetRevision(TGIFRevision::gr89a);
  // One global 8-bit table serves all frames; a loop count of 0 with looping enabled repeats the
  // animation.
  Image.GlobalData()->SetGlobalTable(Palette);
  Image.GlobalData()->SetGlobalBits(8);
  Image.GlobalData()->SetPixelAspect(0);
  const TGIFTriple& Back = Palette.Entries[Layout.BackgroundIndex];
  Image.SetBackColor(TripleToColor(Back));
  Image.SetLoopEnabled(true);
  Image.SetLoopCount(0);

  // What the viewer shows before each frame; empty after a frame that restores the
  // background, whose successor must then cover the whole picture.
  std::vector<uint8_t> Shown;
  for (int F = 0; F < FrameCount; ++F) {
    const std::vector<uint8_t>& State = States[static_cast<size_t>(F)];
    TRect4 R{0, 0, Width, Height};
    // A partial frame is cut to the bounding box of the pixels that differ from what is shown.
    if (!Layout.FullCover[static_cast<size_t>(F)]) {
      if (Shown.empty())
        throw std::logic_error("artgen: a partial frame follows a restored background");
      R = {Width, Height, 0, 0};
      for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X) {
          const size_t I = static_cast<size_t>(Y) * Width + X;
          if (State[I] == Shown[I]) continue;
          // Unchanged pixels of a partial frame are sent as the key so the old picture shows
          // through; a changed pixel equal to the key would therefore keep the old pixel instead
          // of clearing it.
          if (Layout.Transparent && State[I] == KeyIndex)
            throw std::logic_error("artgen: a partial frame cannot clear a pixel");
          R.Left = std::min(R.Left, X);
          R.Top = std::min(R.Top, Y);
          R.Right = std::max(R.Right, X + 1);
          R.Bottom = std::max(R.Bottom, Y + 1);
        }
      // When nothing changed, a 1x1 frame is still emitted at the centre: for 10x6 that is (5,3)
      // to (6,4).
      if (R.Left >= R.Right) R = {Width / 2, Height / 2, Width / 2 + 1, Height / 2 + 1};
      if (R.Left == 0 && R.Top == 0 && R.Right == Width && R.Bottom == Height)
        throw std::logic_error("artgen: frame " + std::to_string(F) +
                               " changes the whole picture but is meant to be partial");
    }
    const int FW = R.Right - R.Left;
    const int FH = R.Bottom - R.Top;
    std::vector<uint8_t> Pixels(static_cast<size_t>(FW) * FH);
    for (int Y = 0; Y < FH; ++Y)
      for (int X = 0; X < FW; ++X) {
        const size_t I = static_cast<size_t>(Y + R.Top) * Width + (X + R.Left);
        // A pixel is written as-is for a full frame, when there is no key to use, or when it
        // changed.
        const bool Keep =
            Layout.FullCover[static_cast<size_t>(F)] || !Layout.Transparent || State[I] != Shown[I];
        Pixels[static_cast<size_t>(Y) * FW + X] = Keep ? State[I] : KeyIndex;
      }

    TGIFFrame& Frame = *Image.AddFrame();
    TGIFItem& Item = *Frame.Item();
    const std::vector<uint8_t> Bits = RowsForEncoder(Pixels, FW, FH, Layout.Interlaced);
    auto Code = std::make_unique<TMemoryStream>();
    EncodeImageData(*Code, TEncodeHeader{FW, FH, 8}, Bits.data(), static_cast<int64_t>(Bits.size()),
                    nullptr);
    Item.SetCodeStream(std::move(Code));
    Item.SetExtent({FW, FH});
    Item.SetPixelBits(8);
    Item.SetFrameTable(Palette);
    Frame.SetIsInterlaced(Layout.Interlaced);
    Frame.SetOrigin(TPoint{R.Left, R.Top});
    Frame.SetHasLocalTable(false);
    Frame.SetDelayMs(static_cast<uint16_t>(Layout.DelayMs));
    Frame.SetDisposeMode(Layout.Disposal[static_cast<size_t>(F)]);
    // The key colour is the colour of entry KeyIndex, which BuildPalette made unique in the table.
    Frame.SetKeyColor(Layout.Transparent ? TripleToColor(Palette.Entries[KeyIndex]) : clNone);

    // After a background restore nothing is assumed on screen, so the next frame must be full;
    // otherwise this state stays displayed.
    if (Layout.Disposal[static_cast<size_t>(F)] == TGIFDisposal::gdRestoreBackground)
      Shown.clear();
    else
      Shown = State;
  }
  Image.SetCurrentIndex(0);

  TMemoryStream Out;
  Image.SaveToStream(Out);
  return std::vector<uint8_t>(Out.Memory(), Out.Memory() + Out.Size());
}

// Builds a bottom-up bitmap of the mask: 1 bit through TDib and WriteBMP, 4 bits written by hand
// here.
std::vector<uint8_t> BuildMaskBMP(const TArtMask& Mask, int BitsPerPixel) {
  // Index 0 is black (kept), index 1 white (cut away).
  if (BitsPerPixel == 1) {
    TDib Dib(Mask.Width, Mask.Height, 1);
    Dib.Colors[0] = TRGBQuad{0, 0, 0, 0};
    Dib.Colors[1] = TRGBQuad{255, 255, 255, 0};
    for (int Y = 0; Y < Mask.Height; ++Y)
      for (int X = 0; X < Mask.Width; ++X) Dib.SetRaw(X, Y, Mask.At(X, Y) ? 0 : 1);
    TMemoryStream S;
    WriteBMP(Dib, S);
    return std::vector<uint8_t>(S.Memory(), S.Memory() + S.Size());
  }
  if (BitsPerPixel != 4) throw std::logic_error("artgen: mask depth must be 1 or 4");
  // At 4 bits only the two colours used are stored in the table (colours-used 2), which the
  // shared BMP writer does not do: the file is laid out here.
  const int Stride = TDib::StrideOf(Mask.Width, 4);
  // 14-byte file header, 40-byte info header and two 4-byte table entries: pixels start at byte
  // 62.
  const uint32_t Offset = 14 + 40 + 2 * 4;
  const uint32_t ImageSize = static_cast<uint32_t>(Stride * Mask.Height);
  TMemoryStream S;
  S.WriteBuffer("BM", 2);
  S.WriteDWord(Offset + ImageSize);
  S.WriteDWord(0);
  S.WriteDWord(Offset);
  S.WriteDWord(40);
  S.WriteDWord(static_cast<uint32_t>(Mask.Width));
  S.WriteDWord(static_cast<uint32_t>(Mask.Height));
  S.WriteWord(1);
  S.WriteWord(4);
  // Compression 0 (uncompressed), then image size, zero resolution, two colours used and zero
  // important.
  S.WriteDWord(0);
  S.WriteDWord(ImageSize);
  S.WriteDWord(0);
  S.WriteDWord(0);
  S.WriteDWord(2);
  S.WriteDWord(0);
  const uint8_t Table[8] = {0, 0, 0, 0, 255, 255, 255, 0};
  S.WriteBuffer(Table, 8);
  std::vector<uint8_t> Row(static_cast<size_t>(Stride));
  // Rows go out bottom-up; even X fills the high nibble and odd X the low one, so X = 3 sets 0x01
  // in Row[1].
  for (int Y = Mask.Height - 1; Y >= 0; --Y) {
    std::fill(Row.begin(), Row.end(), 0);
    for (int X = 0; X < Mask.Width; ++X)
      if (!Mask.At(X, Y)) Row[static_cast<size_t>(X / 2)] |= (X & 1) ? 0x01 : 0x10;
    S.WriteBuffer(Row.data(), Stride);
  }
  return std::vector<uint8_t>(S.Memory(), S.Memory() + S.Size());
}

// Writes an icon file: a 6-byte header, a 16-byte directory entry per picture, then each image as
// a 40-byte info header, 24-bit BGR rows and a 1-bit mask, both bottom-up. The height field is
// doubled to count the colour and mask rows together.
std::vector<uint8_t> BuildIcon(const std::vector<TArtPicture>& Pictures) {
  TMemoryStream Head, Body;
  Head.WriteWord(0);
  Head.WriteWord(1);  // icon
  Head.WriteWord(static_cast<uint16_t>(Pictures.size()));
  // The first image starts after the header and directory: three pictures give 6 + 48 = 54.
  uint32_t Offset = static_cast<uint32_t>(6 + 16 * Pictures.size());
  for (const TArtPicture& P : Pictures) {
    const int W = P.Width;
    const int H = P.Height;
    const int ColorStride = TDib::StrideOf(W, 24);
    const int MaskStride = TDib::StrideOf(W, 1);
    // Width 16: colour stride 48 and mask stride 4 (two bytes padded), so 40 + 52 * 16 = 872
    // bytes.
    const uint32_t Size = static_cast<uint32_t>(40 + (ColorStride + MaskStride) * H);
    // The byte cast turns 256 into 0, which the icon format reads as 256.
    Head.WriteByte(static_cast<uint8_t>(W));
    Head.WriteByte(static_cast<uint8_t>(H));
    Head.WriteByte(0);  // no colour table
    Head.WriteByte(0);
    Head.WriteWord(1);   // planes
    Head.WriteWord(24);  // bits per pixel
    Head.WriteDWord(Size);
    Head.WriteDWord(Offset);
    Offset += Size;

    Body.WriteDWord(40);
    Body.WriteDWord(static_cast<uint32_t>(W));
    Body.WriteDWord(static_cast<uint32_t>(H * 2));  // colour rows and mask rows
    Body.WriteWord(1);
    Body.WriteWord(24);
    Body.WriteDWord(0);
    Body.WriteDWord(static_cast<uint32_t>((ColorStride + MaskStride) * H));
    for (int K = 0; K < 4; ++K) Body.WriteDWord(0);
    std::vector<uint8_t> Row(static_cast<size_t>(ColorStride));
    for (int Y = H - 1; Y >= 0; --Y) {
      std::fill(Row.begin(), Row.end(), 0);
      for (int X = 0; X < W; ++X) {
        // Pixels below half alpha stay black in the colour rows and are set to 1 (transparent) in
        // the mask rows.
        if (P.AlphaAt(X, Y) < 0.5f) continue;
        const TRgb C = P.At(X, Y);
        Row[static_cast<size_t>(X * 3)] = ToByte(C.B);
        Row[static_cast<size_t>(X * 3 + 1)] = ToByte(C.G);
        Row[static_cast<size_t>(X * 3 + 2)] = ToByte(C.R);
      }
      Body.WriteBuffer(Row.data(), ColorStride);
    }
    std::vector<uint8_t> MaskRow(static_cast<size_t>(MaskStride));
    for (int Y = H - 1; Y >= 0; --Y) {
      std::fill(MaskRow.begin(), MaskRow.end(), 0);
      for (int X = 0; X < W; ++X)
        if (P.AlphaAt(X, Y) < 0.5f) MaskRow[static_cast<size_t>(X / 8)] |= 0x80 >> (X % 8);
      Body.WriteBuffer(MaskRow.data(), MaskStride);
    }
  }
  std::vector<uint8_t> Out(Head.Memory(), Head.Memory() + Head.Size());
  Out.insert(Out.end(), Body.Memory(), Body.Memory() + Body.Size());
  return Out;
}

// Throws if the file cannot be opened, or if fwrite wrote fewer bytes than given or fclose failed.
void WriteFile(const std::string& FileName, const std::vector<uint8_t>& Bytes) {
  std::FILE* F = std::fopen(FileName.c_str(), "wb");
  if (!F) throw std::runtime_error("cannot create " + FileName);
  const size_t N = std::fwrite(Bytes.data(), 1, Bytes.size(), F);
  const bool Ok = std::fclose(F) == 0 && N == Bytes.size();
  if (!Ok) throw std::runtime_error("cannot write " + FileName);
}

}  // namespace orn::artgen
