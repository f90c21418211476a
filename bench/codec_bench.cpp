// Codec benchmarks against the platform's GIF library, on the same bytes in one run.
//   codec_bench [FILE.gif ...] [--benchmark_* options]
// Inputs, all made here deterministically: a 1024 x 1024 photographic gradient with noise
// reduced to 256 colours, a flat-colour drawing, a 40-frame 118 x 170 animation (these three
// through the codec's own writer), an interlaced 1024 x 1024 64-colour gradient, a 2048 x 2048
// photographic picture, a 400-frame 470 x 300 animation whose frames are mostly small
// sub-rectangles (these three assembled here around the codec's LZW encoder); and every GIF
// named on the command line. Items per second are pixels per second.
// Besides the ratios: the fixed cost of decoding a 1 x 1 frame, and the peak of memory
// allocated while a 2048 x 2048 frame becomes a 32-bit bitmap, relative to that bitmap.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/alloc_counter.h"
#include "bench/giflib_baseline.h"
#include "core/stream.h"
#include "gfx/bitmap.h"
#include "gif/color_reduction.h"
#include "gif/gif_image.h"
#include "gif/lzw_decoder.h"
#include "gif/lzw_encoder.h"

using namespace orn;

namespace {

// One benchmark input, a display name used in benchmark names and the complete GIF file bytes.
struct TInput {
  std::string Name;
  std::vector<uint8_t> Gif;
};

// A 24-bit picture filled by Pixel(x, y) -> 0xRRGGBB.
template <class F>
std::unique_ptr<TBitmap> MakeBitmap(int W, int H, F Pixel) {
  auto B = std::make_unique<TBitmap>();
  B->SetPixelFormat(TPixelFormat::pf24bit);
  B->SetSize(W, H);
  for (int Y = 0; Y < H; ++Y) {
    uint8_t* Row = B->ScanLine(Y);
    for (int X = 0; X < W; ++X) {
      const uint32_t C = Pixel(X, Y);
      // Pixels are stored as blue, green, red bytes, so 0x123456 is written as 0x56, 0x34, 0x12.
      Row[X * 3] = static_cast<uint8_t>(C);
      Row[X * 3 + 1] = static_cast<uint8_t>(C >> 8);
      Row[X * 3 + 2] = static_cast<uint8_t>(C >> 16);
    }
  }
  return B;
}

std::vector<uint8_t> SaveGif(TGIFImage& Image) {
  TMemoryStream S;
  Image.SaveToStream(S);
  return S.Bytes();
}

std::vector<uint8_t> MakePhoto() {
  // The fixed seed makes the noise, and therefore the file bytes, the same on every run.
  std::mt19937 Rng(7);
  std::normal_distribution<double> Noise(0.0, 12.0);
  auto Clamp = [](double V) {
    // Rounds and limits a channel to 0..255: -3.2 gives 0, 127.6 gives 128 and 300 gives 255.
    return static_cast<uint32_t>(std::lround(std::fmin(255, std::fmax(0, V))));
  };
  auto B = MakeBitmap(1024, 1024, [&](int X, int Y) {
    const double R = 128 + 100 * std::sin(X / 140.0) + Noise(Rng);
    const double G = 255.0 * Y / 1023 + Noise(Rng);
    const double Bl = 255.0 * (X + Y) / 2046 + Noise(Rng);
    return (Clamp(R) << 16) | (Clamp(G) << 8) | Clamp(Bl);
  });
  TGIFImage Image;
  Image.AppendFrame(B.get());
  return SaveGif(Image);
}

std::vector<uint8_t> MakeDrawing() {
  auto B = MakeBitmap(1024, 1024, [](int X, int Y) -> uint32_t {
    const int Dx = X - 512, Dy = Y - 512;
    // A red disc of radius 200 in the centre, over a checkerboard of 128-pixel squares, with a
    // green band below row 900. That makes four flat colours with long runs.
    if (Dx * Dx + Dy * Dy < 200 * 200) return 0xD02020;
    if ((X / 128 + Y / 128) % 2) return 0x2040C0;
    if (Y > 900) return 0x20A040;
    return 0xF0F0F0;
  });
  TGIFImage Image;
  Image.AppendFrame(B.get());
  return SaveGif(Image);
}

std::vector<uint8_t> MakeAnimation() {
  TGIFImage Image;
  for (int F = 0; F < 40; ++F) {
    auto B = MakeBitmap(118, 170, [F](int X, int Y) -> uint32_t {
      // The sun's centre swings up to 40 pixels either side of 59. Forty frames at 0.157 per frame
      // span about 6.28, so the sequence covers one full swing.
      const int Cx = 59 + static_cast<int>(40 * std::sin(F * 0.157));
      const int Dx = X - Cx, Dy = Y - 85;
      if (Dx * Dx + Dy * Dy < 30 * 30) return 0xFFD700;
      if (Y > 140) return 0x6B4423;
      const int Tree = 59 - std::abs(X - 59);
      // The green steps through 16 shades 0x000800 apart. The largest, 0x1F7A1F + 15 * 0x800, is
      // 0x1FF21F, so the step never carries into the red byte.
      if (Y > 20 && Tree > (140 - Y) / 2) return 0x1F7A1F + ((X * 3 + Y + F) % 16) * 0x000800;
      return 0x101040;
    });
    Image.AppendFrame(B.get());
    Image.Frames(F)->SetDelayMs(50);
  }
  Image.SetLoopEnabled(true);
  Image.SetLoopCount(0);
  return SaveGif(Image);
}

// A GIF stream assembled around the codec's LZW encoder, for inputs the writer does not make
// (interlaced rows, sub-rectangle frames, pictures too large to reduce quickly).
class TGifAssembler {
 public:
  // Writes the GIF89a header and a logical screen descriptor whose packed byte flags a global
  // colour table of 2^Bits entries, with background index 0 and aspect 0. The table is padded with
  // zeros, so 64 colours give Bits 6 and 192 bytes.
  TGifAssembler(int W, int H, const std::vector<uint8_t>& PaletteRgb, bool Loop) {
    const int Bits = PaletteBits(static_cast<int>(PaletteRgb.size() / 3));
    FBytes.reserve(4096);
    Put("GIF89a", 6);
    Word(W);
    Word(H);
    Byte(static_cast<uint8_t>(0x80 | (Bits - 1)));
    Byte(0);
    Byte(0);
    std::vector<uint8_t> Table(size_t{3} << Bits, 0);
    std::copy(PaletteRgb.begin(), PaletteRgb.end(), Table.begin());
    Put(Table.data(), Table.size());
    if (Loop) {
      // This is the 19-byte looping application extension: introducer, label, block length 11, the
      // identifier, a 3-byte sub-block carrying loop count 0, and the terminator.
      Put("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    }
  }

  // One frame of Indices (top-down rows of W bytes), stored interlaced when asked.
  void Frame(int Left, int Top, int W, int H, const std::vector<uint8_t>& Indices, bool Interlaced,
             int DelayHundredths) {
    // Writes the graphic control extension (4 data bytes: flags, delay in hundredths, transparent
    // index 0, then the terminator), followed by an image descriptor with no local colour table.
    Put("\x21\xF9\x04", 3);
    Byte(0x04);  // leave in place
    Word(DelayHundredths);
    Byte(0);
    Byte(0);
    Byte(',');
    Word(Left);
    Word(Top);
    Word(W);
    Word(H);
    Byte(Interlaced ? 0x40 : 0);
    // The encoder takes bottom-up rows and writes them from the top: the last stored row is
    // the first one in the stream.
    std::vector<int> Order;
    for (int Y = 0; Y < H; ++Y) Order.push_back(Y);
    if (Interlaced) {
      Order.clear();
      // Lists rows in the standard interlace pass order: every 8th from 0, every 8th from 4, every
      // 4th from 2, every 2nd from 1. For H = 10 this gives 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
      for (int Start : {0, 4, 2, 1})
        for (int Y = Start; Y < H; Y += (Start == 0 ? 8 : (Start == 4 ? 8 : (Start == 2 ? 4 : 2))))
          Order.push_back(Y);
    }
    const int64_t Stride = DIBStride(W, 8);
    std::vector<uint8_t> Dib(static_cast<size_t>(Stride * H));
    // Stream row K is stored at buffer row H-1-K. Rows are Stride apart and only W bytes of each
    // are filled; the rest stay zero.
    for (int K = 0; K < H; ++K)
      std::memcpy(&Dib[static_cast<size_t>((H - 1 - K) * Stride)],
                  &Indices[static_cast<size_t>(Order[K]) * W], static_cast<size_t>(W));
    TMemoryStream Code;
    EncodeImageData(Code, TEncodeHeader{W, H, 8}, Dib.data(), static_cast<int64_t>(Dib.size()), {});
    Put(Code.Memory(), static_cast<size_t>(Code.Size()));
  }

  // Appends the trailer and moves the bytes out, so the assembler is used up afterwards.
  std::vector<uint8_t> Finish() {
    Byte(';');
    return std::move(FBytes);
  }

 private:
  // The smallest B of at least 1 with 2^B >= Count: 256 gives 8, 3 gives 2, and 1 gives 1.
  static int PaletteBits(int Count) {
    int B = 1;
    while ((1 << B) < Count) ++B;
    return B;
  }
  void Byte(uint8_t V) { FBytes.push_back(V); }
  void Word(int V) {
    Byte(static_cast<uint8_t>(V));
    Byte(static_cast<uint8_t>(V >> 8));
  }
  void Put(const void* P, size_t N) {
    const size_t Old = FBytes.size();
    FBytes.resize(Old + N);
    std::memcpy(FBytes.data() + Old, P, N);
  }
  std::vector<uint8_t> FBytes;
};

// 256 colours: 8 levels of red and green, 4 of blue.
std::vector<uint8_t> Palette884() {
  std::vector<uint8_t> P;
  for (int I = 0; I < 256; ++I) {
    // An index's bits are RRRGGGBB. For example, 166 (binary 10100110) has levels 5, 1 and 2,
    // giving the colour 182, 36, 170.
    P.push_back(static_cast<uint8_t>((I >> 5) * 255 / 7));
    P.push_back(static_cast<uint8_t>(((I >> 2) & 7) * 255 / 7));
    P.push_back(static_cast<uint8_t>((I & 3) * 255 / 3));
  }
  return P;
}

// A photographic picture: smooth colour fields with sensor-like noise, quantised to Palette884.
std::vector<uint8_t> PhotoIndices(int W, int H, uint32_t Seed) {
  std::mt19937 Rng(Seed);
  std::normal_distribution<double> Noise(0.0, 10.0);
  auto Level = [](double V, int Levels) {
    // Maps 0..255 onto 0..Levels-1 with rounding; 200 on 8 levels gives 200 * 7 / 255 = 5.49,
    // which rounds to 5.
    return static_cast<int>(std::lround(std::fmin(255, std::fmax(0, V)) * (Levels - 1) / 255));
  };
  std::vector<uint8_t> Px(static_cast<size_t>(W) * H);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      const double R = 128 + 110 * std::sin(X / 300.0 + Y / 500.0) + Noise(Rng);
      const double G = 255.0 * Y / (H - 1) + Noise(Rng);
      const double B = 128 + 120 * std::cos((X + Y) / 400.0) + Noise(Rng);
      // Packs the levels in the same RRRGGGBB layout that Palette884 decodes.
      Px[static_cast<size_t>(Y) * W + X] =
          static_cast<uint8_t>((Level(R, 8) << 5) | (Level(G, 8) << 2) | Level(B, 4));
    }
  return Px;
}

std::vector<uint8_t> MakePhoto2048() {
  // A single frame with seed 5, too large to go through the writer's colour reduction quickly.
  TGifAssembler A(2048, 2048, Palette884(), false);
  A.Frame(0, 0, 2048, 2048, PhotoIndices(2048, 2048, 5), false, 0);
  return A.Finish();
}

// 64 colours in a smooth diagonal ramp with an ordered dither, stored interlaced.
std::vector<uint8_t> MakeInterlaced() {
  std::vector<uint8_t> Pal;
  for (int I = 0; I < 64; ++I) {
    Pal.push_back(static_cast<uint8_t>(I * 4));
    Pal.push_back(static_cast<uint8_t>(255 - I * 4));
    Pal.push_back(static_cast<uint8_t>(128 + I * 2));
  }
  const int N = 1024;
  static const int Bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  std::vector<uint8_t> Px(static_cast<size_t>(N) * N);
  for (int Y = 0; Y < N; ++Y)
    for (int X = 0; X < N; ++X) {
      // V is the ramp in sixteenths plus a Bayer offset from -8 to 7. At X + Y = 0 the value -8
      // becomes 0 after division and clamping; at 2046 the ramp is 1008, and 1015 / 16 gives the
      // top index 63.
      const int V = (X + Y) * 63 * 16 / (2 * N - 2) + Bayer[Y & 3][X & 3] - 8;
      Px[static_cast<size_t>(Y) * N + X] = static_cast<uint8_t>(std::clamp(V / 16, 0, 63));
    }
  TGifAssembler A(N, N, Pal, false);
  A.Frame(0, 0, N, N, Px, true, 0);
  return A.Finish();
}

// 400 frames on a 470 x 300 screen: a full first frame, then small moving sprites (and a full
// frame every 100), as screen recordings and sprite animations are stored.
std::vector<uint8_t> MakeSprites() {
  const int W = 470, H = 300;
  TGifAssembler A(W, H, Palette884(), true);
  // The first frame fills the whole screen, with 4-hundredths delays, inside a looping file.
  A.Frame(0, 0, W, H, PhotoIndices(W, H, 9), false, 4);
  std::mt19937 Rng(3);
  for (int F = 1; F < 400; ++F) {
    const bool Full = F % 100 == 0;
    // Sprites are 24 to 119 pixels wide and 16 to 95 high, placed so that Left + Fw < W. Full
    // frames draw nothing from Rng, so the sprite sequence is the same whatever the full-frame
    // spacing.
    const int Fw = Full ? W : 24 + static_cast<int>(Rng() % 96);
    const int Fh = Full ? H : 16 + static_cast<int>(Rng() % 80);
    const int Left = Full ? 0 : static_cast<int>(Rng() % (W - Fw));
    const int Top = Full ? 0 : static_cast<int>(Rng() % (H - Fh));
    std::vector<uint8_t> Px(static_cast<size_t>(Fw) * Fh);
    // A filled ellipse with indices 200 to 207 sits over horizontal stripes whose indices step by
    // 4 every 4 rows and move with the frame number.
    const int Cx = Fw / 2, Cy = Fh / 2, R2 = Cx * Cy / 2;
    for (int Y = 0; Y < Fh; ++Y)
      for (int X = 0; X < Fw; ++X) {
        const int Dx = X - Cx, Dy = Y - Cy;
        Px[static_cast<size_t>(Y) * Fw + X] = Dx * Dx + Dy * Dy < R2
                                                  ? static_cast<uint8_t>(200 + (X + F) % 8)
                                                  : static_cast<uint8_t>(((Y + F) / 4 % 8) << 2);
      }
    // Frames 100, 200 and 300 are replaced by a whole new photographic picture, each with its own
    // seed.
    if (Full) Px = PhotoIndices(W, H, 9 + F);
    A.Frame(Left, Top, Fw, Fh, Px, false, 4);
  }
  return A.Finish();
}

std::unique_ptr<TGIFImage> LoadImage(const std::vector<uint8_t>& Bytes) {
  auto Image = std::make_unique<TGIFImage>();
  TMemoryStream S;
  S.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  // Writing leaves the position at the end, so the stream is rewound before the load reads it.
  S.SetPosition(0);
  Image->LoadFromStream(S);
  return Image;
}

// Sums each frame's own extent rather than the logical screen, so a 24 x 16 sprite counts as 384
// pixels.
int64_t PixelCount(TGIFImage& Image) {
  int64_t N = 0;
  for (int I = 0; I < Image.FrameCount(); ++I)
    N +=
        int64_t{Image.Frames(I)->Item()->Extent().Width} * Image.Frames(I)->Item()->Extent().Height;
  return N;
}

void DecodeLZWOurs(benchmark::State& State, const TInput* In) {
  // The file is parsed once, outside the timed loop; only the LZW decode into 8-bit rows is timed.
  // Each frame's code stream is rewound first, because decoding reads it to the end.
  auto Image = LoadImage(In->Gif);
  std::vector<uint8_t> Rows;
  for (auto _ : State) {
    for (int I = 0; I < Image->FrameCount(); ++I) {
      TGIFFrame* F = Image->Frames(I);
      TGIFItem* Item = F->Item();
      const int W = Item->Extent().Width, H = Item->Extent().Height;
      Rows.assign(static_cast<size_t>(DIBStride(W, 8) * H), 0);
      bool Corrupt = false;
      Item->CodeStream()->SetPosition(0);
      DecodeLZW(*Item->CodeStream(), W, H, 8, F->IsInterlaced(), nullptr, Corrupt, Rows,
                Item->PixelBits(), true);
      benchmark::DoNotOptimize(Rows.data());
    }
  }
  State.SetItemsProcessed(State.iterations() * PixelCount(*Image));
}

void DecodeLZWGiflib(benchmark::State& State, const TInput* In) {
  int64_t Pixels = 0;
  // The baseline is given the raw file bytes on every iteration, and the pixel count comes from
  // its last call.
  for (auto _ : State) Pixels = bench::GiflibDecodeAll(In->Gif);
  State.SetItemsProcessed(State.iterations() * Pixels);
}

void DecodeBitmapOurs(benchmark::State& State, const TInput* In) {
  int64_t Pixels = 0;
  for (auto _ : State) {
    // The load and every frame's decoded bitmap are both inside the timed loop, so parsing is
    // included in this comparison.
    auto Image = LoadImage(In->Gif);
    for (int I = 0; I < Image->FrameCount(); ++I)
      benchmark::DoNotOptimize(Image->Frames(I)->DecodedBitmap()->ScanLine(0));
    Pixels = PixelCount(*Image);
  }
  State.SetItemsProcessed(State.iterations() * Pixels);
}

void DecodeBitmapGiflib(benchmark::State& State, const TInput* In) {
  std::vector<uint32_t> Out;
  int64_t Pixels = 0;
  for (auto _ : State) {
    // Out is kept across iterations and passed to each call.
    Pixels = bench::GiflibDecodeToRgba(In->Gif, Out);
    benchmark::DoNotOptimize(Out.data());
  }
  State.SetItemsProcessed(State.iterations() * Pixels);
}

// The first frame of an input as 8-bit rows (top-down, unpadded) with its palette.
struct TIndexed {
  int Width = 0, Height = 0;
  std::vector<uint8_t> TopDown, Dib, Palette;
};

// Decodes frame 0 into bottom-up DIB rows for the codec's encoder, then flips them into unpadded
// top-down rows for the baseline; with H = 3, top-down row 0 comes from buffer row 2. The palette
// is always 256 entries, 768 bytes.
TIndexed FirstFrameIndices(const TInput* In) {
  auto Image = LoadImage(In->Gif);
  TGIFItem* Item = Image->Frames(0)->Item();
  TIndexed R;
  R.Width = Item->Extent().Width;
  R.Height = Item->Extent().Height;
  const int64_t Stride = DIBStride(R.Width, 8);
  R.Dib.assign(static_cast<size_t>(Stride * R.Height), 0);
  bool Corrupt = false;
  Item->CodeStream()->SetPosition(0);
  DecodeLZW(*Item->CodeStream(), R.Width, R.Height, 8, Image->Frames(0)->IsInterlaced(), nullptr,
            Corrupt, R.Dib, Item->PixelBits(), true);
  R.TopDown.resize(static_cast<size_t>(R.Width) * R.Height);
  for (int Y = 0; Y < R.Height; ++Y)
    std::memcpy(&R.TopDown[static_cast<size_t>(Y) * R.Width],
                &R.Dib[static_cast<size_t>((R.Height - 1 - Y) * Stride)], R.Width);
  R.Palette.assign(768, 0);
  for (int C = 0; C < 256; ++C) {
    R.Palette[C * 3] = Item->FrameTable().Entries[C].Red;
    R.Palette[C * 3 + 1] = Item->FrameTable().Entries[C].Green;
    R.Palette[C * 3 + 2] = Item->FrameTable().Entries[C].Blue;
  }
  return R;
}

void EncodeOurs(benchmark::State& State, const TInput* In) {
  // Both encoders take only the first frame, prepared outside the timed loop, and both count W * H
  // items.
  const TIndexed Px = FirstFrameIndices(In);
  const TEncodeHeader Header{Px.Width, Px.Height, 8};
  for (auto _ : State) {
    TMemoryStream Out;
    EncodeImageData(Out, Header, Px.Dib.data(), static_cast<int64_t>(Px.Dib.size()), {});
    benchmark::DoNotOptimize(Out.Memory());
  }
  State.SetItemsProcessed(State.iterations() * Px.Width * Px.Height);
}

void EncodeGiflib(benchmark::State& State, const TInput* In) {
  const TIndexed Px = FirstFrameIndices(In);
  for (auto _ : State) {
    auto Out = bench::GiflibEncode(Px.TopDown, Px.Width, Px.Height, Px.Palette);
    benchmark::DoNotOptimize(Out.data());
  }
  State.SetItemsProcessed(State.iterations() * Px.Width * Px.Height);
}

// The fixed cost of one call: a 1 x 1 frame decoded to index rows, and to its bitmap.
std::vector<uint8_t> OnePixelGif() {
  // A two-colour palette of black and white, with its single pixel at index 1.
  TGifAssembler A(1, 1, {0, 0, 0, 255, 255, 255}, false);
  A.Frame(0, 0, 1, 1, {1}, false, 0);
  return A.Finish();
}

void FixedCostLZW(benchmark::State& State) {
  auto Image = LoadImage(OnePixelGif());
  TGIFItem* Item = Image->Frames(0)->Item();
  // Row is large enough for the one-pixel row; Corrupt is reused from one call to the next.
  uint8_t Row[4] = {};
  bool Corrupt = false;
  for (auto _ : State) {
    Item->CodeStream()->SetPosition(0);
    DecodeLZW(*Item->CodeStream(), 1, 1, 8, false, nullptr, Corrupt, Row, Item->PixelBits(), true);
    benchmark::DoNotOptimize(Row);
  }
}

void FixedCostBitmap(benchmark::State& State) {
  auto Image = LoadImage(OnePixelGif());
  TGIFFrame* Frame = Image->Frames(0);
  for (auto _ : State) {
    Frame->ReplaceBitmap();
    benchmark::DoNotOptimize(Frame->DecodedBitmap()->ScanLine(0));
  }
}

// Memory allocated on top of what was live before, at its peak, while one frame becomes its
// 32-bit bitmap; as a multiple of that bitmap's pixel bytes.
void PeakMemory(benchmark::State& State, const TInput* In) {
  auto Image = LoadImage(In->Gif);
  TGIFFrame* Frame = Image->Frames(0);
  const double Picture = 4.0 * Frame->Item()->Extent().Width * Frame->Item()->Extent().Height;
  double Ratio = 0;
  for (auto _ : State) {
    // ReplaceBitmap runs before the counters are reset, so only the allocations made while the
    // bitmap is rebuilt are counted. For a 2048 x 2048 frame Picture is 16,777,216 bytes, and a
    // 25,165,824-byte peak gives a ratio of 1.5.
    Frame->ReplaceBitmap();
    bench::LiveBytes = bench::PeakBytes = 0;
    bench::Counting = true;
    benchmark::DoNotOptimize(Frame->DecodedBitmap()->ScanLine(0));
    bench::Counting = false;
    Ratio = static_cast<double>(bench::PeakBytes) / Picture;
  }
  // Reports the ratio from the last of the fixed iterations that main sets.
  State.counters["peak_ratio"] = Ratio;
}

void Reduce(benchmark::State& State, TReductionMethod Method) {
  std::mt19937 Rng(11);
  std::uniform_int_distribution<int> Noise(-12, 12);
  const int W = 1024, H = 1024, Stride = W * 3;
  // The 24-bit noisy gradient is built once with seed 11, outside the timed loop, so only the
  // reduction is measured.
  std::vector<uint8_t> Rows(static_cast<size_t>(Stride) * H);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      uint8_t* P = &Rows[static_cast<size_t>(Y) * Stride + X * 3];
      P[0] = static_cast<uint8_t>(std::clamp((X + Y) / 8 + Noise(Rng), 0, 255));
      P[1] = static_cast<uint8_t>(std::clamp(Y / 4 + Noise(Rng), 0, 255));
      P[2] = static_cast<uint8_t>(
          std::clamp(128 + static_cast<int>(100 * std::sin(X / 140.0)) + Noise(Rng), 0, 255));
    }
  for (auto _ : State) {
    auto Out = ReduceRGBRows(W, H, Rows, Method);
    benchmark::DoNotOptimize(Out->Memory());
  }
  State.SetItemsProcessed(State.iterations() * W * H);
}

}  // namespace

int main(int argc, char** argv) {
  // The GIF codec is initialised before any input is made or loaded.
  InitializeGIFCodec();
  // Static so the inputs outlive registration. Each benchmark keeps a pointer into this vector, so
  // nothing may be added once registration starts, and Inputs[4] must remain photo2048.
  static std::vector<TInput> Inputs;
  Inputs.push_back({"photo1024", MakePhoto()});
  Inputs.push_back({"drawing1024", MakeDrawing()});
  Inputs.push_back({"anim118x170x40", MakeAnimation()});
  Inputs.push_back({"interlaced1024", MakeInterlaced()});
  Inputs.push_back({"photo2048", MakePhoto2048()});
  Inputs.push_back({"sprites470x300x400", MakeSprites()});
  std::vector<char*> Rest{argv[0]};
  for (int I = 1; I < argc; ++I) {
    // Arguments starting with -- go to the benchmark library along with argv[0]; every other
    // argument is loaded as a GIF file and named by its path.
    if (std::strncmp(argv[I], "--", 2) == 0) {
      Rest.push_back(argv[I]);
      continue;
    }
    TMemoryStream S;
    S.LoadFromFile(argv[I]);
    Inputs.push_back({argv[I], S.Bytes()});
  }
  for (const TInput& In : Inputs) {
    // Each input gets six paired benchmarks, such as DecodeLZW/ours/photo1024 against
    // DecodeLZW/giflib/photo1024.
    benchmark::RegisterBenchmark(("DecodeLZW/ours/" + In.Name).c_str(), DecodeLZWOurs, &In);
    benchmark::RegisterBenchmark(("DecodeLZW/giflib/" + In.Name).c_str(), DecodeLZWGiflib, &In);
    benchmark::RegisterBenchmark(("DecodeBitmap/ours/" + In.Name).c_str(), DecodeBitmapOurs, &In);
    benchmark::RegisterBenchmark(("DecodeBitmap/giflib/" + In.Name).c_str(), DecodeBitmapGiflib,
                                 &In);
    benchmark::RegisterBenchmark(("Encode/ours/" + In.Name).c_str(), EncodeOurs, &In);
    benchmark::RegisterBenchmark(("Encode/giflib/" + In.Name).c_str(), EncodeGiflib, &In);
  }
  benchmark::RegisterBenchmark("Fixed/ours/1x1-lzw", FixedCostLZW);
  benchmark::RegisterBenchmark("Fixed/ours/1x1-bitmap", FixedCostBitmap);
  // Three iterations are enough here, because only the allocation peak is reported, not the time.
  benchmark::RegisterBenchmark("PeakMemory/ours/photo2048", PeakMemory, &Inputs[4])->Iterations(3);
  const std::pair<const char*, TReductionMethod> Methods[] = {
      {"popularity", TReductionMethod::rmPopularity},
      {"median-cut", TReductionMethod::rmMedianCut},
      {"uniform784", TReductionMethod::rmUniform784},
      {"uniform666", TReductionMethod::rmUniform666},
      {"channel-cycle", TReductionMethod::rmChannelCycle},
      {"grey", TReductionMethod::rmGreyScale}};
  // Each reduction method gets its own Reduce/<name> benchmark, reported in milliseconds.
  for (const auto& [Name, Method] : Methods)
    benchmark::RegisterBenchmark((std::string("Reduce/") + Name).c_str(), Reduce, Method)
        ->Unit(benchmark::kMillisecond);
  int Argc = static_cast<int>(Rest.size());
  // Initialize is given only the -- options collected in Rest, so file names never reach the
  // library's flag parser.
  benchmark::Initialize(&Argc, Rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
