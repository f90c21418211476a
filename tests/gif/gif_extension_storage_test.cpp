// Extension data are kept compactly: a long chain of tiny sub-blocks, or a long run of
// extensions, costs memory in proportion to its bytes in the file, without an allocation per
// block or per extension, and is written back byte for byte.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/exceptions.h"
#include "gif/gif_image.h"
#include "gif_reader_fixtures.h"

namespace {

// Every allocation of this test program passes through here, so a test can count its own
// allocations and the bytes they asked for.
std::atomic<int64_t> Allocations{0};
std::atomic<int64_t> AllocatedBytes{0};

}  // namespace

// Kept out of line: inlined at a call site, the pairing of operator new with free() would look
// mismatched to the compiler.
[[gnu::noinline]] void* operator new(size_t Size) {
  ++Allocations;
  AllocatedBytes += static_cast<int64_t>(Size);
  if (void* P = std::malloc(Size == 0 ? 1 : Size)) return P;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* P) noexcept {
  std::free(P);
}
[[gnu::noinline]] void operator delete(void* P, size_t) noexcept {
  std::free(P);
}

namespace {

using namespace orn;
using namespace giftest;

constexpr int Blocks = 100000;

// The file's layout is the one the writer produces (screen flags, one 1x1 frame over a
// two-colour global table), so reading and writing again must give the same bytes.
TGIFBuilder Start() {
  TGIFBuilder G;
  G.Header().Word(1).Word(1).Raw({0x80, 0, 0}).Colors({{0, 0, 0}, {255, 255, 255}});
  return G;
}

TGIFBuilder& OnePixelImage(TGIFBuilder& G) {
  return G.Image(0, 0, 1, 1, LiteralLZW(2, {1}));
}

// A comment of Blocks one-byte sub-blocks, the i-th holding the byte i mod 251.
TGIFBuilder& TinyBlockComment(TGIFBuilder& G) {
  G.Raw({0x21, 0xFE});
  for (int I = 0; I < Blocks; ++I) G.Raw({1, I % 251});
  return G.Raw({0});
}

struct TLoadCount {
  std::unique_ptr<TGIFImage> Image;
  int64_t Allocations;
  int64_t Bytes;  // asked for while loading, freed or not
};

TLoadCount CountedLoad(const Bytes& Data) {
  TMemoryStream S;
  Fill(S, Data);
  auto Image = std::make_unique<TGIFImage>();
  const int64_t Before = Allocations, BytesBefore = AllocatedBytes;
  Image->LoadGIFData(static_cast<int64_t>(Data.size()), S, false);
  return {std::move(Image), Allocations - Before, AllocatedBytes - BytesBefore};
}

void ExpectTinyBlocks(const TCompactStrings& Lines) {
  ASSERT_EQ(Lines.Count(), Blocks);
  for (int I = 0; I < Blocks; I += 997) EXPECT_EQ(Lines[I], std::string(1, char(I % 251)));
}

TEST(GIFExtensionStorage, CommentOfTinySubBlocks) {
  struct TCase {
    const char* Name;
    bool BeforeImage;  // a frame comment; otherwise the image comment after the last frame
  };
  for (const TCase& C : {TCase{"frame comment", true}, TCase{"image comment", false}}) {
    SCOPED_TRACE(C.Name);
    TGIFBuilder G = Start();
    if (C.BeforeImage) {
      TinyBlockComment(G);
      OnePixelImage(G);
    } else {
      OnePixelImage(G);
      TinyBlockComment(G);
    }
    G.Trailer();
    TLoadCount L = CountedLoad(G.B);
    // A handful of allocations for the whole chain, not one per block; each two-byte block
    // of the file costs its byte and a 4-byte end, taken once (the image comment is the
    // extension's list, taken over).
    EXPECT_LT(L.Allocations, 100);
    EXPECT_LE(L.Bytes, static_cast<int64_t>(G.B.size()) * 5 / 2 + 4096);
    ASSERT_EQ(L.Image->FrameCount(), 1);
    ExpectTinyBlocks(C.BeforeImage ? *L.Image->Frames(0)->LookupComment(false)
                                   : L.Image->ImageComment());
    EXPECT_EQ(Saved(*L.Image), G.B);
  }
}

TEST(GIFExtensionStorage, LongRunOfGraphicControls) {
  struct TCase {
    const char* Name;
    int Flags;  // the last one's transparency and disposal reach the frame
  };
  for (const TCase& C : {TCase{"empty", 0}, TCase{"transparent, disposal 2", 0x01 | (2 << 2)}}) {
    SCOPED_TRACE(C.Name);
    TGIFBuilder G = Start();
    // Delays 0..6 hundredths; the last one carries the largest, which the writer puts back.
    for (int I = 0; I + 1 < Blocks; ++I) G.GraphicControl(0, I % 7, 1);
    G.GraphicControl(C.Flags, 6, 1);
    OnePixelImage(G).Trailer();
    TLoadCount L = CountedLoad(G.B);
    // Extensions are stored in blocks of many, not allocated one by one: 32 bytes each for
    // the 8 of the file.
    EXPECT_LT(L.Allocations, Blocks / 8);
    EXPECT_LE(L.Bytes, static_cast<int64_t>(G.B.size()) * 9 / 2);
    TGIFFrame& F = *L.Image->Frames(0);
    ASSERT_TRUE(F.ExtensionList());
    EXPECT_EQ(F.ExtensionList()->size(), static_cast<size_t>(Blocks));
    EXPECT_EQ(F.DelayMs(), 60);
    EXPECT_EQ(F.KeyColor(), C.Flags ? RGB(255, 255, 255) : clNone);
    EXPECT_EQ(static_cast<int>(F.DisposeMode()), (C.Flags >> 2) & 7);
    EXPECT_EQ(Saved(*L.Image), G.B);
  }
}

TEST(GIFExtensionStorage, CompactStrings) {
  TCompactStrings L;
  EXPECT_EQ(L.Add("ab"), 0);
  EXPECT_EQ(L.Add(""), 1);
  EXPECT_EQ(L.Add(std::string("\0z\xFF", 3)), 2);
  EXPECT_EQ(L.Items(), (std::vector<std::string>{"ab", "", std::string("\0z\xFF", 3)}));
  EXPECT_THROW(L.Strings(3), EListError);
  EXPECT_THROW(L.Strings(-1), EListError);
  // Appending a list to itself doubles it.
  L.AddStrings(L);
  EXPECT_EQ(L.Count(), 6);
  EXPECT_EQ(L[5], std::string("\0z\xFF", 3));
  EXPECT_EQ(L[3], "ab");
  TCompactStrings Copy = L;
  EXPECT_EQ(Copy, L);
  L.Clear();
  EXPECT_EQ(L.Count(), 0);
  EXPECT_NE(Copy, L);
}

}  // namespace
