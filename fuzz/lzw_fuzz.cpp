// Pixel indices from outside through the LZW encoder and back through the decoder: the rows
// decoded must be the rows encoded, bit for bit. The encoder keeps its string tables from one
// call to the next (also after a call an abort ended), so the inputs of one run test that
// nothing a call leaves behind changes the codes of a later one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/exceptions.h"
#include "core/stream.h"
#include "gif/lzw_decoder.h"
#include "gif/lzw_encoder.h"

namespace {

// Encodes the rows and decodes them again; false when what comes back differs.
bool RoundTrip(const orn::TEncodeHeader& H, const std::vector<uint8_t>& Rows) {
  orn::TMemoryStream Code;
  orn::EncodeImageData(Code, H, Rows.data(), static_cast<int64_t>(Rows.size()), nullptr);
  Code.SetPosition(0);
  std::vector<uint8_t> Back(Rows.size(), 0);
  const orn::TLZWFrame Frame{H.Width, H.Height, H.BitsPerPixel, H.BitsPerPixel, false};
  orn::DecodeLZW(Code, Frame, orn::TLZWOptions{false, nullptr}, Back);
  return Back == Rows;
}

}  // namespace

// Input: a depth selector, a width byte, an abort byte, then one pixel index a byte.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 4) return 0;
  static const int Depths[] = {1, 4, 8};
  orn::TEncodeHeader H;
  H.BitsPerPixel = Depths[Data[0] % 3];
  const size_t Count = std::min<size_t>(Size - 3, size_t{1} << 16);
  H.Width = static_cast<int32_t>(std::min<size_t>(1 + Data[1], Count));
  H.Height = static_cast<int32_t>(Count / static_cast<size_t>(H.Width));
  const uint8_t* Pixels = Data + 3;
  // Stored bottom-up, padded to four bytes, the leftmost pixel in the high bits.
  const int64_t Stride = orn::DIBStride(H.Width, H.BitsPerPixel);
  std::vector<uint8_t> Rows(static_cast<size_t>(Stride * H.Height), 0);
  const unsigned Mask = (1u << H.BitsPerPixel) - 1;
  for (int32_t Y = 0; Y < H.Height; ++Y) {
    uint8_t* Row = Rows.data() + (H.Height - 1 - Y) * Stride;
    for (int32_t X = 0; X < H.Width; ++X) {
      const unsigned V = Pixels[static_cast<size_t>(Y) * H.Width + X] & Mask;
      const int Bit = X * H.BitsPerPixel;
      Row[Bit / 8] |= static_cast<uint8_t>(V << (8 - H.BitsPerPixel - Bit % 8));
    }
  }
  // An encoding the progress handler aborts part way leaves the tables as it stopped them.
  if (Data[2] & 0x80) {
    const int AbortRow = Data[2] & 0x7F;
    orn::TMemoryStream Partial;
    try {
      orn::EncodeImageData(
          Partial, H, Rows.data(), static_cast<int64_t>(Rows.size()),
          [&](orn::TProgressStage Stage, int Percent, const std::string&) {
            if (Stage == orn::TProgressStage::psRunning && Percent >= AbortRow * 100 / 128)
              throw orn::EAbort();
          });
    } catch (const orn::EAbort&) {
    }
  }
  if (!RoundTrip(H, Rows)) __builtin_trap();
  return 0;
}
