/*
 * Checks how TGIFImage::LoadGIFData turns GIF byte streams, built block by block with the fixture
 * builder, into frames, tables, loop settings, comments and key colours, and how it reports
 * damaged data. Every test goes through Load, which sets the global lenient-loading switch for one
 * call, catches the two exception types the reader raises, and records the error text, the number
 * of change notifications and where the outer stream was left. Expected errors are compared as
 * strings whose "gif:" or "read:" prefix tells which exception carried them. The last test feeds
 * truncated and randomly altered copies of one picture through the reader and its decoder.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/exceptions.h"
#include "gif/gif_image.h"
#include "gif_reader_fixtures.h"

using namespace orn;
using namespace giftest;

namespace {

// One load's outcome; Image is created per result, so each case starts from an empty image.
struct TLoaded {
  std::unique_ptr<TGIFImage> Image = std::make_unique<TGIFImage>();
  int Changes = 0;
  std::string Error;  // "" when loading succeeded
  // Position of the outer stream after the call, whether or not it threw; tests compare it with
  // the byte count to show that exactly Size bytes were consumed.
  int64_t StreamPosition = 0;
};

// A negative Size means all of Data, while 0 or a value beyond the buffer can be passed to test
// the size handling.
TLoaded Load(const Bytes& Data, bool DecodeFirst = false, int64_t Size = -1, bool Lenient = true) {
  TLoaded R;
  // Counting OnChange calls lets tests tell that a successful load notifies once and a failed one
  // not at all.
  R.Image->OnChange = [&R](TObject*) { ++R.Changes; };
  TMemoryStream S;
  Fill(S, Data);
  // GIFLenientLoading is a global, so its previous value is put back after the call and later
  // tests see it unchanged.
  const bool Saved = GIFLenientLoading;
  GIFLenientLoading = Lenient;
  try {
    // Only EInvalidGraphicOperation and EReadError are caught; their messages get the prefix
    // "gif:" or "read:" so a test can tell which type was thrown, and any other exception fails
    // the test.
    R.Image->LoadGIFData(Size < 0 ? static_cast<int64_t>(Data.size()) : Size, S, DecodeFirst);
  } catch (const EInvalidGraphicOperation& E) {
    R.Error = std::string("gif:") + E.what();
  } catch (const EReadError& E) {
    R.Error = std::string("read:") + E.what();
  }
  GIFLenientLoading = Saved;
  R.StreamPosition = S.Position();
  // The handler refers to this call's R by reference; it is cleared so the returned image carries
  // no handler pointing at it.
  R.Image->OnChange = nullptr;
  return R;
}

// Builds the expected Error text for a message carried by EInvalidGraphicOperation, with the same
// prefix Load adds.
std::string Gif(const char* Message) {
  return std::string("gif:") + Message;
}

// A 1 x 1 frame of colour index 1 with code size 2; over the Four table that pixel is red, which
// the label tests check after decoding.
const Bytes OnePixel = LiteralLZW(2, {1});

}  // namespace

TEST(GIFReader, TwoFramesWithLoopDelaysDisposalAndKeyColours) {
  TLoaded L = Load(TwoFrameGIF());
  ASSERT_EQ(L.Error, "");
  TGIFImage& I = *L.Image;
  EXPECT_EQ(L.Changes, 1);
  EXPECT_TRUE(I.PaletteModified());
  EXPECT_EQ(I.Revision(), TGIFRevision::gr89a);
  EXPECT_EQ(I.FrameCount(), 2);
  EXPECT_EQ(I.CurrentIndex(), 0);
  EXPECT_EQ(I.LogicalWidth(), 3);
  EXPECT_EQ(I.LogicalHeight(), 3);
  EXPECT_EQ(I.BackColor(), RGB(0, 255, 0));  // background index 2
  EXPECT_TRUE(I.LoopEnabled());
  EXPECT_EQ(I.LoopCount(), 0);
  EXPECT_EQ(I.GlobalData()->GlobalBits(), 2);
  EXPECT_EQ(I.GlobalData()->GlobalTable().EntryCount, 4);

  TGIFFrame& A = *I.Frames(0);
  // Delays are stored in hundredths of a second and reported in milliseconds: the control block's
  // 10 becomes 100.
  EXPECT_EQ(A.DelayMs(), 100);
  // Flags 0x01 | (1 << 2) carry disposal code 1, read as gdLeave, and the transparency bit that
  // makes index 3 of Four, blue, the key colour.
  EXPECT_EQ(A.DisposeMode(), TGIFDisposal::gdLeave);
  EXPECT_EQ(A.KeyColor(), RGB(0, 0, 255));
  EXPECT_FALSE(A.HasLocalTable());
  EXPECT_EQ(A.Item()->PixelBits(), 2);
  EXPECT_EQ(A.Item()->FrameTable().Entries[1].Red, 255);  // copy of the global table
  ASSERT_TRUE(A.Item()->CodeStream());
  EXPECT_EQ(A.Item()->CodeStream()->Position(), 0);
  EXPECT_EQ(A.Item()->CodeStream()->Bytes(), LiteralLZW(2, {0, 1, 2, 3}));
  ASSERT_TRUE(A.ExtensionList());
  EXPECT_EQ(A.ExtensionList()->size(), 1u);  // the graphic control; the loop block is not kept
  EXPECT_FALSE(A.FrameBitmap());             // not decoded without DecodeFirst

  TGIFFrame& B = *I.Frames(1);
  EXPECT_EQ(B.Origin(), (TPoint{1, 1}));
  EXPECT_EQ(B.DelayMs(), 200);
  // Frame 1's flags 2 << 2 give disposal code 2 and no transparency bit, so its transparent index
  // 0 is ignored.
  EXPECT_EQ(B.DisposeMode(), TGIFDisposal::gdRestoreBackground);
  EXPECT_EQ(B.KeyColor(), clNone);
  EXPECT_TRUE(B.HasLocalTable());
  EXPECT_EQ(B.Item()->FrameTable().Entries[3].Blue, 120);
  EXPECT_EQ(B.Item()->Extent().Width, 2);

  // DecodeFirst builds frame 0's bitmap at once.
  L = Load(TwoFrameGIF(), true);
  ASSERT_TRUE(L.Image->Frames(0)->FrameBitmap());
  EXPECT_EQ(L.Image->Frames(0)->FrameBitmap()->Width(), 2);
  EXPECT_FALSE(L.Image->Frames(1)->FrameBitmap());
}

TEST(GIFReader, SignatureAndVersion) {
  struct TCase {
    std::string Header;
    std::string Error;
    TGIFRevision Revision;
  };
  // Signature and version match without regard to letter case; a known signature with an unknown
  // version, or another signature, fails with SGIFUnknownVersion and leaves the revision at
  // grNone.
  const TCase Cases[] = {
      {"GIF87a", "", TGIFRevision::gr87a},
      {"GIF89a", "", TGIFRevision::gr89a},
      {"gif89a", "", TGIFRevision::gr89a},
      {"gIf87A", "", TGIFRevision::gr87a},
      {"GIF88a", Gif(SGIFUnknownVersion), TGIFRevision::grNone},
      {"GIX89a", Gif(SGIFUnknownVersion), TGIFRevision::grNone},
      // Data that end inside the header are damaged, whatever they hold so far.
      {"GIF", Gif(SGIFReadError), TGIFRevision::grNone},
      {"GI", Gif(SGIFReadError), TGIFRevision::grNone},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Header);
    TGIFBuilder G;
    G.Text(C.Header);
    // Only complete 6-byte headers get a screen, a frame and a trailer, so the shorter ones end
    // inside the header.
    if (C.Header.size() == 6) G.Screen(1, 1, Four).Image(0, 0, 1, 1, OnePixel).Trailer();
    TLoaded L = Load(G.B);
    EXPECT_EQ(L.Error, C.Error);
    EXPECT_EQ(L.Image->Revision(), C.Revision);
    EXPECT_EQ(L.Changes, C.Error.empty() ? 1 : 0);
  }
}

TEST(GIFReader, SizeAndEndOfData) {
  // Size 0: an empty image and a change notification.
  TLoaded L = Load(TwoFrameGIF(), false, 0);
  EXPECT_EQ(L.Error, "");
  EXPECT_TRUE(L.Image->GetEmpty());
  EXPECT_EQ(L.Image->CurrentIndex(), -1);
  EXPECT_EQ(L.Changes, 1);
  // With Size 0 nothing is read, so the stream stays at 0, and the empty result still notifies
  // once.
  EXPECT_EQ(L.StreamPosition, 0);

  // More than the stream holds: the stream's read error, image empty, nothing parsed.
  L = Load(TwoFrameGIF(), false, 10000);
  // Size 10000 exceeds the buffer, so the stream raises EReadError before any block is parsed: no
  // frames and no notification.
  EXPECT_EQ(L.Error, "read:Stream read error");
  EXPECT_EQ(L.Image->FrameCount(), 0);
  EXPECT_EQ(L.Changes, 0);

  // Bytes after the trailer are ignored, and so is a missing trailer. The outer stream always
  // advances by exactly Size bytes.
  Bytes Tail = TwoFrameGIF();
  Tail.insert(Tail.end(), {'x', 0x2C, 1, 2, 3});
  L = Load(Tail);
  EXPECT_EQ(L.Error, "");
  EXPECT_EQ(L.Image->FrameCount(), 2);
  EXPECT_EQ(L.StreamPosition, static_cast<int64_t>(Tail.size()));
  Bytes NoTrailer = TwoFrameGIF();
  NoTrailer.pop_back();
  L = Load(NoTrailer);
  EXPECT_EQ(L.Error, "");
  EXPECT_EQ(L.Image->FrameCount(), 2);

  // Reading stops at Size even when more GIF data follow.
  Bytes Data = TwoFrameGIF();
  TMemoryStream S;
  Fill(S, Data);
  TGIFImage I;
  // Header 6 plus screen descriptor 7 is 13, the Four table 12, the NETSCAPE block 3 + 11-byte id
  // + 1 + 3 + terminator 1 = 19, the graphic control 8, the image descriptor 1 + 8 + 1 = 10, then
  // frame 0's LZW data; a Size ending there yields one frame.
  const auto FirstFrameEnd = 13 + 12 + 19 + 8 + 10 + LiteralLZW(2, {0, 1, 2, 3}).size();
  I.LoadGIFData(static_cast<int64_t>(FirstFrameEnd), S, false);
  EXPECT_EQ(I.FrameCount(), 1);
  EXPECT_EQ(S.Position(), static_cast<int64_t>(FirstFrameEnd));
}

TEST(GIFReader, Looping) {
  struct TCase {
    std::string Id;
    int Count;
    bool Enabled;
    int Expected;
  };
  // Counts above 30000 are capped at 30000; "ANIMEXTS1.0" is accepted like "NETSCAPE2.0", while
  // any other identifier leaves looping off with the default count 1.
  const TCase Cases[] = {
      {"NETSCAPE2.0", 0, true, 0},         {"NETSCAPE2.0", 65535, true, 30000},
      {"NETSCAPE2.0", 30001, true, 30000}, {"ANIMEXTS1.0", 7, true, 7},
      {"NETSCAPE2.1", 7, false, 1},        {"XMPDataXMP", 7, false, 1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Id + " " + std::to_string(C.Count));
    std::string Id = C.Id;
    // Identifiers shorter than the 11-byte field, such as "XMPDataXMP", are padded with spaces so
    // the application block stays well formed.
    Id.resize(11, ' ');
    TGIFBuilder G;
    G.Header().Screen(1, 1, Four).Loop(Id, C.Count).Image(0, 0, 1, 1, OnePixel).Trailer();
    TLoaded L = Load(G.B);
    ASSERT_EQ(L.Error, "");
    EXPECT_EQ(L.Image->LoopEnabled(), C.Enabled);
    EXPECT_EQ(L.Image->LoopCount(), C.Expected);
    EXPECT_FALSE(L.Image->Frames(0)->ExtensionList());  // application blocks are not kept
  }
  // A first sub-block shorter than 3 bytes, or not starting with 1, is no loop.
  for (const std::string& Block : {std::string("\x01\x05"), std::string("\x02\x05\x00", 3)}) {
    TGIFBuilder G;
    G.Header().Screen(1, 1, Four).Application("NETSCAPE2.0", {Block});
    G.Image(0, 0, 1, 1, OnePixel).Trailer();
    TLoaded L = Load(G.B);
    ASSERT_EQ(L.Error, "");
    EXPECT_FALSE(L.Image->LoopEnabled());
  }
}

TEST(GIFReader, GraphicControlRules) {
  struct TCase {
    const char* Name;
    std::vector<std::array<int, 3>> Controls;  // flags, delay, transparent index
    bool PlainTextBetween;
    int Delay;
    TGIFDisposal Disposal;
    TColor Key;
  };
  // Two controls before one image are merged: the larger delay wins (50 against 7 hundredths gives
  // 500 ms), disposal and key come from the later one unless its transparent index lies outside
  // the table, and a later control without the transparency bit drops the key.
  const TCase Cases[] = {
      {"larger delay, second disposal and key",
       {{0x01 | (1 << 2), 50, 1}, {0x01 | (3 << 2), 7, 2}},
       false,
       500,
       TGIFDisposal::gdRestorePrevious,
       RGB(0, 255, 0)},
      {"second index outside the table keeps the first key",
       {{0x01, 5, 1}, {0x01, 5, 4}},
       false,
       50,
       TGIFDisposal::gdUnspecified,
       RGB(255, 0, 0)},
      {"transparency bit clear drops the key",
       {{0x01, 0, 1}, {0x00, 0, 1}},
       false,
       0,
       TGIFDisposal::gdUnspecified,
       clNone},
      {"index at the colour count", {{0x01, 0, 4}}, false, 0, TGIFDisposal::gdUnspecified, clNone},
      {"disposal codes 4..7 are kept",
       {{7 << 2, 1, 0}},
       false,
       10,
       static_cast<TGIFDisposal>(7),
       clNone},
      {"delay beyond the millisecond field keeps the largest value",
       {{0, 6554, 0}},
       false,
       65535,
       TGIFDisposal::gdUnspecified,
       clNone},
      {"plain text takes the control before it",
       {{0x01 | (2 << 2), 30, 1}},
       true,
       0,
       TGIFDisposal::gdUnspecified,
       clNone},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TGIFBuilder G;
    G.Header().Screen(1, 1, Four);
    // 6554 hundredths would be 65540 ms, beyond the 16-bit field, so that case expects 65535.
    for (auto& [Flags, Delay, Index] : C.Controls) G.GraphicControl(Flags, Delay, Index);
    // A plain-text block after the controls takes them for itself, so the image gets the default
    // delay and disposal and no key.
    if (C.PlainTextBetween) G.PlainText();
    G.Image(0, 0, 1, 1, OnePixel).Trailer();
    TLoaded L = Load(G.B);
    ASSERT_EQ(L.Error, "");
    const TGIFFrame& F = *L.Image->Frames(0);
    EXPECT_EQ(F.DelayMs(), C.Delay);
    EXPECT_EQ(F.DisposeMode(), C.Disposal);
    EXPECT_EQ(F.KeyColor(), C.Key);
  }
}

TEST(GIFReader, Comments) {
  TGIFBuilder G;
  // The comment before the image belongs to that frame; blocks after the last image, including a
  // graphic control that no image follows, go to the image comment.
  G.Header().Screen(1, 1, Four).Comment({"frame ", "note"}).Image(0, 0, 1, 1, OnePixel);
  G.Comment({"one"}).GraphicControl(0, 0, 0).Comment({"two", "three"}).Trailer();
  TLoaded L = Load(G.B);
  ASSERT_EQ(L.Error, "");
  TGIFFrame& F = *L.Image->Frames(0);
  ASSERT_TRUE(F.LookupComment(false));
  EXPECT_EQ(F.LookupComment(false)->Items(), (std::vector<std::string>{"frame ", "note"}));
  // Separate comment blocks after the last frame are joined with a "\r\n\r\n" item between them,
  // while the sub-blocks of one comment stay separate items.
  EXPECT_EQ(L.Image->ImageComment().Items(),
            (std::vector<std::string>{"one", "\r\n\r\n", "two", "three"}));

  // A single trailing comment needs no separator.
  TGIFBuilder H;
  H.Header().Screen(1, 1, Four).Image(0, 0, 1, 1, OnePixel).Comment({"a"}).Trailer();
  L = Load(H.B);
  EXPECT_EQ(L.Image->ImageComment().Items(), (std::vector<std::string>{"a"}));
}

TEST(GIFReader, FrameGeometryAndTables) {
  // Width and height 0 take the logical screen size; interlace and origin are kept.
  TGIFBuilder G;
  // Zero width and height take the logical screen's 2 x 3, so the data hold six pixels; the origin
  // (5, 6) lies outside that screen and is still kept as read.
  G.Header("87a").Screen(2, 3, Four).Image(5, 6, 0, 0, LiteralLZW(2, {1, 2, 3, 0, 1, 2}), {}, true);
  G.Trailer();
  TLoaded L = Load(G.B);
  ASSERT_EQ(L.Error, "");
  TGIFFrame& F = *L.Image->Frames(0);
  EXPECT_EQ(F.Item()->Extent().Width, 2);
  EXPECT_EQ(F.Item()->Extent().Height, 3);
  EXPECT_EQ(F.Origin(), (TPoint{5, 6}));
  EXPECT_TRUE(F.IsInterlaced());
  EXPECT_EQ(L.Image->Revision(), TGIFRevision::gr87a);

  // No global and no local table: pixel bits 0, and building the bitmap fails.
  TGIFBuilder H;
  // Screen without a table writes flags 0, so neither a global nor a local table exists.
  H.Header().Screen(1, 1).Image(0, 0, 1, 1, OnePixel).Trailer();
  L = Load(H.B);
  ASSERT_EQ(L.Error, "");
  EXPECT_EQ(L.Image->Frames(0)->Item()->PixelBits(), 0);
  EXPECT_EQ(L.Image->Frames(0)->Item()->FrameTable().EntryCount, 0);
  EXPECT_EQ(L.Image->BackColor(), clNone);
  try {
    L.Image->Frames(0)->DecodedBitmap();
    ADD_FAILURE() << "a frame without colours must not decode";
  } catch (const EInvalidGraphicOperation& E) {
    EXPECT_STREQ(E.what(), SGIFColorCount);
  }
  // The same stream with DecodeFirst: the frame is removed, the error passes on,
  // CurrentIndex stays 0 and no change is notified.
  L = Load(H.B, true);
  // DecodeFirst decodes frame 0 during the load; its failure removes that frame and is reported,
  // and CurrentIndex stays 0 rather than the -1 other failed loads leave.
  EXPECT_EQ(L.Error, Gif(SGIFColorCount));
  EXPECT_EQ(L.Image->FrameCount(), 0);
  EXPECT_EQ(L.Image->CurrentIndex(), 0);
  EXPECT_EQ(L.Changes, 0);

  // A background index beyond the table leaves no background colour.
  TGIFBuilder K;
  // Background index 4 equals Four's entry count, so it lies outside the table.
  K.Header().Screen(1, 1, Four, 4).Image(0, 0, 1, 1, OnePixel).Trailer();
  EXPECT_EQ(Load(K.B).Image->BackColor(), clNone);
}

TEST(GIFReader, DamagedAndUnusualStreams) {
  const Bytes Frame1 = LiteralLZW(2, {0, 1, 2, 3});
  auto Start = [] {
    TGIFBuilder G;
    G.Header().Screen(2, 2, Four);
    return G;
  };
  struct TCase {
    const char* Name;
    Bytes Data;
    bool Lenient;
    std::string Error;
    int Frames;
    bool Corrupt;  // of the last frame
  };
  // Frame1's LZW data are six bytes: code size, a sub-block length of 3, three data bytes (six
  // codes of 3, 3, 3, 3, 4 and 4 bits make 20 bits), and the terminator.
  Bytes Cut = Start().Image(0, 0, 2, 2, Frame1).B;
  // Dropping three bytes leaves the code size, the length 3 and one data byte, so the sub-block is
  // cut short.
  Cut.resize(Cut.size() - 3);  // inside the last sub-block
  // Lenient loading keeps a frame with cut data and marks it DataCorrupt, strict loading turns the
  // same data into SGIFReadError; frames read before a label error remain, and a cut descriptor,
  // local table or code-size byte fails with the stream's EReadError.
  std::vector<TCase> Cases = {
      {"unknown label 2C, strict", Start().Raw({0x21, 0x2C, 0}).B, false,
       Gif("Неопределенное расширение GIF: 2C"), 0, false},
      {"unknown label 0A after a frame", Start().Image(0, 0, 2, 2, Frame1).Raw({0x21, 0x0A}).B,
       true, Gif("Неопределенное расширение GIF: 0A"), 1, false},
      {"garbage where a block is expected", Start().Raw({'x', 0, 0}).B, true, Gif(SGIFReadError), 0,
       false},
      {"garbage after an extension run", Start().GraphicControl(0, 0, 0).Raw({'x', 0}).B, true,
       Gif(SGIFReadError), 0, false},
      {"zero byte where a block is expected", Start().Raw({0, 0x2C, 1, 2}).B, true, "", 0, false},
      {"garbage right after an image ends quietly",
       Start().Image(0, 0, 2, 2, Frame1).Raw({'x', 0x2C, 0, 0}).B, true, "", 1, false},
      {"zeros after an image are skipped",
       Start().Image(0, 0, 2, 2, Frame1).Raw({0, 0, 0}).Image(0, 0, 2, 2, Frame1).B, true, "", 2,
       false},
      {"image data cut, lenient", Cut, true, "", 1, true},
      {"image data cut, strict", Cut, false, Gif(SGIFReadError), 0, false},
      {"descriptor cut", Start().Raw({0x2C, 0, 0, 0}).B, true, "read:Stream read error", 0, false},
      {"local table cut", Start().Raw({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x81, 1, 2}).B, true,
       "read:Stream read error", 0, false},
      {"code size byte missing", Start().Raw({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0}).B, true,
       "read:Stream read error", 0, false},
      {"second frame fails, first kept", Start().Image(0, 0, 2, 2, Frame1).Raw({0x21, 0x99}).B,
       true, Gif("Неопределенное расширение GIF: 99"), 1, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TLoaded L = Load(C.Data, false, -1, C.Lenient);
    EXPECT_EQ(L.Error, C.Error);
    EXPECT_EQ(L.Image->FrameCount(), C.Frames);
    // Whatever fails, the outer stream is left after all Size bytes.
    EXPECT_EQ(L.StreamPosition, static_cast<int64_t>(C.Data.size()));
    // Failed loads leave CurrentIndex at -1 and send no notification, though frames read earlier
    // may remain.
    if (!C.Error.empty()) {
      EXPECT_EQ(L.Image->CurrentIndex(), -1);
      EXPECT_EQ(L.Changes, 0);
    }
    if (C.Frames > 0) {
      TGIFFrame& F = *L.Image->Frames(C.Frames - 1);
      EXPECT_EQ(F.DataCorrupt(), C.Corrupt);
      ASSERT_TRUE(F.Item()->CodeStream());
    }
  }
  // The damaged frame keeps its complete sub-blocks and no terminator; its bitmap cannot be
  // built, also in lenient mode.
  TLoaded L = Load(Cut);
  TGIFFrame& F = *L.Image->Frames(0);
  EXPECT_EQ(F.Item()->CodeStream()->Size(), 1);  // only the code-size byte
  try {
    F.DecodedBitmap();
    ADD_FAILURE() << "a cut frame must not decode";
  } catch (const EInvalidGraphicOperation& E) {
    EXPECT_STREQ(E.what(), SGIFReadError);
  }
}

// Labels this reader does not know (gifsicle's name extension 0xCE, or any other): in lenient
// loading one with a complete sub-block chain is passed over wherever it stands; strict
// loading, and a chain that runs out of data, keep the error.
TEST(GIFReader, UnknownExtensionLabels) {
  // Writes an extension with the given label and a two-block chain, the second one the largest
  // 255-byte sub-block, closed by a terminator.
  auto Name = [](TGIFBuilder& G, int Label) -> TGIFBuilder& {
    G.Raw({0x21, Label});
    return G.SubBlocks({"frame", std::string(255, 'n')});
  };
  struct TCase {
    const char* Name;
    Bytes Data;
    bool Lenient;
    std::string Error;
    int Frames;
  };
  // BeforeImage puts the unknown block between a graphic control and its image; OnlyTerminator
  // uses label 2C, the image separator's value, with an empty chain.
  TGIFBuilder BeforeImage, BetweenFrames, AtTheEnd, OnlyTerminator, Broken, Cut;
  Name(BeforeImage.Header().Screen(1, 1, Four).GraphicControl(0x01 | (2 << 2), 7, 1), 0xCE)
      .Image(0, 0, 1, 1, OnePixel)
      .Trailer();
  Name(BetweenFrames.Header().Screen(1, 1, Four).Image(0, 0, 1, 1, OnePixel), 0x02)
      .Image(0, 0, 1, 1, OnePixel)
      .Trailer();
  Name(AtTheEnd.Header().Screen(1, 1, Four).Image(0, 0, 1, 1, OnePixel), 0xCE).Trailer();
  OnlyTerminator.Header().Screen(1, 1, Four).Raw({0x21, 0x2C, 0}).Image(0, 0, 1, 1, OnePixel);
  // The sub-block claims 5 bytes but only 2 follow, so skipping runs out of data after the first
  // frame.
  Broken.Header().Screen(1, 1, Four).Image(0, 0, 1, 1, OnePixel).Raw({0x21, 0xCE, 5, 'a', 'b'});
  Cut.Header().Screen(1, 1, Four).Raw({0x21, 0xCE, 3, 'a', 'b', 'c'});  // no terminator
  const TCase Cases[] = {
      {"name extension before an image", BeforeImage.B, true, "", 1},
      {"name extension before an image, strict", BeforeImage.B, false,
       Gif("Неопределенное расширение GIF: CE"), 0},
      {"label 02 between frames", BetweenFrames.B, true, "", 2},
      {"after the last frame", AtTheEnd.B, true, "", 1},
      {"terminator only, label 2C", OnlyTerminator.B, true, "", 1},
      {"sub-block reaching past the data", Broken.B, true, Gif("Неопределенное расширение GIF: CE"),
       1},
      {"chain without a terminator", Cut.B, true, Gif("Неопределенное расширение GIF: CE"), 0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TLoaded L = Load(C.Data, false, -1, C.Lenient);
    EXPECT_EQ(L.Error, C.Error);
    EXPECT_EQ(L.Image->FrameCount(), C.Frames);
    EXPECT_EQ(L.StreamPosition, static_cast<int64_t>(C.Data.size()));
    if (C.Error.empty()) {
      EXPECT_EQ(L.Changes, 1);
      // Every frame of a successful load decodes to index 1 of Four at its only pixel.
      for (int I = 0; I < C.Frames; ++I)
        EXPECT_EQ(L.Image->Frames(I)->DecodedBitmap()->Canvas().Pixels(0, 0), RGB(255, 0, 0));
    }
  }
  // The graphic control before the skipped block still belongs to the image after it.
  TLoaded L = Load(BeforeImage.B);
  const TGIFFrame& F = *L.Image->Frames(0);
  // The control's 7 hundredths give 70 ms, its flags disposal code 2, and its transparent index 1
  // is red in Four; only this control ends up in the frame's extension list.
  EXPECT_EQ(F.DelayMs(), 70);
  EXPECT_EQ(F.DisposeMode(), TGIFDisposal::gdRestoreBackground);
  EXPECT_EQ(F.KeyColor(), RGB(255, 0, 0));
  EXPECT_EQ(F.ExtensionList()->size(), 1u);
}

TEST(GIFReader, TruncatedAndMutatedStreamsNeverCrash) {
  const Bytes Good = TwoFrameGIF();
  int Loaded = 0, Failed = 0;
  // Loads with DecodeFirst, then decodes every frame that remains; only the codec's two exception
  // types are tolerated, so any other exception fails the test.
  auto Try = [&](const Bytes& Data, bool Lenient) {
    TLoaded L = Load(Data, true, -1, Lenient);
    if (L.Error.empty()) {
      ++Loaded;
      // Every frame that loaded either decodes or fails with the codec's errors.
      for (int I = 0; I < L.Image->FrameCount(); ++I) {
        try {
          L.Image->Frames(I)->DecodedBitmap();
        } catch (const EInvalidGraphicOperation&) {
        } catch (const EReadError&) {
        }
      }
    } else {
      ++Failed;
    }
  };
  // Every prefix from empty to complete, once lenient and once strict.
  for (size_t N = 0; N <= Good.size(); ++N) {
    Try(Bytes(Good.begin(), Good.begin() + N), true);
    Try(Bytes(Good.begin(), Good.begin() + N), false);
  }
  // A fixed seed gives the same mutations on every run.
  std::mt19937 Rng(7);
  for (int Round = 0; Round < 600; ++Round) {
    Bytes Data = Good;
    const int Flips = 1 + Rng() % 4;
    // One to four bytes at offsets 6 and above get random values, so signature and version stay
    // intact and the changes reach the screen, tables and blocks; even rounds load leniently, odd
    // rounds strictly.
    for (int K = 0; K < Flips; ++K) Data[6 + Rng() % (Data.size() - 6)] = Rng() & 255;
    Try(Data, Round % 2 == 0);
  }
  // Both counters must be non-zero, so the inputs reach successful loads as well as failed ones.
  EXPECT_GT(Loaded, 0);
  EXPECT_GT(Failed, 0);
}
