// The GIF image model: an animated GIF picture held in memory as a graphic. Each frame keeps
// its image data in the encoded (LZW) form it has in a GIF file and is decoded into a bitmap
// only when somebody asks for its pixels. Image-wide data and per-frame encoded data live in
// reference-counted holders, so copies of images and frames share them.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/classes.h"
#include "core/stream.h"
#include "core/system.h"
#include "gfx/bitmap.h"
#include "gfx/canvas.h"
#include "gfx/colors.h"
#include "gfx/gdi.h"
#include "gfx/graphic.h"
#include "gif/gif_errors.h"

namespace orn {

class TGIFImage;

// One colour-table entry, in GIF file order.
struct TGIFTriple {
  uint8_t Red = 0;
  uint8_t Green = 0;
  uint8_t Blue = 0;
};

// A colour table. EntryCount 0 means no table; otherwise a power of two from 2 to 256. An
// absent table is all zero.
struct TGIFPaletteRec {
  int32_t EntryCount = 0;
  TGIFTriple Entries[256] = {};
};

enum class TGIFRevision : uint8_t { grNone = 0, gr87a = 1, gr89a = 2 };
// The version texts by revision: "", "87a", "89a".
extern const char* const GIFVersionTexts[3];

// The 3-bit disposal code as read; 4..7 are kept unchanged and mean nothing of their own.
enum class TGIFDisposal : uint8_t {
  gdUnspecified = 0,
  gdLeave = 1,
  gdRestoreBackground = 2,
  gdRestorePrevious = 3
};

enum class TGIFExtensionKind : uint8_t {
  ekGraphicControl = 0,  // label 0xF9
  ekPlainText = 1,       // label 0x01
  ekApplication = 2,     // label 0xFF
  ekComment = 3          // label 0xFE
};

// The bytes that introduce each block of a GIF file after its header.
inline constexpr uint8_t GIFExtensionIntroducer = 0x21;  // '!'
inline constexpr uint8_t GIFImageIntroducer = 0x2C;      // ','
inline constexpr uint8_t GIFTrailer = 0x3B;              // ';'

// What the codec knows of each extension kind: the label that introduces it in a file, how many
// fixed bytes follow the label (its block-size byte included), and whether a sub-block chain
// follows them. A graphic control extension's terminator is the last of its fixed bytes.
struct TGIFExtensionInfo {
  TGIFExtensionKind Kind;
  uint8_t Label;
  uint8_t FixedSize;
  bool HasSubBlocks;
};
// Indexed by kind.
inline constexpr TGIFExtensionInfo GIFExtensionTable[4] = {
    {TGIFExtensionKind::ekGraphicControl, 0xF9, 6, false},
    {TGIFExtensionKind::ekPlainText, 0x01, 13, true},
    {TGIFExtensionKind::ekApplication, 0xFF, 12, true},
    {TGIFExtensionKind::ekComment, 0xFE, 0, true},
};
constexpr const TGIFExtensionInfo& ExtensionInfo(TGIFExtensionKind Kind) {
  return GIFExtensionTable[static_cast<int>(Kind)];
}
// The label byte of each extension kind.
constexpr uint8_t ExtensionLabel(TGIFExtensionKind Kind) {
  return ExtensionInfo(Kind).Label;
}
// The entry of a label, or nil for a label the codec does not know.
constexpr const TGIFExtensionInfo* FindExtensionLabel(uint8_t Label) {
  for (const TGIFExtensionInfo& Info : GIFExtensionTable)
    if (Info.Label == Label) return &Info;
  return nullptr;
}

// Width and height in pixels.
struct TGIFExtent {
  int32_t Width = 0;
  int32_t Height = 0;
};

// A list of byte strings (any byte values) kept end to end in one buffer, with the end of each:
// the data sub-blocks of an extension, or the lines of a comment. A string costs its bytes and
// four more, so a file's chain of one-byte sub-blocks takes 2.5 times its size here, not a
// string object per block.
class TCompactStrings {
 public:
  int Count() const { return static_cast<int>(FEnds.size()); }
  // Index errors raise EListError. The view stays valid until the list is changed.
  std::string_view Strings(int Index) const;
  std::string_view operator[](int Index) const { return Strings(Index); }
  // Appends S and returns its index. A list of more than 4 GiB of bytes or 2^31 strings
  // raises EOutOfResources.
  int Add(std::string_view S);
  void AddStrings(const TCompactStrings& Other);
  void Clear();
  // Takes room for Count more strings of Bytes bytes in all at once.
  void Reserve(int64_t Count, int64_t Bytes);
  // Copies of the strings, in order.
  std::vector<std::string> Items() const;
  bool operator==(const TCompactStrings& Other) const = default;

 private:
  std::string FBytes;
  std::vector<uint32_t> FEnds;
};

// One extension block.
class TExtension : public TPersistent {
 public:
  TExtension() = default;
  ~TExtension() override = default;
  TExtension(TExtension&&) = default;
  TExtension& operator=(TExtension&&) = default;
  std::string ClassName() const override { return "TExtension"; }

  // From another extension: the kind and the whole fixed part; the source's sub-blocks (when
  // it has any) are copied into an own list. Other sources raise the assignment error.
  void Assign(TPersistent* Source) override;

  // True for an application extension "NETSCAPE2.0" or "ANIMEXTS1.0" whose first sub-block
  // has at least 3 bytes and begins with 1 (bytes 2 and 3 are then the loop count).
  bool DescribesLooping() const;

  TGIFExtensionKind Kind() const { return FKind; }
  void SetKind(TGIFExtensionKind Value) { FKind = Value; }
  // The 13 bytes of the fixed part after the label, starting with its block-size byte.
  // Graphic control: size 4, flags (bit 0 transparency, bit 1 user input, bits 2..4
  // disposal), delay in hundredths (2 bytes), transparent index, terminator. Plain text:
  // size 12 and 12 bytes. Application: size 11, 8-byte identifier, 3-byte authentication code.
  const uint8_t* FixedPart() const { return FFixedPart; }
  uint8_t* FixedPart() { return FFixedPart; }
  // One string per data sub-block, or nil.
  TCompactStrings* SubBlocks() const { return FSubBlocks.get(); }
  void SetSubBlocks(std::unique_ptr<TCompactStrings> Value) { FSubBlocks = std::move(Value); }

 private:
  TGIFExtensionKind FKind = TGIFExtensionKind::ekGraphicControl;
  uint8_t FFixedPart[13] = {};
  std::unique_ptr<TCompactStrings> FSubBlocks;
};

// Extensions are held by value in blocks: a run of millions of graphic control extensions costs
// about 32 bytes each, with no allocation of its own and no copying as the list grows.
using TExtensionList = std::deque<TExtension>;

// Frees every extension of List, then the list; a nil list is left alone.
void FreeExtensionList(std::unique_ptr<TExtensionList>& List);
// The last extension of Kind in List, or nil (also for a nil list).
TExtension* LastExtensionOfKind(TExtensionList* List, TGIFExtensionKind Kind);

// Image-wide data, shared between images copied from one another. The setters are for data
// not shared yet (an image being built).
class TGIFData : public TSharedImage {
 public:
  TGIFData() = default;

  // The image comment.
  TCompactStrings& CommentLines() { return FCommentLines; }
  uint8_t PixelAspect() const { return FPixelAspect; }
  void SetPixelAspect(uint8_t Value) { FPixelAspect = Value; }
  // Bits per pixel of the global table (1..8).
  uint8_t GlobalBits() const { return FGlobalBits; }
  void SetGlobalBits(uint8_t Value) { FGlobalBits = Value; }
  // EntryCount 0 without a global table.
  const TGIFPaletteRec& GlobalTable() const { return FGlobalTable; }
  void SetGlobalTable(const TGIFPaletteRec& Value) { FGlobalTable = Value; }

 protected:
  ~TGIFData() override = default;
  void FreeHandle() override;

 private:
  // The reader, the writer and the model's copies work on the data directly.
  friend class TGIFImage;
  friend class TGIFFrame;
  TCompactStrings FCommentLines;
  uint8_t FPixelAspect = 0;
  uint8_t FGlobalBits = 0;
  TGIFPaletteRec FGlobalTable;
};

// Per-frame data, shared between frames copied from one another. The setters are for an item
// not shared yet (a frame whose code data are made elsewhere).
class TGIFItem : public TSharedImage {
 public:
  TGIFItem() = default;

  // The image data as stored after the descriptor and local table: code-size byte,
  // sub-blocks, terminator. Nil for a frame made from a bitmap and not yet encoded.
  TMemoryStream* CodeStream() const { return FCodeStream.get(); }
  void SetCodeStream(std::unique_ptr<TMemoryStream> Value) { FCodeStream = std::move(Value); }
  const TGIFExtent& Extent() const { return FExtent; }
  void SetExtent(TGIFExtent Value) { FExtent = Value; }
  // 1..8; 0 when the frame has no colour table at all.
  uint8_t PixelBits() const { return FPixelBits; }
  void SetPixelBits(uint8_t Value) { FPixelBits = Value; }
  // The local table, or a copy of the global one.
  const TGIFPaletteRec& FrameTable() const { return FFrameTable; }
  void SetFrameTable(const TGIFPaletteRec& Value) { FFrameTable = Value; }

 protected:
  ~TGIFItem() override = default;
  void FreeHandle() override;

 private:
  // The reader, the writer and the frame bitmaps work on the item directly.
  friend class TGIFImage;
  friend class TGIFFrame;
  std::unique_ptr<TMemoryStream> FCodeStream;
  TGIFExtent FExtent;
  uint8_t FPixelBits = 0;
  TGIFPaletteRec FFrameTable;
};

// Colour value of a table entry: Red + Green*256 + Blue*65536.
constexpr TColor TripleToColor(const TGIFTriple& Triple) {
  return static_cast<TColor>(Triple.Red) | (static_cast<TColor>(Triple.Green) << 8) |
         (static_cast<TColor>(Triple.Blue) << 16);
}
// -1 for clNone; else the first index whose colour equals Color (system colours resolved);
// -1 when none does.
int ColorIndexInTable(const TGIFPaletteRec& Table, TColor Color);
// 1..8 for 2, 4, ..., 256; any other count raises the colour-count error.
int BitsForColorCount(int Count);
// Fills a 256-entry BMP colour table (blue, green, red, reserved): grey 128 in every byte,
// then the table's entries with a reserved byte of 0.
void PaletteToQuads(const TGIFPaletteRec& Table, uint8_t (&Quads)[1024]);

// Damaged frame data mark the frame and reading goes on (true), or raise (false).
extern bool GIFLenientLoading;
// The clipboard format registered for "GIF Image" (0 before InitializeGIFCodec).
extern TClipboardFormat GIFClipboardFormat;

// Start-up registration, done once: the "GIF Image" clipboard format, the classes TGIFFrame
// and TGIFImage with the class registry, the file extension "gif" and the clipboard format
// with the picture framework. Runs again only after FinalizeGIFCodec.
void InitializeGIFCodec();
// Shut-down: removes TGIFImage from the picture framework.
void FinalizeGIFCodec();

// One frame of a GIF image.
class TGIFFrame : public TPersistent {
 public:
  explicit TGIFFrame(TGIFImage* Owner = nullptr);
  ~TGIFFrame() override;
  TGIFFrame(const TGIFFrame&) = delete;
  TGIFFrame& operator=(const TGIFFrame&) = delete;
  std::string ClassName() const override { return "TGIFFrame"; }

  // nil, another frame, a GIF image (its current frame), or any graphic (copied as the
  // frame's bitmap); see the model description for the details of each case.
  void Assign(TPersistent* Source) override;

  // Drops the item for a fresh empty one and resets the frame settings (bitmap and
  // extensions stay).
  void ResetItem();
  // Replaces the bitmap with a new empty one.
  void ReplaceBitmap();
  // Frees the bitmap, decoded or made from; the code data and settings stay.
  void ResetBitmap();

  // 0 without bitmap and code data; the bitmap's size when the frame has one, else the size
  // its descriptor gives. Measuring never decodes.
  int PixelWidth();
  int PixelHeight();

  // The lines of the last comment extension, created on request; or nil.
  TCompactStrings* LookupComment(bool Create);
  TCompactStrings* CommentLines() { return LookupComment(true); }
  void SetCommentLines(const TCompactStrings& Value);

  // The frame's bitmap, decoded from the code data when needed. Owned by the frame; a decoded
  // bitmap stays valid until another frame of the image is decoded (the image may then
  // release it to stay within its budget, and decodes it again when asked).
  TBitmap* DecodedBitmap();
  // Writes the frame as a BMP file into Stream (emptied first) and rewinds it.
  void BuildDIBStream(TMemoryStream& Stream);
  // Draws the frame bitmap into Rect, keyed by the key colour when Transparent is set.
  void PaintTo(TCanvas& Canvas, const TRect& Rect, bool Transparent);

  // Reads one image (after its introducer) into the frame.
  void LoadFromGIF(TStream& Stream);

  TGIFImage* OwnerImage() const { return FOwnerImage; }
  TGIFItem* Item() const { return FItem; }
  TBitmap* FrameBitmap() const { return FFrameBitmap.get(); }
  TExtensionList* ExtensionList() const { return FExtensionList.get(); }
  TPoint Origin() const { return FOrigin; }
  void SetOrigin(TPoint Value) { FOrigin = Value; }
  bool IsInterlaced() const { return FIsInterlaced; }
  // For code data made elsewhere in interlaced row order.
  void SetIsInterlaced(bool Value) { FIsInterlaced = Value; }
  bool DataCorrupt() const { return FDataCorrupt; }
  bool UseGrayPalette() const { return FUseGrayPalette; }
  void SetUseGrayPalette(bool Value) { FUseGrayPalette = Value; }
  TColor KeyColor() const { return FKeyColor; }
  void SetKeyColor(TColor Value) { FKeyColor = Value; }
  uint16_t DelayMs() const { return FDelayMs; }
  void SetDelayMs(uint16_t Value) { FDelayMs = Value; }
  TGIFDisposal DisposeMode() const { return FDisposeMode; }
  void SetDisposeMode(TGIFDisposal Value) { FDisposeMode = Value; }
  bool HasLocalTable() const { return FHasLocalTable; }
  void SetHasLocalTable(bool Value) { FHasLocalTable = Value; }

  // ---- writing side (implemented in writer.cpp / persistence_save.cpp)
  // Makes the frame's encoded data from its bitmap.
  void EncodeBitmap();
  // Makes the frame's encoded data from an in-memory BMP file of 1, 4 or 8 bits per pixel.
  void EncodeDIBStream(TMemoryStream& Stream);
  // Brings the graphic control extension up to date from delay, key colour and disposal.
  void PrepareExtensions();
  // ---- end of writing side

 protected:
  friend class TGIFImage;
  // To a frame or GIF image: they assign from this frame. To another graphic: the decoded
  // bitmap (with the key colour as transparent colour for a TBitmap).
  void AssignTo(TPersistent* Dest) override;

 private:
  friend class TFrameBitmapCache;
  // Tells the owner's bitmap cache that the bitmap was decoded (registered) or used.
  void NoteBitmapDecoded();
  void NoteBitmapUsed();
  // Takes the bitmap out of the owner's cache before it is replaced or freed.
  void ForgetCachedBitmap();
  // Decodes the frame into FFrameBitmap: a 1-bit device-independent bitmap, or a 32-bit bitmap
  // of Depth's palette (4 or 8 bits).
  void DecodeToDisplay(int Depth);
  // This frame's place in the owner's cache while it holds a decoded bitmap.
  std::list<TGIFFrame*>::iterator FCacheEntry;
  bool FCached = false;
  int64_t FCachedBytes = 0;

  // The frame's state; the codec's reader, writer and bitmaps (members of the frame and of
  // its image) work on it directly.
  TGIFImage* FOwnerImage = nullptr;
  std::unique_ptr<TBitmap> FFrameBitmap;
  TGIFItem* FItem = nullptr;
  std::unique_ptr<TExtensionList> FExtensionList;
  TPoint FOrigin;
  bool FIsInterlaced = false;
  bool FDataCorrupt = false;
  bool FUseGrayPalette = false;
  TColor FKeyColor = clNone;
  uint16_t FDelayMs = 0;
  TGIFDisposal FDisposeMode = TGIFDisposal::gdUnspecified;
  bool FHasLocalTable = false;
};

// The decoded bitmaps of an image's frames, least recently used first. Frames decode on
// demand; when the decoded pixels exceed the budget, the bitmaps used longest ago are released
// (the most recent one always stays) and decoded again when asked for. Bitmaps a frame was made
// from are not in the cache: they are the frame's only copy of its pixels.
class TFrameBitmapCache {
 public:
  explicit TFrameBitmapCache(int64_t Budget) : FBudget(Budget) {}
  int64_t Budget() const { return FBudget; }
  void SetBudget(int64_t Value);
  // Bytes of decoded pixels now held, and how many frames hold them.
  int64_t Bytes() const { return FBytes; }
  int Count() const { return static_cast<int>(FFrames.size()); }

  void Add(TGIFFrame& Frame);
  void Touch(TGIFFrame& Frame);
  void Remove(TGIFFrame& Frame);

 private:
  void Trim();
  int64_t FBudget;
  int64_t FBytes = 0;
  std::list<TGIFFrame*> FFrames;  // least recently used first
  std::list<TGIFFrame*> FSpare;   // at most one node of a removed entry, for the next Add
};

// Decoded pixels an image keeps by default before it releases frame bitmaps.
constexpr int64_t DefaultGIFBitmapBudget = int64_t{256} << 20;

// An animated GIF picture.
class TGIFImage : public TGraphic {
 public:
  TGIFImage();
  ~TGIFImage() override;
  TGIFImage(const TGIFImage&) = delete;
  TGIFImage& operator=(const TGIFImage&) = delete;
  std::string ClassName() const override { return "TGIFImage"; }

  // nil, another GIF image (shares its data), a frame, a bitmap; others as the base class.
  void Assign(TPersistent* Source) override;

  void Draw(TCanvas& Canvas, const TRect& Rect) override;
  // True exactly when Graphic is a GIF image holding the same shared image data.
  bool Equals(TGraphic* Graphic) override;
  bool GetEmpty() const override;
  // The current frame's size (not the logical screen size); 0 when empty.
  int GetWidth() override;
  int GetHeight() override;
  HPALETTE GetPalette() override;
  // The Transparent flag and at least one frame with a key colour.
  bool GetTransparent() override;
  // Always raise "Невозможно изменить размер изображения GIF".
  void SetWidth(int Value) override;
  void SetHeight(int Value) override;

  // "Data": a 32-bit length, then that many bytes of GIF stream.
  void ReadData(TStream& Stream) override;
  // The rest of Stream is a GIF stream.
  void LoadFromStream(TStream& Stream) override;
  // Takes the "GIF Image" clipboard data when there are any (frame 0 then shows the
  // clipboard bitmap), else loads Data as a bitmap.
  void LoadFromClipboardFormat(TClipboardFormat Format, const std::vector<uint8_t>& Data,
                               HPALETTE Palette) override;

  // Appends a frame made from Graphic, makes it current and returns its index.
  virtual int AppendFrame(TGraphic* Graphic);

  // Replaces the content with the GIF data in the next Size bytes of Stream.
  void LoadGIFData(int64_t Size, TStream& Stream, bool DecodeFirst);
  // Reads the 6-byte header and sets Revision; raises the unknown-version error.
  void CheckSignature(TStream& Stream);
  // Reads the extensions starting at Introducer ("!"); returns those for the next frame (or
  // nil) and leaves the byte after them in Introducer (";" at the end of data).
  std::unique_ptr<TExtensionList> ReadExtensionRun(TStream& Stream, uint8_t& Introducer);

  // Back to a new image: fresh image data, no frames. No change notification.
  void ResetToEmpty();
  void DeleteAllFrames();
  int FrameCount() const { return static_cast<int>(FFrames.size()); }
  // Raises the list index error for an index out of range.
  TGIFFrame* Frames(int Index) const;
  // Appends a frame owned by the image, with no data, and returns it; the current frame,
  // version and logical size stay as they are. For frames whose code data are made elsewhere.
  TGIFFrame* AddFrame();

  // The current frame's bitmap (frame 0 when CurrentIndex is out of range).
  TBitmap* CurrentBitmap();

  int CurrentIndex() const { return FCurrentIndex; }
  void SetCurrentIndex(int Value) { FCurrentIndex = Value; }
  TColor BackColor() const { return FBackColor; }
  void SetBackColor(TColor Value) { FBackColor = Value; }
  bool LoopEnabled() const { return FLoopEnabled; }
  void SetLoopEnabled(bool Value) { FLoopEnabled = Value; }
  uint16_t LoopCount() const { return FLoopCount; }
  void SetLoopCount(uint16_t Value) { FLoopCount = Value; }
  TGIFRevision Revision() const { return FRevision; }
  void SetRevision(TGIFRevision Value) { FRevision = Value; }
  TCompactStrings& ImageComment() { return FGlobalData->FCommentLines; }
  TGIFData* GlobalData() const { return FGlobalData; }
  // 0 when the image is empty.
  int LogicalWidth() const;
  int LogicalHeight() const;
  // Sets the logical screen size (each kept to 16 bits) until the frames change it or it is
  // recomputed; a screen larger than the frames shows the background around them.
  void SetLogicalSize(int Width, int Height);
  // Widest and tallest frame extent plus origin (from the frames' sizes, without decoding).
  void RecalcLogicalSize();

  // The decoded frame bitmaps the image keeps, and their budget in bytes.
  TFrameBitmapCache& BitmapCache() { return FBitmapCache; }

  // ---- writing side (implemented in writer.cpp / persistence_save.cpp)
  void SaveToStream(TStream& Stream) override;
  // "Data": the GIF stream preceded by its 32-bit length.
  void WriteData(TStream& Stream) override;
  void SaveToClipboardFormat(TClipboardFormat& Format, std::vector<uint8_t>& Data,
                             HPALETTE& Palette) override;
  // The whole save; with WithLength the bytes are preceded by their 32-bit count.
  void SaveGIFStream(TStream& Stream, bool WithLength);
  // Encodes every frame that has a bitmap but no code data, and prepares extensions.
  void EncodeFrames();
  // ---- end of writing side

 protected:
  // To a GIF image: it assigns from this one. To another graphic: nil when empty, else the
  // current frame, or CurrentBitmap.
  void AssignTo(TPersistent* Dest) override;

 private:
  // The frame's reading, writing and bitmap code works on its owner directly.
  friend class TGIFFrame;
  void ReadScreenHeader(TStream& Stream, uint8_t& Flags, uint8_t& BackIndex);
  void ReadGlobalTable(TStream& Stream, uint8_t Flags, uint8_t BackIndex);
  void ReadFrames(TStream& Stream);

  // The image's state; the codec's reader, writer and bitmaps work on it directly.
  TGIFData* FGlobalData = nullptr;
  TGIFRevision FRevision = TGIFRevision::grNone;
  std::vector<std::unique_ptr<TGIFFrame>> FFrames;
  int32_t FCurrentIndex = -1;
  uint16_t FLogicalWidth = 0;
  uint16_t FLogicalHeight = 0;
  TColor FBackColor = clNone;
  bool FLoopEnabled = false;
  uint16_t FLoopCount = 1;
  TFrameBitmapCache FBitmapCache{DefaultGIFBitmapBudget};
};

// ---- writing side (implemented in writer.cpp / persistence_save.cpp)
// Writes each extension of List (label, fixed part, sub-blocks) after its introducer.
void WriteExtensions(TStream& Stream, const TExtensionList& List);
// Writes Lines as sub-blocks, one per line, and the terminator.
void WriteSubBlocks(TStream& Stream, const TCompactStrings& Lines);
// ---- end of writing side

// Frames larger than this many pixels are refused before anything is allocated, when they
// are decoded and when they are written.
constexpr int64_t MaxGIFFramePixels = int64_t{1} << 26;
// Raises "GIF frame too large: W x H pixels" for a frame beyond MaxGIFFramePixels.
void CheckGIFFrameSize(int64_t Width, int64_t Height);

}  // namespace orn
