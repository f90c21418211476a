/*
 * Exercises the GIF writer end to end: frames are added as bitmaps or loaded from GIF bytes, then
 * saved through the test helper or the stream and data methods. The bytes are checked by parsing
 * them with ParseGIF and by loading them back into a fresh TGIFImage. Several tests also inspect
 * the image after saving, because a save encodes frames in place, fills the global table and sets
 * the logical size, and a later save reuses that encoded data. Failure cases check which exception
 * is raised, that the target stream keeps its earlier bytes, and what state each frame keeps
 * afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exceptions.h"
#include "gif/color_reduction.h"
#include "gif/encode_test_util.h"
#include "gif/gif_image.h"
#include "gif/gif_reader_fixtures.h"
#include "gif/write_test_util.h"

using namespace orn;
using namespace orn::testing;
using giftest::LoadedFromStream;
using giftest::Saved;

namespace {

// A 24-bit picture of a few colours that vary over the picture.
TColor Pattern(int X, int Y) {
  // Index (X + 2*Y) mod 6 makes neighbouring pixels and rows differ; for example (1, 2) gives 5,
  // the RGB(10, 20, 30) entry. Only these six colours ever occur, so a popularity palette can hold
  // them all exactly.
  static const TColor Colors[] = {clRed, clLime, clBlue, clWhite, clBlack, RGB(10, 20, 30)};
  return Colors[(X + 2 * Y) % 6];
}

// Checks the size first, then compares every decoded pixel with Pixel; the ASSERTs return only
// from this helper, so a mismatch stops the pixel loop but the calling test carries on.
void ExpectPixels(TGIFFrame& F, int W, int H, const std::function<TColor(int, int)>& Pixel) {
  TBitmap* B = F.DecodedBitmap();
  ASSERT_EQ(B->Width(), W);
  ASSERT_EQ(B->Height(), H);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) ASSERT_EQ(B->Canvas().Pixels(X, Y), Pixel(X, Y)) << X << "," << Y;
}

// Runs Call and expects an EInvalidGraphicOperation whose text equals Message exactly; no throw is
// reported as a failure, while an exception of another type is not caught here and ends the test
// with that error.
template <typename F>
void ExpectGIFError(F&& Call, const char* Message) {
  try {
    Call();
    ADD_FAILURE() << "no error, expected " << Message;
  } catch (const EInvalidGraphicOperation& E) {
    EXPECT_STREQ(E.what(), Message);
  }
}

}  // namespace

TEST(GIFWrite, OneBitmapIsA87aImageWithAFullGlobalTable) {
  TGIFImage I;
  auto B = Bitmap24(7, 5, Pattern);
  I.AppendFrame(B.get());
  const std::vector<uint8_t> Bytes = Saved(I);
  const TParsedGIF G = ParseGIF(Bytes);
  ASSERT_EQ(G.Error, "");
  // Without extensions, looping or comments, the writer picks the older 87a signature.
  EXPECT_EQ(G.Signature, "GIF87a");
  EXPECT_EQ(G.Width, 7);
  EXPECT_EQ(G.Height, 5);
  // In the GIF screen descriptor 0xF7 means global table present, colour resolution 7 and size
  // field 7, so 2^(7+1) = 256 entries, matching the table length checked next.
  EXPECT_EQ(G.ScreenPacked, 0xF7);
  EXPECT_EQ(G.GlobalTable.size(), 256u * 3);
  ASSERT_EQ(G.Blocks.size(), 1u);  // no extension
  const TParsedBlock& Img = G.Blocks[0];
  EXPECT_EQ(Img.Kind, ',');
  EXPECT_EQ(Img.Packed(), 0x00);
  // The image descriptor's fixed part: left and top 0, width 7 and height 5 as little-endian
  // words, then a packed byte of 0, meaning no local table and no interlace.
  EXPECT_EQ(Img.Fixed, std::vector<uint8_t>({0, 0, 0, 0, 7, 0, 5, 0, 0}));
  // The first data byte is the LZW minimum code size, 8 for a 256-entry table.
  EXPECT_EQ(Img.Data[0], 8);
  // The parser's length equals the byte count, so nothing follows the trailer.
  EXPECT_EQ(G.Length, Bytes.size());
  // The popularity palette keeps the six colours exactly.
  auto Back = LoadedFromStream(Bytes);
  ASSERT_EQ(Back->FrameCount(), 1);
  ExpectPixels(*Back->Frames(0), 7, 5, Pattern);
  // The image was changed by the save: encoded frame, global table, logical size.
  EXPECT_TRUE(I.Frames(0)->Item()->CodeStream());
  EXPECT_FALSE(I.Frames(0)->HasLocalTable());
  EXPECT_EQ(I.GlobalData()->GlobalTable().EntryCount, 256);
  EXPECT_EQ(I.GlobalData()->GlobalBits(), 8);
  EXPECT_EQ(I.Frames(0)->Item()->PixelBits(), 8);
}

TEST(GIFWrite, SecondBitmapGetsALocalTableAnd89a) {
  TGIFImage I;
  auto A = Bitmap24(4, 4, Pattern);
  auto B = Bitmap24(3, 6, [](int X, int Y) { return Pattern(Y, X + 1); });
  I.AppendFrame(A.get());
  I.AppendFrame(B.get());
  const std::vector<uint8_t> Bytes = Saved(I);
  const TParsedGIF G = ParseGIF(Bytes);
  ASSERT_EQ(G.Error, "");
  // Two frames alone, with no extension, already give GIF89a; the logical size 4x6 is the largest
  // width and the largest height over both frames.
  EXPECT_EQ(G.Signature, "GIF89a");
  EXPECT_EQ(G.Width, 4);
  EXPECT_EQ(G.Height, 6);
  const auto Images = G.Images();
  ASSERT_EQ(Images.size(), 2u);
  EXPECT_EQ(G.Blocks.size(), 2u);  // still no extensions
  EXPECT_EQ(Images[0].Packed(), 0x00);
  // 0x87 is the local table flag plus size field 7, so the second frame carries its own 256-entry
  // table while the first uses the global one.
  EXPECT_EQ(Images[1].Packed(), 0x87);
  EXPECT_EQ(Images[1].LocalTable.size(), 256u * 3);
  // The first frame's colours form the global table: its most frequent colour comes first.
  const TGIFTriple First = I.Frames(0)->Item()->FrameTable().Entries[0];
  EXPECT_EQ(G.GlobalTable[0], First.Red);
  EXPECT_EQ(G.GlobalTable[1], First.Green);
  EXPECT_EQ(G.GlobalTable[2], First.Blue);
  auto Back = LoadedFromStream(Bytes);
  ASSERT_EQ(Back->FrameCount(), 2);
  ExpectPixels(*Back->Frames(0), 4, 4, Pattern);
  ExpectPixels(*Back->Frames(1), 3, 6, [](int X, int Y) { return Pattern(Y, X + 1); });
}

TEST(GIFWrite, IndexedBitmapsKeepTheirOwnColoursAndDepth) {
  const std::vector<TColor> Sixteen = {clBlack, clMaroon,  clGreen,  clOlive, clNavy, clPurple,
                                       clTeal,  clGray,    clSilver, clRed,   clLime, clYellow,
                                       clBlue,  clFuchsia, clAqua,   clWhite};
  struct Case {
    int Bits, MinCode, Entries;
    uint8_t Packed;
  };
  // Each case pairs a bitmap depth with its GIF numbers: the screen packed byte sets the global
  // flag and a size field giving 2, 16 or 256 entries, and the minimum code size equals the depth
  // except at 1 bit, where GIF's minimum of 2 applies.
  for (const Case& C : {Case{1, 2, 2, 0x80}, Case{4, 4, 16, 0xB3}, Case{8, 8, 256, 0xF7}}) {
    SCOPED_TRACE(C.Bits);
    // Index stays below both the table size and the sixteen colours supplied; at 1 bit it only
    // yields 0 or 1, e.g. (1, 0) gives 3 % 2 = 1.
    auto Index = [&](int X, int Y) { return (X * 3 + Y) % C.Entries % 16; };
    auto B = IndexedBitmap(9, 4, C.Bits, Sixteen, Index);
    TGIFImage I;
    I.AppendFrame(B.get());
    const std::vector<uint8_t> Bytes = Saved(I);
    const TParsedGIF G = ParseGIF(Bytes);
    ASSERT_EQ(G.Error, "");
    EXPECT_EQ(G.ScreenPacked, C.Packed);
    EXPECT_EQ(G.GlobalTable.size(), 3u * C.Entries);
    EXPECT_EQ(G.Images()[0].Data[0], C.MinCode);
    // The code data hold the bitmap's own indices, top row first.
    std::vector<uint8_t> Expected;
    for (int Y = 0; Y < 4; ++Y)
      for (int X = 0; X < 9; ++X) Expected.push_back(static_cast<uint8_t>(Index(X, Y)));
    // Decoding the LZW data must give the source indices unchanged, so an indexed bitmap is
    // written without colour reduction or remapping.
    EXPECT_EQ(DecodeGIFBlock(G.Images()[0].Data).Pixels, Expected);
    auto Back = LoadedFromStream(Bytes);
    ExpectPixels(*Back->Frames(0), 9, 4, [&](int X, int Y) { return Sixteen[Index(X, Y)]; });
  }
}

TEST(GIFWrite, GraphicControlFromDelayKeyAndDisposal) {
  struct Case {
    uint16_t Delay;
    TColor Key;
    TGIFDisposal Dispose;
    bool Expect;
    uint8_t Packed;
    int Field;
  };
  // Delay is given in milliseconds and written in hundredths, truncated: 250 becomes 25 and 5
  // becomes 0, yet a nonzero delay still forces the extension. Disposal sits in bits 2 to 4 of the
  // packed byte, so restore-background gives 0x08 and mode 7 gives 0x1C; a key colour sets the
  // transparency bit 0x01. With none of these the frame gets no graphic control block and the file
  // stays 87a.
  const std::vector<Case> Cases = {
      {250, clNone, TGIFDisposal::gdUnspecified, true, 0x00, 25},
      {5, clNone, TGIFDisposal::gdUnspecified, true, 0x00, 0},
      {0, clNone, TGIFDisposal::gdRestoreBackground, true, 0x08, 0},
      {0, clNone, static_cast<TGIFDisposal>(7), true, 0x1C, 0},
      {0, clRed, TGIFDisposal::gdUnspecified, true, 0x01, 0},
      {0, clNone, TGIFDisposal::gdUnspecified, false, 0, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Delay);
    TGIFImage I;
    auto B = Bitmap24(2, 2, [](int X, int) { return X ? clRed : clBlue; });
    I.AppendFrame(B.get());
    TGIFFrame& F = *I.Frames(0);
    F.SetDelayMs(C.Delay);
    F.SetKeyColor(C.Key);
    F.SetDisposeMode(C.Dispose);
    const TParsedGIF G = ParseGIF(Saved(I));
    ASSERT_EQ(G.Error, "");
    ASSERT_EQ(G.Blocks.size(), C.Expect ? 2u : 1u);
    EXPECT_EQ(G.Signature, C.Expect ? "GIF89a" : "GIF87a");
    if (!C.Expect) continue;
    const TParsedBlock& E = G.Blocks[0];
    EXPECT_EQ(E.Label, 0xF9);
    // Fixed holds the size byte, which is 4 for a graphic control extension, the packed byte, the
    // delay word, the transparent index and the closing zero checked below.
    EXPECT_EQ(E.Fixed[0], 4);
    EXPECT_EQ(E.Fixed[1], C.Packed);
    EXPECT_EQ(E.Fixed[2] | E.Fixed[3] << 8, C.Field);
    EXPECT_EQ(E.Fixed[5], 0);
    if (C.Key != clNone) {
      // The transparent index is wherever red landed in the frame's own table after encoding.
      EXPECT_EQ(E.Fixed[4], ColorIndexInTable(F.Item()->FrameTable(), clRed));
    }
  }
}

TEST(GIFWrite, KeyColourBecomesTheFirstMatchingIndexOrClearsTheFlag) {
  // Table: black, red, green, red. The read frame has transparent index 3 (red).
  giftest::TGIFBuilder G;
  G.Header().Screen(2, 1, {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 0, 0}});
  // Flags 0x01|0x02 set transparency and user input, with delay 7 and transparent index 3, the
  // second red entry of the table.
  G.GraphicControl(0x01 | 0x02, 7, 3).Image(0, 0, 2, 1, giftest::LiteralLZW(2, {0, 3})).Trailer();
  auto I = LoadedFromStream(G.B);
  ASSERT_EQ(I->Frames(0)->KeyColor(), clRed);
  {
    const TParsedGIF P = ParseGIF(Saved(*I));
    ASSERT_EQ(P.Error, "");
    const TParsedBlock& E = P.Blocks[0];
    EXPECT_EQ(E.Fixed[1], 0x03);  // user-input bit kept, transparency set
    EXPECT_EQ(E.Fixed[4], 1);     // the first red
    EXPECT_EQ(E.Fixed[2], 7);
  }
  I->Frames(0)->SetKeyColor(RGB(1, 2, 3));  // not in the table
  {
    const TParsedGIF P = ParseGIF(Saved(*I));
    const TParsedBlock& E = P.Blocks[0];
    EXPECT_EQ(E.Fixed[1], 0x02);  // transparency cleared
    EXPECT_EQ(E.Fixed[4], 1);     // index byte left as it was
  }
}

TEST(GIFWrite, LoopingExtension) {
  auto B = Bitmap24(2, 2, Pattern);
  {  // a single frame never loops
    TGIFImage I;
    I.AppendFrame(B.get());
    I.SetLoopEnabled(true);
    const TParsedGIF P = ParseGIF(Saved(I));
    EXPECT_EQ(P.Blocks.size(), 1u);
    EXPECT_EQ(P.Signature, "GIF87a");
  }
  // Counts 0 and 0x1234 check that the loop count is written low byte first in the NETSCAPE2.0
  // application block, including the zero count.
  for (uint16_t Count : {uint16_t{0}, uint16_t{0x1234}}) {
    TGIFImage I;
    I.AppendFrame(B.get());
    I.AppendFrame(B.get());
    I.SetLoopEnabled(true);
    I.SetLoopCount(Count);
    const std::vector<uint8_t> Bytes = Saved(I);
    const TParsedGIF P = ParseGIF(Bytes);
    ASSERT_EQ(P.Error, "");
    ASSERT_EQ(P.Blocks[0].Label, 0xFF);
    const std::vector<uint8_t> Expected = {0x21,
                                           0xFF,
                                           0x0B,
                                           'N',
                                           'E',
                                           'T',
                                           'S',
                                           'C',
                                           'A',
                                           'P',
                                           'E',
                                           '2',
                                           '.',
                                           '0',
                                           0x03,
                                           0x01,
                                           static_cast<uint8_t>(Count & 0xFF),
                                           static_cast<uint8_t>(Count >> 8),
                                           0x00};
    // The loop block sits directly after the 6-byte header, the 7-byte screen descriptor and the
    // global table, so it comes before the first frame.
    const size_t At = 6 + 7 + P.GlobalTable.size();
    EXPECT_EQ(std::vector<uint8_t>(Bytes.begin() + At, Bytes.begin() + At + Expected.size()),
              Expected);
    auto Back = LoadedFromStream(Bytes);
    EXPECT_TRUE(Back->LoopEnabled());
    EXPECT_EQ(Back->LoopCount(), Count);
  }
}

TEST(GIFWrite, ImageCommentSubBlocks) {
  TGIFImage I;
  auto B = Bitmap24(2, 2, Pattern);
  I.AppendFrame(B.get());
  // The empty line is dropped and the 300-character line is cut to one 255-byte sub-block, as the
  // expected sub-blocks below show.
  I.ImageComment().Add("");
  I.ImageComment().Add(std::string(300, 'x'));
  I.ImageComment().Add("ok");
  const std::vector<uint8_t> Bytes = Saved(I);
  const TParsedGIF P = ParseGIF(Bytes);
  ASSERT_EQ(P.Error, "");
  EXPECT_EQ(P.Signature, "GIF89a");
  ASSERT_EQ(P.Blocks.size(), 2u);
  EXPECT_EQ(P.Blocks.back().Label, 0xFE);  // after the last frame
  EXPECT_EQ(P.Blocks.back().SubBlocks, std::vector<std::string>({std::string(255, 'x'), "ok"}));
  // Comment introducer and label, the 255-byte sub-block, the two-byte "ok" sub-block, the chain's
  // zero terminator, then the 0x3B trailer end the file.
  std::vector<uint8_t> Tail = {0x21, 0xFE, 0xFF};
  Tail.insert(Tail.end(), 255, 'x');
  Tail.insert(Tail.end(), {0x02, 'o', 'k', 0x00, 0x3B});
  EXPECT_EQ(std::vector<uint8_t>(Bytes.end() - Tail.size(), Bytes.end()), Tail);
}

TEST(GIFWrite, EmptyFrameCommentIsDroppedAndRaisesNothing) {
  TGIFImage I;
  auto B = Bitmap24(2, 2, Pattern);
  I.AppendFrame(B.get());
  I.Frames(0)->LookupComment(true);  // a comment extension with no lines
  const TParsedGIF P = ParseGIF(Saved(I));
  EXPECT_EQ(P.Signature, "GIF87a");
  EXPECT_EQ(P.Blocks.size(), 1u);
  // Saving also removed the empty comment extension from the frame itself, not just from the
  // output.
  EXPECT_TRUE(I.Frames(0)->ExtensionList()->empty());
  // A frame comment with text is kept, before the frame's image.
  I.Frames(0)->CommentLines()->Add("frame note");
  const TParsedGIF Q = ParseGIF(Saved(I));
  EXPECT_EQ(Q.Signature, "GIF89a");
  ASSERT_EQ(Q.Blocks.size(), 2u);
  EXPECT_EQ(Q.Blocks[0].Label, 0xFE);
  EXPECT_EQ(Q.Blocks[0].SubBlocks, std::vector<std::string>({"frame note"}));
}

TEST(GIFWrite, BackgroundIndex) {
  // Three colours seen once each: the global table starts red, lime, blue.
  auto B = Bitmap24(3, 1, [](int X, int) { return X == 0 ? clRed : X == 1 ? clLime : clBlue; });
  // The table starts red, lime, blue, so lime maps to 1 and blue to 2; a colour missing from the
  // table and clNone both give index 0.
  for (auto [Back, Index] : {std::pair{clLime, 1}, std::pair{clBlue, 2}, std::pair{RGB(1, 1, 1), 0},
                             std::pair{clNone, 0}}) {
    TGIFImage I;
    I.AppendFrame(B.get());
    I.SetBackColor(Back);
    EXPECT_EQ(ParseGIF(Saved(I)).Background, Index) << std::hex << Back;
  }
}

// Each failure must leave the target with exactly the bytes it had before the call, here the one
// marker byte 0x55.
TEST(GIFWrite, FailingSaveLeavesTheTargetAlone) {
  {  // no frames
    TGIFImage I;
    TMemoryStream Target;
    Target.WriteByte(0x55);
    ExpectGIFError([&] { I.SaveToStream(Target); }, SGIFNoData);
    EXPECT_EQ(Target.Bytes(), std::vector<uint8_t>{0x55});
  }
  {  // second frame with an empty bitmap and no code data
    TGIFImage I;
    auto A = Bitmap24(3, 3, Pattern);
    I.AppendFrame(A.get());
    I.AppendFrame(A.get());
    // An empty bitmap with no code data cannot be encoded, so the second frame raises SGIFNoData
    // after the first frame was already encoded.
    I.Frames(1)->FrameBitmap()->SetSize(0, 0);
    TMemoryStream Target;
    Target.WriteByte(0x55);
    ExpectGIFError([&] { I.SaveToStream(Target); }, SGIFNoData);
    EXPECT_EQ(Target.Bytes(), std::vector<uint8_t>{0x55});
    ASSERT_TRUE(I.Frames(0)->Item()->CodeStream());  // the first frame keeps its new data
    EXPECT_GT(I.Frames(0)->Item()->CodeStream()->Size(), 0);
    // The global table built from frame 0 also survives the failed save.
    EXPECT_EQ(I.GlobalData()->GlobalTable().EntryCount, 256);
  }
  {  // a frame without a bitmap
    TGIFImage I;
    auto A = Bitmap24(3, 3, Pattern);
    I.AppendFrame(A.get());
    I.Frames(0)->ResetBitmap();
    ExpectGIFError([&] { Saved(I); }, SGIFNoData);
  }
  {  // a global table whose size is not a power of two
    TGIFImage I;
    auto A = Bitmap24(3, 3, Pattern);
    I.AppendFrame(A.get());
    // A first save fills the global table, which is then given a count of 3, not a power of two,
    // so the next save raises SGIFColorCount and writes nothing.
    Saved(I);
    TGIFPaletteRec Odd = I.GlobalData()->GlobalTable();
    Odd.EntryCount = 3;
    I.GlobalData()->SetGlobalTable(Odd);
    TMemoryStream Target;
    ExpectGIFError([&] { I.SaveToStream(Target); }, SGIFColorCount);
    EXPECT_EQ(Target.Size(), 0);
  }
}

TEST(GIFWrite, EncodeDIBStreamRejectsOtherDepthsAndShortFiles) {
  TGIFImage I;
  auto A = Bitmap24(3, 3, Pattern);
  I.AppendFrame(A.get());
  TGIFFrame& F = *I.Frames(0);
  TMemoryStream Bmp24;
  A->SaveToStream(Bmp24);
  // A plain 24-bit bitmap stream is refused; an indexed one, such as the grey reduction below, is
  // accepted.
  ExpectGIFError([&] { F.EncodeDIBStream(Bmp24); }, SGIFEncodeError);

  auto Reduced = ReduceBitmap(*A, TReductionMethod::rmGreyScale);
  // Cuts at 20 bytes, at 600 bytes and one byte before the end are each refused, so a stream
  // shortened anywhere from its start to its last byte fails with SGIFEncodeError.
  for (int64_t Cut : {int64_t{20}, int64_t{600}, Reduced->Size() - 1}) {
    TMemoryStream Short;
    Short.WriteBuffer(Reduced->Memory(), Cut);
    ExpectGIFError([&] { F.EncodeDIBStream(Short); }, SGIFEncodeError);
  }
  // The whole file encodes; the grey palette becomes the frame table.
  F.EncodeDIBStream(*Reduced);
  EXPECT_EQ(F.Item()->FrameTable().EntryCount, 256);
  // The grey palette maps index n to level n, so entry 200 has green 200, and the frame's extent
  // comes from the 3x3 source.
  EXPECT_EQ(F.Item()->FrameTable().Entries[200].Green, 200);
  EXPECT_EQ(F.Item()->Extent().Width, 3);
  EXPECT_EQ(F.Item()->Extent().Height, 3);
}

TEST(GIFWrite, GreyFramesAndTheDefaultMethod) {
  auto A = Bitmap24(4, 2, Pattern);
  {
    TGIFImage I;
    I.AppendFrame(A.get());
    I.Frames(0)->SetUseGrayPalette(true);
    Saved(I);
    EXPECT_EQ(I.GlobalData()->GlobalTable().Entries[77].Red, 77);  // grey ramp
  }
  // The module-wide method is put back however the test ends.
  struct TRestore {
    TReductionMethod Old = DefaultReduction;
    ~TRestore() { DefaultReduction = Old; }
  } Restore;
  // With grey as the module default, a frame not set to grey is switched to it by the save.
  DefaultReduction = TReductionMethod::rmGreyScale;
  TGIFImage I;
  I.AppendFrame(A.get());
  Saved(I);
  EXPECT_TRUE(I.Frames(0)->UseGrayPalette());
  // Any other default leaves the flag off; the uniform 666 method gives a 216-colour cube whose
  // last entry, 215, has full blue.
  DefaultReduction = TReductionMethod::rmUniform666;
  TGIFImage U;
  U.AppendFrame(A.get());
  Saved(U);
  EXPECT_FALSE(U.Frames(0)->UseGrayPalette());
  EXPECT_EQ(U.GlobalData()->GlobalTable().Entries[215].Blue, 255);  // the 6x6x6 cube
}

TEST(GIFWrite, ProgressAndCancelWhileEncoding) {
  auto A = Bitmap24(5, 4, Pattern);
  TGIFImage I;
  I.AppendFrame(A.get());
  I.Frames(0)->SetDelayMs(120);
  std::vector<std::pair<TProgressStage, int>> Log;
  I.OnProgress = [&](TObject* Sender, TProgressStage S, uint8_t P, bool Redraw, const TRect& R,
                     const std::string&) {
    EXPECT_EQ(Sender, &I);
    EXPECT_FALSE(Redraw);
    EXPECT_TRUE(R.IsEmpty());
    Log.push_back({S, P});
  };
  Saved(I);
  // starting, one report per row, ending; decoding for the logical size may add its own.
  ASSERT_GE(Log.size(), 6u);
  EXPECT_EQ(Log[0], std::make_pair(TProgressStage::psStarting, 0));
  // The 5x4 bitmap has four rows, so reports one to four follow the start, the fourth of them at
  // 100, and the end report comes sixth.
  EXPECT_EQ(Log[4], std::make_pair(TProgressStage::psRunning, 100));
  EXPECT_EQ(Log[5], std::make_pair(TProgressStage::psEnding, 100));

  TGIFImage C;
  C.AppendFrame(A.get());
  C.Frames(0)->SetDelayMs(120);
  C.Frames(0)->SetOrigin(TPoint{2, 3});
  // Aborting at the first row report shows what EAbort does to a frame: it gets a fresh item
  // without code data and loses its delay and origin, while its bitmap is kept.
  C.OnProgress = [&](TObject*, TProgressStage S, uint8_t, bool, const TRect&, const std::string&) {
    if (S == TProgressStage::psRunning) throw EAbort();
  };
  TMemoryStream Target;
  EXPECT_THROW(C.SaveToStream(Target), EAbort);
  EXPECT_EQ(Target.Size(), 0);
  TGIFFrame& F = *C.Frames(0);
  EXPECT_FALSE(F.Item()->CodeStream());  // a fresh item
  EXPECT_EQ(F.DelayMs(), 0);
  EXPECT_EQ(F.Origin(), (TPoint{0, 0}));
  EXPECT_TRUE(F.FrameBitmap());  // the bitmap stays, so a later save can encode it
  C.OnProgress = nullptr;
  // With the handler cleared, the kept bitmap encodes and the save succeeds.
  EXPECT_EQ(ParseGIF(Saved(C)).Error, "");
}

TEST(GIFWrite, SecondSaveEncodesNothingAndWritesTheSameBytes) {
  TGIFImage I;
  auto A = Bitmap24(6, 3, Pattern);
  I.AppendFrame(A.get());
  I.AppendFrame(A.get());
  I.Frames(1)->SetDelayMs(40);
  // The first save encodes both frames; the second finds code streams in place, keeps the same
  // stream object and writes identical bytes.
  const std::vector<uint8_t> First = Saved(I);
  const TMemoryStream* Code = I.Frames(0)->Item()->CodeStream();
  EXPECT_EQ(Saved(I), First);
  EXPECT_EQ(I.Frames(0)->Item()->CodeStream(), Code);
  // A read image that the writer made is written back byte for byte.
  auto Back = LoadedFromStream(First);
  EXPECT_EQ(Saved(*Back), First);
}

TEST(GIFWrite, RoundTripThroughTheModelKeepsEverything) {
  auto A = Bitmap24(6, 4, Pattern);
  auto B = Bitmap24(3, 3, [](int X, int Y) { return (X + Y) % 2 ? clYellow : clNavy; });
  auto C = Bitmap24(8, 2, [](int X, int) { return RGB(static_cast<uint8_t>(X * 30), 7, 9); });
  TGIFImage I;
  I.AppendFrame(A.get());
  I.AppendFrame(B.get());
  I.AppendFrame(C.get());
  I.Frames(0)->SetDelayMs(100);
  I.Frames(1)->SetDelayMs(2500);
  I.Frames(1)->SetOrigin(TPoint{4, 2});
  I.Frames(1)->SetKeyColor(clYellow);
  I.Frames(1)->SetDisposeMode(TGIFDisposal::gdRestoreBackground);
  I.Frames(2)->SetDisposeMode(TGIFDisposal::gdRestorePrevious);
  I.Frames(2)->SetOrigin(TPoint{1, 5});
  I.SetLoopEnabled(true);
  I.SetLoopCount(3);
  I.ImageComment().Add("made by a test");

  for (bool ViaData : {false, true}) {
    SCOPED_TRACE(ViaData ? "WriteData/ReadData" : "SaveToStream/LoadFromStream");
    TMemoryStream S;
    if (ViaData)
      I.WriteData(S);
    else
      I.SaveToStream(S);
    S.SetPosition(0);
    // WriteData puts a 32-bit length of what follows in front of the GIF stream; ReadData reads
    // that length, so the position is rewound to include it.
    if (ViaData) {
      uint32_t N = S.ReadDWord();
      EXPECT_EQ(N, S.Size() - 4);
      S.SetPosition(0);
    }
    TGIFImage R;
    if (ViaData)
      R.ReadData(S);
    else
      R.LoadFromStream(S);
    ASSERT_EQ(R.FrameCount(), 3);
    // The logical size is the largest right and bottom edge: width max(6, 4+3, 1+8) = 9, height
    // max(4, 2+3, 5+2) = 7.
    EXPECT_EQ(R.LogicalWidth(), 9);
    EXPECT_EQ(R.LogicalHeight(), 7);
    EXPECT_TRUE(R.LoopEnabled());
    EXPECT_EQ(R.LoopCount(), 3);
    ASSERT_EQ(R.ImageComment().Count(), 1);
    EXPECT_EQ(R.ImageComment()[0], "made by a test");
    // Frame 2 had no delay set, so it reads back as 0, and only frame 1 was given a key colour.
    const uint16_t Delays[] = {100, 2500, 0};
    const TGIFDisposal Disposals[] = {TGIFDisposal::gdUnspecified,
                                      TGIFDisposal::gdRestoreBackground,
                                      TGIFDisposal::gdRestorePrevious};
    const TColor Keys[] = {clNone, clYellow, clNone};
    const TPoint Origins[] = {{0, 0}, {4, 2}, {1, 5}};
    for (int K = 0; K < 3; ++K) {
      TGIFFrame& F = *R.Frames(K);
      EXPECT_EQ(F.DelayMs(), Delays[K]) << K;
      EXPECT_EQ(F.DisposeMode(), Disposals[K]) << K;
      EXPECT_EQ(F.KeyColor(), Keys[K]) << K;
      EXPECT_EQ(F.Origin(), Origins[K]) << K;
    }
    ExpectPixels(*R.Frames(0), 6, 4, Pattern);
    ExpectPixels(*R.Frames(1), 3, 3, [](int X, int Y) { return (X + Y) % 2 ? clYellow : clNavy; });
    ExpectPixels(*R.Frames(2), 8, 2,
                 [](int X, int) { return RGB(static_cast<uint8_t>(X * 30), 7, 9); });
  }
}

// Frames read from a file keep their code data, local tables and descriptors byte for byte, while
// their graphic control blocks carry the model's delay, key and disposal.
TEST(GIFWrite, ReadImagesAreCopiedNotReencoded) {
  const auto Original = giftest::TwoFrameGIF();
  auto I = LoadedFromStream(Original);
  const TParsedGIF Src = ParseGIF(Original);
  const TParsedGIF Out = ParseGIF(Saved(*I));
  ASSERT_EQ(Out.Error, "");
  EXPECT_EQ(Out.Signature, "GIF89a");
  EXPECT_EQ(Out.GlobalTable, Src.GlobalTable);
  ASSERT_EQ(Out.Images().size(), 2u);
  for (int K = 0; K < 2; ++K) {
    EXPECT_EQ(Out.Images()[K].Data, Src.Images()[K].Data);
    EXPECT_EQ(Out.Images()[K].Fixed, Src.Images()[K].Fixed);
    EXPECT_EQ(Out.Images()[K].LocalTable, Src.Images()[K].LocalTable);
  }
  // The graphic control extensions carry the model's settings.
  auto Back = LoadedFromStream(Saved(*I));
  EXPECT_EQ(Back->Frames(0)->DelayMs(), 100);
  EXPECT_EQ(Back->Frames(0)->KeyColor(), I->Frames(0)->KeyColor());
  EXPECT_EQ(Back->Frames(1)->DisposeMode(), TGIFDisposal::gdRestoreBackground);
}

TEST(GIFWrite, WriteSubBlocksAndExtensions) {
  TCompactStrings Lines;
  Lines.Add("ab");
  Lines.Add("");
  Lines.Add(std::string(256, 'z'));
  TMemoryStream S;
  // Each line becomes a length byte and its text: the empty line is skipped, the 256-character
  // line is cut to 255 bytes, and a single zero ends the chain.
  WriteSubBlocks(S, Lines);
  std::vector<uint8_t> Want = {2, 'a', 'b', 255};
  Want.insert(Want.end(), 255, 'z');
  Want.push_back(0);
  EXPECT_EQ(S.Bytes(), Want);

  TExtensionList List;
  TExtension& Text = List.emplace_back();
  Text.SetKind(TGIFExtensionKind::ekPlainText);
  // The plain text fixed part is 13 bytes, the first being its block size 12.
  for (int K = 0; K < 13; ++K) Text.FixedPart()[K] = static_cast<uint8_t>(K == 0 ? 12 : K);
  Text.SetSubBlocks(std::make_unique<TCompactStrings>());
  Text.SubBlocks()->Add("t");
  TExtension& App = List.emplace_back();
  App.SetKind(TGIFExtensionKind::ekApplication);
  App.FixedPart()[0] = 11;
  App.FixedPart()[1] = 'X';  // no sub-block list: just the terminator
  TMemoryStream E;
  WriteExtensions(E, List);
  // Plain text with its sub-block, then the application block: the rest of its identifier and
  // authentication code is zero, and its chain is just the terminator.
  const std::vector<uint8_t> WantE = {0x21, 0x01, 12, 1,  2, 3,   4, 5,    6,    7,  8,
                                      9,    10,   11, 12, 1, 't', 0, 0x21, 0xFF, 11, 'X',
                                      0,    0,    0,  0,  0, 0,   0, 0,    0,    0,  0};
  EXPECT_EQ(E.Bytes(), WantE);
}

TEST(GIFWrite, MonochromeDeviceBitmapKeepsItsPixels) {
  auto B = std::make_unique<TBitmap>();
  B->SetSize(5, 3);
  for (int Y = 0; Y < 3; ++Y)
    for (int X = 0; X < 5; ++X) B->Canvas().SetPixels(X, Y, (X + Y) % 2 ? clWhite : clBlack);
  // The pixels are drawn first and the bitmap is then made monochrome, so the black and white
  // checkerboard must survive the depth change and the save.
  B->SetMonochrome(true);
  TGIFImage I;
  I.AppendFrame(B.get());
  const std::vector<uint8_t> Bytes = Saved(I);
  const TParsedGIF P = ParseGIF(Bytes);
  ASSERT_EQ(P.Error, "");
  // A device bitmap goes through colour reduction like any non-indexed picture.
  EXPECT_EQ(P.Images()[0].Data[0], B->PixelFormat() == TPixelFormat::pf1bit ? 2 : 8);
  ExpectPixels(*LoadedFromStream(Bytes)->Frames(0), 5, 3,
               [](int X, int Y) { return (X + Y) % 2 ? clWhite : clBlack; });
}

TEST(GIFWrite, OtherFailuresWhileEncodingLeaveNoHalfWrittenData) {
  auto A = Bitmap24(5, 4, Pattern);
  TGIFImage I;
  I.AppendFrame(A.get());
  I.Frames(0)->SetDelayMs(70);
  bool Fail = true;
  I.OnProgress = [&](TObject*, TProgressStage S, uint8_t, bool, const TRect&, const std::string&) {
    // Unlike EAbort, this error leaves the frame's delay in place, while the half-built code
    // stream is not kept.
    if (Fail && S == TProgressStage::psRunning) throw EInvalidGraphic("handler failed");
  };
  EXPECT_THROW(Saved(I), EInvalidGraphic);
  TGIFFrame& F = *I.Frames(0);
  EXPECT_FALSE(F.Item()->CodeStream());  // not taken for encoded data later
  EXPECT_EQ(F.DelayMs(), 70);            // the frame is otherwise untouched
  // Clearing the flag lets the same frame encode normally from its kept bitmap.
  Fail = false;
  const std::vector<uint8_t> Bytes = Saved(I);
  ExpectPixels(*LoadedFromStream(Bytes)->Frames(0), 5, 4, Pattern);
  EXPECT_EQ(LoadedFromStream(Bytes)->Frames(0)->DelayMs(), 70);
}

TEST(GIFWrite, FramesAddedWithoutAppendFrameStillGetAVersion) {
  TGIFImage I;
  auto A = Bitmap24(2, 2, Pattern);
  I.AddFrame()->Assign(A.get());
  // AddFrame plus Assign leaves the revision at grNone, yet the save still chooses a signature,
  // 87a for a single plain frame.
  ASSERT_EQ(I.Revision(), TGIFRevision::grNone);
  const TParsedGIF P = ParseGIF(Saved(I));
  EXPECT_EQ(P.Error, "");
  EXPECT_EQ(P.Signature, "GIF87a");
}

TEST(GIFWrite, FramesSharingDataEncodedElsewhereKeepTheirColours) {
  auto A = Bitmap24(3, 2, Pattern);
  auto B = Bitmap24(3, 2, [](int X, int Y) {
    return RGB(static_cast<uint8_t>(90 + X), 5, static_cast<uint8_t>(Y));
  });
  TGIFImage I;
  I.AppendFrame(A.get());
  I.AppendFrame(B.get());
  TGIFImage Copy;
  Copy.Assign(&I);
  Saved(Copy);  // encodes the shared items and fills the shared global table
  const std::vector<uint8_t> Bytes = Saved(I);
  EXPECT_EQ(ParseGIF(Bytes).Images()[1].Packed(), 0x87);
  auto Back = LoadedFromStream(Bytes);
  ExpectPixels(*Back->Frames(0), 3, 2, Pattern);
  ExpectPixels(*Back->Frames(1), 3, 2, [](int X, int Y) {
    return RGB(static_cast<uint8_t>(90 + X), 5, static_cast<uint8_t>(Y));
  });
}
