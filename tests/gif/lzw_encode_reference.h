// The plain LZW encoder the codec used before its table became a direct child table: an
// open-addressing hash of (prefix, pixel) cleared at every table reset, and a byte-at-a-time
// packer. Kept as the oracle the codec's encoder must match byte for byte.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace orn::testing {

class TReferenceEncoder {
 public:
  explicit TReferenceEncoder(int Bits) : FSlots(SlotCount, 0) {
    FInitWidth = Bits == 1 ? 3 : Bits + 1;
    FClear = 1u << (FInitWidth - 1);
    FEnd = FClear + 1;
    ResetTable();
    FOut.push_back(static_cast<uint8_t>(FInitWidth - 1));
    Put(FClear);
  }

  void Row(const uint8_t* Pixels, int32_t Count) {
    for (int32_t X = 0; X < Count; ++X) {
      const uint32_t D = Pixels[X];
      ++FRun;
      if (FRun == 1) {
        FPrefix = D;
        continue;
      }
      const uint32_t Key = (FPrefix << 8) | D;
      uint32_t Index = (Key * 0x9E3779B1u) >> (32 - SlotBits);
      uint32_t Slot;
      bool Found = false;
      while ((Slot = FSlots[Index]) != 0) {
        if ((Slot >> 12) == Key) {
          Found = true;
          break;
        }
        Index = (Index + 1) & (SlotCount - 1);
      }
      if (Found) {
        FPrefix = Slot & 0xFFF;
        continue;
      }
      Put(FPrefix);
      const uint32_t Code = ++FLast;
      FSlots[Index] = (Key << 12) | Code;
      FPrefix = D;
      FRun = 1;
      if (Code >= FThreshold) {
        FThreshold <<= 1;
        ++FWidth;
      } else if (Code >= 4094) {
        Put(FPrefix);
        Put(FClear);
        FRun = 0;
        ResetTable();
      }
    }
  }

  // The whole image data block: code size byte, sub-blocks, terminator.
  std::vector<uint8_t> Finish() {
    if (FRun > 0) Put(FPrefix);
    Put(FEnd);
    if (FAccBits > 0) FBlock.push_back(static_cast<uint8_t>(FAcc));
    if (!FBlock.empty()) {
      FOut.push_back(static_cast<uint8_t>(FBlock.size()));
      FOut.insert(FOut.end(), FBlock.begin(), FBlock.end());
    }
    FOut.push_back(0);
    return FOut;
  }

 private:
  static constexpr uint32_t SlotBits = 13;
  static constexpr uint32_t SlotCount = 1u << SlotBits;

  void ResetTable() {
    std::fill(FSlots.begin(), FSlots.end(), 0);
    FLast = FEnd;
    FWidth = FInitWidth;
    FThreshold = 1u << FInitWidth;
  }

  void Put(uint32_t Code) {
    FAcc |= static_cast<uint64_t>(Code) << FAccBits;
    FAccBits += FWidth;
    while (FAccBits >= 8) {
      FBlock.push_back(static_cast<uint8_t>(FAcc));
      FAcc >>= 8;
      FAccBits -= 8;
      if (FBlock.size() == 255) {
        FOut.push_back(255);
        FOut.insert(FOut.end(), FBlock.begin(), FBlock.end());
        FBlock.clear();
      }
    }
  }

  std::vector<uint32_t> FSlots;
  std::vector<uint8_t> FOut, FBlock;
  int FInitWidth = 0;
  uint32_t FClear = 0, FEnd = 0, FPrefix = 0, FLast = 0, FThreshold = 0, FRun = 0;
  int FWidth = 0;
  uint64_t FAcc = 0;
  int FAccBits = 0;
};

// The reference encoding of a picture given as top-down rows of one pixel value per byte.
inline std::vector<uint8_t> ReferenceEncode(const std::vector<uint8_t>& TopDown, int Width,
                                            int Height, int Bits) {
  TReferenceEncoder E(Bits);
  for (int Y = 0; Y < Height; ++Y) E.Row(TopDown.data() + static_cast<size_t>(Y) * Width, Width);
  return E.Finish();
}

}  // namespace orn::testing
