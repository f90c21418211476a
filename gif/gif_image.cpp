/*
 * Holds an animated GIF picture in memory. Frames keep their LZW code data and settings in
 * reference-counted holders that copies share, and they turn those data into a bitmap only when
 * pixels are asked for. Each frame with a decoded bitmap reports to its owner's
 * least-recently-used cache through NoteBitmapDecoded, NoteBitmapUsed and ForgetCachedBitmap. The
 * cache releases the oldest bitmaps once their bytes exceed the budget. Assigning a frame or an
 * image copies the shared holders and settings, then brings the owner's logical screen size up to
 * date from the frames' sizes. Small helpers look up table colours, map colour counts to bit
 * depths and bound frame sizes.
 */
#include "gif/gif_image.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/exceptions.h"
#include "core/scope.h"

namespace orn {

const char* const GIFVersionTexts[3] = {"", "87a", "89a"};

bool GIFLenientLoading = true;
TClipboardFormat GIFClipboardFormat = 0;

// ---- Unit routines ------------------------------------------------------------------------

int ColorIndexInTable(const TGIFPaletteRec& Table, TColor Color) {
  if (Color == clNone) return -1;
  const TColor Rgb = ColorToRGB(Color);
  // The count is clamped to 0..256, so a count outside that range never reads past Entries; a
  // count of 0 (no table) finds nothing.
  const int Count = std::clamp(Table.EntryCount, 0, 256);
  for (int I = 0; I < Count; ++I)
    if (TripleToColor(Table.Entries[I]) == Rgb) return I;
  return -1;
}

// A table of 16 entries needs 4 bits per index. Counts that are not a power of two from 2 to 256,
// such as 0 or 3, raise.
int BitsForColorCount(int Count) {
  switch (Count) {
    case 2:
      return 1;
    case 4:
      return 2;
    case 8:
      return 3;
    case 16:
      return 4;
    case 32:
      return 5;
    case 64:
      return 6;
    case 128:
      return 7;
    case 256:
      return 8;
    default:
      RaiseGIFFailure(SGIFColorCount);
  }
}

void CheckGIFFrameSize(int64_t Width, int64_t Height) {
  // The product is taken in 64 bits. 8192 x 8192 equals the limit 2^26 and passes; 8193 x 8192 is
  // refused.
  if (Width * Height > MaxGIFFramePixels)
    throw EInvalidGraphicOperation("GIF frame too large: " + std::to_string(Width) + " x " +
                                   std::to_string(Height) + " pixels");
}

void FreeExtensionList(std::unique_ptr<TExtensionList>& List) {
  if (!List) return;
  // Each extension, with its sub-block list, is destroyed before the deque itself is released.
  List->clear();
  List.reset();
}

TExtension* LastExtensionOfKind(TExtensionList* List, TGIFExtensionKind Kind) {
  if (!List) return nullptr;
  // The list is walked from the back, so of two comment extensions the second is returned.
  for (auto It = List->rbegin(); It != List->rend(); ++It)
    if (It->Kind() == Kind) return &*It;
  return nullptr;
}

// ---- TCompactStrings ----------------------------------------------------------------------

namespace {

// The ends are 32-bit; more would take a GIF file of over 4 GiB of comment or block data.
constexpr uint64_t MaxCompactBytes = std::numeric_limits<uint32_t>::max();
// Count() returns int, so the number of strings is kept within int.
constexpr uint64_t MaxCompactCount = std::numeric_limits<int>::max();

}  // namespace

std::string_view TCompactStrings::Strings(int Index) const {
  if (Index < 0 || Index >= Count()) ListIndexError(Index);
  const size_t I = static_cast<size_t>(Index);
  // The ends are cumulative. For "ab", "" and "c", FEnds is 2, 2, 3: string 1 starts at 2 with
  // length 0, and string 2 spans byte 2 to 3.
  const uint32_t Begin = I == 0 ? 0 : FEnds[I - 1];
  return std::string_view(FBytes).substr(Begin, FEnds[I] - Begin);
}

int TCompactStrings::Add(std::string_view S) {
  // Both limits are checked before anything is appended, so a refused Add leaves the list as it
  // was; every end then fits in 32 bits.
  if (FBytes.size() + S.size() > MaxCompactBytes || FEnds.size() >= MaxCompactCount)
    throw EOutOfResources("GIF extension data too large");
  FBytes.append(S);
  FEnds.push_back(static_cast<uint32_t>(FBytes.size()));
  // The new string's index is the old count.
  return Count() - 1;
}

void TCompactStrings::AddStrings(const TCompactStrings& Other) {
  // On a self-append, Other.Count() would grow with every Add and the views would point into the
  // buffer being appended to. A copy keeps both the count and the bytes steady.
  if (&Other == this) {
    const TCompactStrings Copy = Other;
    AddStrings(Copy);
    return;
  }
  // One reservation covers all of Other's strings and bytes, instead of growth on each Add.
  Reserve(Other.Count(), static_cast<int64_t>(Other.FBytes.size()));
  for (int I = 0; I < Other.Count(); ++I) Add(Other.Strings(I));
}

void TCompactStrings::Clear() {
  FBytes.clear();
  FEnds.clear();
}

void TCompactStrings::Reserve(int64_t Count, int64_t Bytes) {
  // Requests beyond the list's limits are left to Add to refuse.
  if (Count <= 0 || Bytes < 0 || FEnds.size() + static_cast<uint64_t>(Count) > MaxCompactCount ||
      FBytes.size() + static_cast<uint64_t>(Bytes) > MaxCompactBytes)
    return;
  FBytes.reserve(FBytes.size() + static_cast<size_t>(Bytes));
  FEnds.reserve(FEnds.size() + static_cast<size_t>(Count));
}

std::vector<std::string> TCompactStrings::Items() const {
  std::vector<std::string> R;
  R.reserve(FEnds.size());
  for (int I = 0; I < Count(); ++I) R.emplace_back(Strings(I));
  return R;
}

// ---- TExtension ---------------------------------------------------------------------------

void TExtension::Assign(TPersistent* Source) {
  if (auto* E = dynamic_cast<TExtension*>(Source)) {
    if (E == this) return;
    FKind = E->Kind();
    // All 13 fixed bytes are copied, whatever the kind's fixed size is.
    std::memcpy(FFixedPart, E->FixedPart(), sizeof FFixedPart);
    if (E->SubBlocks()) {
      // An existing list is reused and its contents replaced. When the source has no sub-blocks,
      // this extension's own list stays as it was.
      if (!FSubBlocks) FSubBlocks = std::make_unique<TCompactStrings>();
      *FSubBlocks = *E->SubBlocks();
    }
    return;
  }
  TPersistent::Assign(Source);
}

bool TExtension::DescribesLooping() const {
  if (FKind != TGIFExtensionKind::ekApplication || !FSubBlocks || FSubBlocks->Count() < 1)
    return false;
  // Byte 0 is the block-size byte. The 11 bytes compared are the 8-byte identifier and the 3-byte
  // authentication code.
  const uint8_t* Id = FFixedPart + 1;
  if (std::memcmp(Id, "NETSCAPE2.0", 11) != 0 && std::memcmp(Id, "ANIMEXTS1.0", 11) != 0)
    return false;
  const std::string_view First = FSubBlocks->Strings(0);
  // Byte 0 is the sub-block id and bytes 1 and 2 are the loop count, so "\x01\x00\x00" qualifies
  // and a 2-byte block does not.
  return First.size() >= 3 && static_cast<uint8_t>(First[0]) == 1;
}

// ---- Shared holders -----------------------------------------------------------------------

void TGIFData::FreeHandle() {
  // Only the comment lines hold buffers. The aspect, bits and global table are plain values.
  FCommentLines.Clear();
}

void TGIFItem::FreeHandle() {
  // Only the code data are released; the extent and tables stay.
  if (FCodeStream) FCodeStream->Clear();
}

// ---- Decoded bitmap cache -----------------------------------------------------------------

namespace {

int64_t BitmapBytes(TBitmap& Bitmap) {
  // A bitmap with no handle yet costs nothing in the budget.
  if (!Bitmap.HandleAllocated()) return 0;
  // The cost is the size of the DIB pixel buffer.
  return static_cast<int64_t>(Bitmap.Handle()->Dib.Bits.size());
}

}  // namespace

void TFrameBitmapCache::SetBudget(int64_t Value) {
  // A lower budget takes effect at once.
  FBudget = Value;
  Trim();
}

void TFrameBitmapCache::Add(TGIFFrame& Frame) {
  // Removing first means a frame added again is neither listed twice nor counted twice, and its
  // bytes are measured afresh.
  Remove(Frame);
  // The bytes are measured only here, so later changes to the bitmap count only at the next Add.
  Frame.FCachedBytes = Frame.FFrameBitmap ? BitmapBytes(*Frame.FFrameBitmap) : 0;
  if (FSpare.empty()) {
    Frame.FCacheEntry = FFrames.insert(FFrames.end(), &Frame);
  } else {
    // The spare node is reused: its pointer is overwritten, then the node is moved to the end
    // without any allocation.
    Frame.FCacheEntry = FSpare.begin();
    *Frame.FCacheEntry = &Frame;
    FFrames.splice(FFrames.end(), FSpare, Frame.FCacheEntry);
  }
  Frame.FCached = true;
  FBytes += Frame.FCachedBytes;
  Trim();
}

void TFrameBitmapCache::Touch(TGIFFrame& Frame) {
  if (!Frame.FCached) return;
  // A splice within the same list moves the node to the most-recent end, and FCacheEntry stays
  // valid.
  FFrames.splice(FFrames.end(), FFrames, Frame.FCacheEntry);
}

void TFrameBitmapCache::Remove(TGIFFrame& Frame) {
  if (!Frame.FCached) return;
  // One node is kept for the next Add: a frame decoded again costs no allocation.
  if (FSpare.empty())
    FSpare.splice(FSpare.end(), FFrames, Frame.FCacheEntry);
  else
    FFrames.erase(Frame.FCacheEntry);
  // The bytes recorded at Add are subtracted, so FBytes matches the listed frames.
  FBytes -= Frame.FCachedBytes;
  Frame.FCached = false;
  Frame.FCachedBytes = 0;
}

void TFrameBitmapCache::Trim() {
  // The most recently used bitmap stays: its caller is about to draw it.
  while (FBytes > FBudget && FFrames.size() > 1) {
    TGIFFrame& Oldest = *FFrames.front();
    // The frame leaves the cache before its bitmap is freed. Its code data stay, so it can decode
    // again.
    Remove(Oldest);
    Oldest.FFrameBitmap.reset();
  }
}

// ---- TGIFFrame ----------------------------------------------------------------------------

TGIFFrame::TGIFFrame(TGIFImage* Owner) : FOwnerImage(Owner) {
  ResetItem();
}

TGIFFrame::~TGIFFrame() {
  // Taking the bitmap out of the owner's cache first keeps the cache from holding a pointer to a
  // destroyed frame.
  ResetBitmap();
  FreeExtensionList(FExtensionList);
  // The frame holds one reference to its item and releases it, because copies of the frame may
  // share it.
  if (FItem) FItem->Release();
}

void TGIFFrame::ResetItem() {
  // The frame gives up its share of the old item for a fresh empty one.
  ReplaceSharedImage(FItem, new TGIFItem());
  FUseGrayPalette = false;
  FDataCorrupt = false;
  FIsInterlaced = false;
  FKeyColor = clNone;
  FOrigin = TPoint{0, 0};
  FHasLocalTable = false;
  FDelayMs = 0;
  FDisposeMode = TGIFDisposal::gdUnspecified;
}

void TGIFFrame::ReplaceBitmap() {
  // The old bitmap's cache entry goes first. The new bitmap is not cached until NoteBitmapDecoded.
  ForgetCachedBitmap();
  FFrameBitmap = std::make_unique<TBitmap>();
}

void TGIFFrame::ResetBitmap() {
  ForgetCachedBitmap();
  FFrameBitmap.reset();
}

void TGIFFrame::NoteBitmapDecoded() {
  // A frame with no owner, such as one being copied, decodes outside any cache.
  if (FOwnerImage) FOwnerImage->FBitmapCache.Add(*this);
}

void TGIFFrame::NoteBitmapUsed() {
  if (FOwnerImage) FOwnerImage->FBitmapCache.Touch(*this);
}

void TGIFFrame::ForgetCachedBitmap() {
  if (FCached && FOwnerImage) FOwnerImage->FBitmapCache.Remove(*this);
}

// A frame's size comes from its bitmap when it has a non-empty one (made from a graphic, or
// decoded), else from its descriptor: the decoded bitmap always has the descriptor's size, so
// measuring needs no decoding.
int TGIFFrame::PixelWidth() {
  if (FFrameBitmap && !FFrameBitmap->Empty()) return FFrameBitmap->Width();
  // With no code data, an empty bitmap gives its own size (possibly 0), and no bitmap gives 0.
  if (!FItem->FCodeStream) return FFrameBitmap ? FFrameBitmap->Width() : 0;
  // A descriptor of 100 x 50 gives 100 without decoding; a negative extent gives 0.
  return std::max(0, FItem->FExtent.Width);
}

int TGIFFrame::PixelHeight() {
  if (FFrameBitmap && !FFrameBitmap->Empty()) return FFrameBitmap->Height();
  if (!FItem->FCodeStream) return FFrameBitmap ? FFrameBitmap->Height() : 0;
  return std::max(0, FItem->FExtent.Height);
}

TCompactStrings* TGIFFrame::LookupComment(bool Create) {
  TExtension* E = LastExtensionOfKind(FExtensionList.get(), TGIFExtensionKind::ekComment);
  if (!E && Create) {
    if (!FExtensionList) FExtensionList = std::make_unique<TExtensionList>();
    // The new extension goes at the end, so later lookups find it as the last comment.
    E = &FExtensionList->emplace_back();
    E->SetKind(TGIFExtensionKind::ekComment);
  }
  if (!E) return nullptr;
  // A comment extension that has no sub-blocks gets a list only when Create is set.
  if (!E->SubBlocks() && Create) E->SetSubBlocks(std::make_unique<TCompactStrings>());
  return E->SubBlocks();
}

void TGIFFrame::SetCommentLines(const TCompactStrings& Value) {
  TCompactStrings* Lines = LookupComment(true);
  // Setting a frame's own lines onto itself skips the copy.
  if (Lines != &Value) *Lines = Value;
}

void TGIFFrame::Assign(TPersistent* Source) {
  if (Source == this) return;  // copying a frame onto itself changes nothing
  if (!Source) {
    ResetItem();
    ResetBitmap();
  } else if (auto* F = dynamic_cast<TGIFFrame*>(Source)) {
    // The item is shared with the source, not copied.
    ReplaceSharedImage(FItem, F->FItem);
    // Colours of a frame taken from another image count as the frame's own.
    FHasLocalTable = (F->FOwnerImage == FOwnerImage) ? F->FHasLocalTable : true;
    FOrigin = F->FOrigin;
    FIsInterlaced = F->FIsInterlaced;
    // A bitmap the source was made from is its only copy of the pixels, so it is copied. A cached,
    // decoded bitmap is not.
    if (F->FFrameBitmap && !F->FCached) {
      ReplaceBitmap();
      FFrameBitmap->Assign(F->FFrameBitmap.get());
    } else {
      // The old pixels belong to the old data: decode the shared data when asked. A bitmap
      // that the source only decoded from those data is not copied either, so that copies
      // stay within their own budget.
      ResetBitmap();
    }
    FKeyColor = F->FKeyColor;
    FDelayMs = F->FDelayMs;
    FDisposeMode = F->FDisposeMode;
    FUseGrayPalette = F->FUseGrayPalette;
    FDataCorrupt = F->FDataCorrupt;
    // The comment is copied only when the source has a non-empty one. Otherwise this frame's
    // extensions stay as they are.
    if (TCompactStrings* Comment = F->LookupComment(false); Comment && Comment->Count() > 0)
      SetCommentLines(*Comment);
  } else if (auto* Image = dynamic_cast<TGIFImage*>(Source)) {
    if (Image->FrameCount() == 0) {
      Assign(nullptr);
    } else {
      // A current index of -1 means frame 0. Any other index out of range raises the list index
      // error.
      Assign(Image->Frames(Image->CurrentIndex() < 0 ? 0 : Image->CurrentIndex()));
    }
    // Returning here skips the size update at the end, which the nested Assign has already done.
    return;  // the nested assignment has updated the owner
  } else if (auto* G = dynamic_cast<TGraphic*>(Source)) {
    if (G->Empty()) {
      Assign(nullptr);
      return;
    }
    // A fresh item drops any code data, so the pixels come only from the new bitmap.
    ResetItem();
    ReplaceBitmap();
    auto* SourceBitmap = dynamic_cast<TBitmap*>(G);
    try {
      FFrameBitmap->Assign(G);
      // The monochrome setting is carried over from a bitmap source.
      if (SourceBitmap) FFrameBitmap->SetMonochrome(SourceBitmap->Monochrome());
    } catch (const Exception&) {
      // A graphic that cannot be copied as a bitmap is drawn onto a fuchsia background.
      FFrameBitmap->Canvas().Brush().SetColor(clFuchsia);
      FFrameBitmap->SetSize(G->Width(), G->Height());
      FFrameBitmap->Canvas().Draw(0, 0, G);
    }
    if (G->Transparent()) {
      if (SourceBitmap) {
        // Kept as a plain RGB value like every other key colour of the model.
        FKeyColor = ColorToRGB(FFrameBitmap->TransparentColor() & ~PaletteRelativeFlag);
      } else {
        TCanvas& C = FFrameBitmap->Canvas();
        // The key is the nearest colour the canvas's device shows for the brush colour.
        FKeyColor = GetNearestColor(C.Handle(), C.Brush().Color());
      }
    }
  } else {
    TPersistent::Assign(Source);
    return;
  }
  // Only a frame with an owner updates the owner's logical size.
  if (FOwnerImage) FOwnerImage->RecalcLogicalSize();
}

void TGIFFrame::AssignTo(TPersistent* Dest) {
  if (dynamic_cast<TGIFFrame*>(Dest) || dynamic_cast<TGIFImage*>(Dest)) {
    Dest->Assign(this);
  } else if (auto* G = dynamic_cast<TGraphic*>(Dest)) {
    // DecodedBitmap decodes the frame when it has no bitmap yet.
    G->Assign(DecodedBitmap());
    auto* B = dynamic_cast<TBitmap*>(G);
    if (B && FKeyColor != clNone) {
      // The key colour is mapped to the nearest colour of the destination's device.
      B->SetTransparentColor(GetNearestColor(B->Canvas().Handle(), FKeyColor));
      B->SetTransparent(true);
    }
  } else {
    TPersistent::AssignTo(Dest);
  }
}

// ---- TGIFImage ----------------------------------------------------------------------------

TGIFImage::TGIFImage() {
  InitializeGIFCodec();
  ResetToEmpty();
  // A new image is transparent by default, but GetTransparent also needs a frame with a key
  // colour.
  SetTransparent(true);
}

TGIFImage::~TGIFImage() {
  OnChange = nullptr;  // no notifications while dying
  // The image data are released before the frames are deleted.
  if (FGlobalData) FGlobalData->Release();
  FGlobalData = nullptr;
  DeleteAllFrames();
}

void TGIFImage::ResetToEmpty() {
  // The old image data are given up for a fresh holder.
  ReplaceSharedImage(FGlobalData, new TGIFData());
  DeleteAllFrames();
  FCurrentIndex = -1;
  FBackColor = clNone;
  FLoopCount = 1;
  FLoopEnabled = false;
  FRevision = TGIFRevision::grNone;
}

void TGIFImage::DeleteAllFrames() {
  // Frames are freed from the front; the list is taken over first, so that freeing them does
  // not move the rest of the list once per frame.
  std::vector<std::unique_ptr<TGIFFrame>> Frames;
  Frames.swap(FFrames);
  for (auto& F : Frames) F.reset();
}

TGIFFrame* TGIFImage::Frames(int Index) const {
  if (Index < 0 || Index >= FrameCount()) ListIndexError(Index);
  return FFrames[static_cast<size_t>(Index)].get();
}

TGIFFrame* TGIFImage::AddFrame() {
  FFrames.push_back(std::make_unique<TGIFFrame>(this));
  return FFrames.back().get();
}

void TGIFImage::SetLogicalSize(int Width, int Height) {
  FLogicalWidth = static_cast<uint16_t>(Width);
  FLogicalHeight = static_cast<uint16_t>(Height);
}

int TGIFImage::LogicalWidth() const {
  // An empty image reports 0 even after SetLogicalSize.
  return GetEmpty() ? 0 : FLogicalWidth;
}

int TGIFImage::LogicalHeight() const {
  return GetEmpty() ? 0 : FLogicalHeight;
}

void TGIFImage::RecalcLogicalSize() {
  FLogicalWidth = 0;
  FLogicalHeight = 0;
  for (auto& F : FFrames) {
    // The origin is added: a frame 100 wide at X 20 needs a screen 120 wide.
    const int W = F->PixelWidth() + F->FOrigin.X;
    const int H = F->PixelHeight() + F->FOrigin.Y;
    if (W > FLogicalWidth) FLogicalWidth = static_cast<uint16_t>(W);
    if (H > FLogicalHeight) FLogicalHeight = static_cast<uint16_t>(H);
  }
}

int TGIFImage::AppendFrame(TGraphic* Graphic) {
  TGIFFrame* F = AddFrame();
  FCurrentIndex = FrameCount() - 1;
  // The new frame can only widen the logical size: it is assigned without its owner, which
  // would measure every frame again, and then widens the size itself.
  {
    // The frame has no owner for the duration of this block only.
    TScopedValue<TGIFImage*> Unowned(F->FOwnerImage, nullptr);
    F->Assign(Graphic);
  }
  FLogicalWidth =
      static_cast<uint16_t>(std::max(FLogicalWidth + 0, F->PixelWidth() + F->FOrigin.X));
  FLogicalHeight =
      static_cast<uint16_t>(std::max(FLogicalHeight + 0, F->PixelHeight() + F->FOrigin.Y));
  // A first frame makes an unversioned image 87a, and a second frame makes it 89a.
  if (FRevision == TGIFRevision::grNone) FRevision = TGIFRevision::gr87a;
  if (FrameCount() > 1) FRevision = TGIFRevision::gr89a;
  return FCurrentIndex;
}

void TGIFImage::Assign(TPersistent* Source) {
  if (Source == this) return;  // copying an image onto itself changes nothing
  if (!Source) {
    ResetToEmpty();
    Changed(this);
  } else if (auto* Src = dynamic_cast<TGIFImage*>(Source)) {
    // Sharing the source's image data makes Equals report the two images as equal.
    ReplaceSharedImage(FGlobalData, Src->FGlobalData);
    FRevision = Src->FRevision;
    FBackColor = Src->FBackColor;
    FLoopCount = Src->FLoopCount;
    FLoopEnabled = Src->FLoopEnabled;
    DeleteAllFrames();
    FFrames.reserve(Src->FFrames.size());
    for (auto& SrcFrame : Src->FFrames) {
      // Copied without an owner, so that each copy does not measure all frames again; the
      // logical size is the source's, copied below.
      auto F = std::make_unique<TGIFFrame>(nullptr);
      // With no owner, Assign skips the size update, but it also marks the colours local because
      // the owners differ. The next lines restore the owner and the flag.
      F->Assign(SrcFrame.get());
      F->FOwnerImage = this;
      // The global table is shared, so the source's flag stays valid.
      F->FHasLocalTable = SrcFrame->FHasLocalTable;
      FFrames.push_back(std::move(F));
    }
    FLogicalWidth = Src->FLogicalWidth;
    FLogicalHeight = Src->FLogicalHeight;
    FCurrentIndex = Src->FCurrentIndex;
    Changed(this);
  } else if (auto* SrcFrame = dynamic_cast<TGIFFrame*>(Source)) {
    ResetToEmpty();
    if (TGIFImage* Owner = SrcFrame->FOwnerImage) {
      // The aspect, bits and global table are copied so that a frame using the global table keeps
      // its colours. The owner's image comment is not copied.
      FGlobalData->FPixelAspect = Owner->FGlobalData->FPixelAspect;
      FGlobalData->FGlobalBits = Owner->FGlobalData->FGlobalBits;
      FGlobalData->FGlobalTable = Owner->FGlobalData->FGlobalTable;
    }
    TGIFFrame* F = AddFrame();
    FCurrentIndex = FrameCount() - 1;
    // F already has this image as its owner, so Assign marks its colours local and updates the
    // logical size.
    F->Assign(SrcFrame);
    if (FRevision == TGIFRevision::grNone) FRevision = TGIFRevision::gr87a;
    Changed(this);
  } else if (auto* B = dynamic_cast<TBitmap*>(Source)) {
    ResetToEmpty();
    // AppendFrame sets the revision, the current index and the logical size.
    AppendFrame(B);
    Changed(this);
  } else {
    TGraphic::Assign(Source);
  }
}

void TGIFImage::AssignTo(TPersistent* Dest) {
  if (auto* Image = dynamic_cast<TGIFImage*>(Dest)) {
    Image->Assign(this);
  } else if (auto* G = dynamic_cast<TGraphic*>(Dest)) {
    if (GetEmpty()) {
      G->Assign(nullptr);
    } else if (FCurrentIndex >= 0) {
      Frames(FCurrentIndex)->AssignTo(G);
    } else {
      G->Assign(CurrentBitmap());
    }
  } else {
    TGraphic::AssignTo(Dest);
  }
}

bool TGIFImage::Equals(TGraphic* Graphic) {
  auto* Other = dynamic_cast<TGIFImage*>(Graphic);
  // This compares the identity of the shared image data, not their contents.
  return Other && Other->FGlobalData == FGlobalData;
}

bool TGIFImage::GetEmpty() const {
  if (FFrames.empty()) return true;
  int I = FCurrentIndex < 0 ? 0 : FCurrentIndex;
  // A current index that is out of range falls back to frame 0.
  if (I >= FrameCount()) I = 0;
  const TGIFFrame& F = *FFrames[static_cast<size_t>(I)];
  // Any bitmap, even an empty one, counts as content.
  if (F.FFrameBitmap) return false;
  return !F.FItem->FCodeStream || F.FItem->FCodeStream->Size() == 0;
}

int TGIFImage::GetWidth() {
  if (GetEmpty() || FCurrentIndex < 0 || FCurrentIndex >= FrameCount()) return 0;
  // Unlike PixelWidth, this may decode the current frame to measure it.
  return Frames(FCurrentIndex)->DecodedBitmap()->Width();
}

int TGIFImage::GetHeight() {
  if (GetEmpty() || FCurrentIndex < 0 || FCurrentIndex >= FrameCount()) return 0;
  return Frames(FCurrentIndex)->DecodedBitmap()->Height();
}

HPALETTE TGIFImage::GetPalette() {
  if (FFrames.empty()) return nullptr;
  // CurrentBitmap may decode the frame to obtain the palette.
  return CurrentBitmap()->Palette();
}

bool TGIFImage::GetTransparent() {
  // Both the Transparent flag and at least one frame with a key colour are needed.
  if (!TGraphic::GetTransparent()) return false;
  for (auto& F : FFrames)
    if (F->FKeyColor != clNone) return true;
  return false;
}

void TGIFImage::SetWidth(int) {
  RaiseGIFFailure(SGIFResizeImage);
}

void TGIFImage::SetHeight(int) {
  RaiseGIFFailure(SGIFResizeImage);
}

}  // namespace orn
