#include "gif/lzw_encoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "core/exceptions.h"
#include "gif/gif_errors.h"

namespace orn {

namespace {

constexpr uint32_t LastCode = 4094;  // the table is reset once this code has been assigned

// Run strings (one pixel value repeated) are known up to this length without a lookup.
constexpr uint32_t RunCap = 1023;

// The string table as a direct child table: the code of the string "prefix code P, then pixel
// D" stands at Child[D << 12 | P] (the children of one pixel value side by side, so that flat
// areas stay in few cache lines), and 0 stands where the table has no such string (code 0 is
// a root code, never the code of a longer string). A lookup is one load and one test: no
// probing, and no second load to tell a current entry from a stale one, which would lengthen
// every step of the chain of dependent lookups that following a string is.
//
// For that, the table holds no stale entries. Owner[code] is the key the code was last
// assigned to, so the entries of a table cycle are found from its codes and cleared when the
// cycle ends (some 3800 stores, where clearing the whole table would take 2 MB). A call leaves
// the entries of its last cycle behind (also when an exception ends it); the next call clears
// the keys of all codes below Assigned. Some of these owners are out of date by then, and
// clearing their keys again is harmless: every entry must be empty before a call.
//
// Runs: a string of one value D repeated n times can only be added once the one of n - 1 is
// there, so the run strings in the table are D^1 .. D^MaxRun[D], and RunCode[D][n] is the
// code of D^n. A string that starts with a run takes its longest known run at once.
//
// The tables (2.5 MB, touched only where used) are kept per thread.
struct TEncoderTables {
  uint16_t Child[256 * 4096];
  uint32_t Owner[4096];
  uint16_t RunCode[256][RunCap + 1];
  uint16_t MaxRun[256];
  uint32_t Assigned = 0;  // codes below this may own an entry an earlier call left behind
  bool InUse = false;     // an encoding on this thread holds them (a progress handler encodes)

  static std::unique_ptr<TEncoderTables> Make() {
    auto T = std::make_unique<TEncoderTables>();  // value-initialised: every entry empty
    for (uint32_t D = 0; D < 256; ++D) T->RunCode[D][1] = static_cast<uint16_t>(D);
    return T;
  }
};

// The calling thread's tables, or, while they are in use, a set of its own in Spare.
TEncoderTables& EncoderTables(std::unique_ptr<TEncoderTables>& Spare) {
  thread_local std::unique_ptr<TEncoderTables> PerThread;
  if (!PerThread) PerThread = TEncoderTables::Make();
  if (!PerThread->InUse) return *PerThread;
  Spare = TEncoderTables::Make();
  return *Spare;
}

inline void StoreLittle64(uint8_t* P, uint64_t V) {
  if constexpr (std::endian::native == std::endian::big) V = __builtin_bswap64(V);
  std::memcpy(P, &V, sizeof V);
}

// Codes leave through a 64-bit accumulator into a buffer of whole sub-blocks; full sub-blocks
// are written to the stream together.
constexpr int BlocksPerFlush = 32;
constexpr int BufferBytes = 255 * BlocksPerFlush;

class TEncoder {
 public:
  TEncoder(TStream& Stream, int Bits) : FStream(Stream), FTables(EncoderTables(FSpare)) {
    FInitWidth = Bits == 1 ? 3 : Bits + 1;
    FClear = 1u << (FInitWidth - 1);
    FEnd = FClear + 1;
    // Codes assigned by an earlier call are not entries of this one.
    for (uint32_t Code = 0; Code < FTables.Assigned; ++Code) FTables.Child[FTables.Owner[Code]] = 0;
    FTables.Assigned = 0;
    std::fill(FTables.MaxRun, FTables.MaxRun + FClear, 1);
    FLast = FEnd;
    FWidth = FInitWidth;
    FThreshold = 1u << FInitWidth;
    FStream.WriteByte(static_cast<uint8_t>(FInitWidth - 1));
    // Held from here on: the destructor, which lets go, runs only for a finished constructor.
    FTables.InUse = true;
    TState S = Load();
    Put(S, FClear);
    Store(S);
  }
  ~TEncoder() {
    FTables.Assigned = std::max(FTables.Assigned, FLast + 1);
    FTables.InUse = false;
  }
  TEncoder(const TEncoder&) = delete;
  TEncoder& operator=(const TEncoder&) = delete;

  // Encodes Count pixel values. The state lives in locals for the length of a row so that
  // the stores of the packer cannot force it back to memory on every pixel.
  void Row(const uint8_t* Pixels, int32_t Count) {
    const uint16_t* const Child = FTables.Child;
    const uint8_t* P = Pixels;
    const uint8_t* const End = Pixels + Count;
    TState S = Load();
    P = Start(S, P, End);
    while (P != End) {
      // Follow the string as far as the table knows it: one load and one test a pixel.
      uint32_t Key = (static_cast<uint32_t>(*P) << 12) | S.Prefix;
      uint32_t Found = Child[Key];
      while (Found != 0) {
        S.Prefix = Found;
        if (++P == End) break;
        Key = (static_cast<uint32_t>(*P) << 12) | S.Prefix;
        Found = Child[Key];
      }
      if (P == End) break;
      Put(S, S.Prefix);
      Add(S, Key);
      S.Prefix = *P++;
      if (S.Last >= S.Threshold && !Grow(S))
        P = Start(S, P, End);
      else if (RunFollows(P, End, S.Prefix))
        P = Start(S, FollowRun(S, P, End), End);
    }
    Store(S);
  }

  void Finish() {
    TState S = Load();
    if (S.Pending) Put(S, S.Prefix);
    Put(S, FEnd);
    while (S.Bits > 0) {
      *S.Out++ = static_cast<uint8_t>(S.Acc);
      S.Acc >>= 8;
      S.Bits = S.Bits > 8 ? S.Bits - 8 : 0;
    }
    Store(S);
    WriteBlocks(true);
    FStream.WriteByte(0);
  }

 private:
  struct TState {
    uint32_t Prefix, Last, Threshold;
    uint32_t Width;
    bool Pending;  // a string (Prefix) is pending
    uint64_t Acc;
    uint32_t Bits;
    uint8_t* Out;
  };

  TState Load() { return {FPrefix, FLast, FThreshold, FWidth, FPending, FAcc, FBits, FOut}; }
  void Store(const TState& S) {
    FPrefix = S.Prefix;
    FLast = S.Last;
    FThreshold = S.Threshold;
    FWidth = S.Width;
    FPending = S.Pending;
    FAcc = S.Acc;
    FBits = S.Bits;
    FOut = S.Out;
  }

  // Unless a string is pending, starts one with the next pixel, if there is one.
  const uint8_t* Start(TState& S, const uint8_t* P, const uint8_t* End) {
    while (!S.Pending && P != End) {
      S.Prefix = *P++;
      S.Pending = true;
      P = FollowRun(S, P, End);
    }
    return P;
  }

  // Assigns the next code to the string Key names.
  void Add(TState& S, uint32_t Key) {
    const uint32_t Code = ++S.Last;
    FTables.Child[Key] = static_cast<uint16_t>(Code);
    FTables.Owner[Code] = Key;
  }

  // After a code was added: the codes widen at a power of two; once code 4094 is assigned the
  // pending pixel goes out as a code of its own, then a clear code, and the table starts again
  // (false: the next pixel starts a new string).
  bool Grow(TState& S) {
    if (S.Last < LastCode) {
      S.Threshold = std::min(S.Threshold << 1, LastCode);
      ++S.Width;
      return true;
    }
    Put(S, S.Prefix);
    Put(S, FClear);
    ResetTable(S);
    S.Pending = false;
    return false;
  }

  // Whether a run of D follows at P: four pixels at least (shorter ones are left to the
  // lookups).
  static bool RunFollows(const uint8_t* P, const uint8_t* End, uint32_t D) {
    return End - P >= 4 && Load32(P) == 0x01010101u * D;
  }

  // S.Prefix is a string of one pixel that has just started, P the next pixel. When a run of
  // that value follows, the string takes the longest run string the table has at once, adding
  // the next longer one each time the run goes beyond it, where a lookup per pixel would find
  // the same codes. Returns the next pixel to encode; no string is pending when the run filled
  // the table and it started again.
  const uint8_t* FollowRun(TState& S, const uint8_t* P, const uint8_t* End) {
    const uint32_t D = S.Prefix;
    if (!RunFollows(P, End, D)) return P;
    uint32_t Left = static_cast<uint32_t>(RunLength(P, End, static_cast<uint8_t>(D)));
    uint16_t* const Runs = FTables.RunCode[D];
    for (;;) {
      // The run strings the lookups have added since they were last counted.
      uint32_t Known = FTables.MaxRun[D];
      while (Known <= Left && Known < RunCap) {
        const uint32_t Key = (D << 12) | Runs[Known];
        const uint32_t Found = FTables.Child[Key];
        if (Found == 0) break;
        Runs[++Known] = static_cast<uint16_t>(Found);
      }
      FTables.MaxRun[D] = static_cast<uint16_t>(Known);
      if (1 + Left <= Known) {
        S.Prefix = Runs[1 + Left];
        return P + Left;
      }
      P += Known - 1;
      Left -= Known - 1;
      S.Prefix = Runs[Known];
      if (Known == RunCap) return P;  // longer runs are looked up
      // D^Known followed by D is not in the table.
      Put(S, S.Prefix);
      Add(S, (D << 12) | S.Prefix);
      Runs[Known + 1] = static_cast<uint16_t>(S.Last);
      FTables.MaxRun[D] = static_cast<uint16_t>(Known + 1);
      S.Prefix = D;
      ++P;
      --Left;
      if (S.Last >= S.Threshold && !Grow(S)) return P;
      if (Left == 0) return P;
    }
  }

  static uint32_t Load32(const uint8_t* P) {
    uint32_t V;
    std::memcpy(&V, P, sizeof V);
    return V;
  }

  // The number of pixels from P on that equal D.
  static int64_t RunLength(const uint8_t* P, const uint8_t* End, uint8_t D) {
    const uint8_t* Q = P;
    const uint64_t Pattern = 0x0101010101010101ull * D;
    while (End - Q >= 8) {
      uint64_t V;
      std::memcpy(&V, Q, sizeof V);
      const uint64_t Diff = V ^ Pattern;
      if (Diff != 0) {
        const int Same = std::endian::native == std::endian::little ? std::countr_zero(Diff) / 8
                                                                    : std::countl_zero(Diff) / 8;
        return Q - P + Same;
      }
      Q += 8;
    }
    while (Q != End && *Q == D) ++Q;
    return Q - P;
  }

  // Forgets the codes of the cycle that ends.
  void ResetTable(TState& S) {
    for (uint32_t Code = FEnd + 1; Code <= S.Last; ++Code) FTables.Child[FTables.Owner[Code]] = 0;
    std::fill(FTables.MaxRun, FTables.MaxRun + FClear, 1);
    S.Last = FEnd;
    S.Width = FInitWidth;
    S.Threshold = 1u << FInitWidth;
  }

  // Appends a code, least significant bit first.
  void Put(TState& S, uint32_t Code) {
    S.Acc |= static_cast<uint64_t>(Code) << S.Bits;
    S.Bits += S.Width;
    // The whole accumulator goes out every time, and the bytes it completed are kept: no
    // branch on how many bits are pending.
    StoreLittle64(S.Out, S.Acc);
    const uint32_t Whole = S.Bits >> 3;
    S.Out += Whole;
    S.Acc >>= 8 * Whole;
    S.Bits &= 7;
    if (S.Out >= FBuffer + BufferBytes) {
      // The whole state, so that the tables are left right if the stream raises.
      Store(S);
      WriteBlocks(false);
      S.Out = FOut;
    }
  }

  // Writes the buffered bytes as sub-blocks of 255 (and, when Last, the final shorter one);
  // bytes that do not fill a sub-block stay buffered otherwise.
  void WriteBlocks(bool Last) {
    const int64_t Bytes = FOut - FBuffer;
    const int64_t Whole = Last ? Bytes : Bytes / 255 * 255;
    uint8_t Blocks[256 * BlocksPerFlush + 256];
    int64_t N = 0;
    for (int64_t I = 0; I < Whole; I += 255) {
      const int64_t Len = std::min<int64_t>(255, Whole - I);
      Blocks[N++] = static_cast<uint8_t>(Len);
      std::memcpy(Blocks + N, FBuffer + I, static_cast<size_t>(Len));
      N += Len;
    }
    if (N > 0) FStream.WriteBuffer(Blocks, N);
    std::memmove(FBuffer, FBuffer + Whole, static_cast<size_t>(Bytes - Whole));
    FOut = FBuffer + (Bytes - Whole);
  }

  TStream& FStream;
  std::unique_ptr<TEncoderTables> FSpare;
  TEncoderTables& FTables;
  uint32_t FInitWidth = 0;
  uint32_t FClear = 0, FEnd = 0;
  uint32_t FPrefix = 0, FLast = 0, FThreshold = 0, FWidth = 0;
  bool FPending = false;  // a string (FPrefix) is pending
  uint64_t FAcc = 0;
  uint32_t FBits = 0;
  // Room for the flush limit plus the bytes a store may reach past it.
  uint8_t FBuffer[BufferBytes + 16] = {};
  uint8_t* FOut = FBuffer;
};

int64_t RowStride(int64_t Width, int Bits) {
  return ((Width * Bits + 31) / 32) * 4;
}

void Report(const TEncodeProgress& Progress, TProgressStage Stage, int Percent,
            const std::string& Msg) {
  if (Progress) Progress(Stage, Percent, Msg);
}

}  // namespace

void EncodeImageData(TStream& Stream, const TEncodeHeader& Header, const uint8_t* Bits,
                     int64_t BitsSize, const TEncodeProgress& Progress) {
  const int Depth = Header.BitsPerPixel;
  if ((Depth != 1 && Depth != 4 && Depth != 8) || Header.Width <= 0 || Header.Height <= 0 ||
      Bits == nullptr)
    RaiseGIFFailure(SGIFEncodeError);
  const int64_t Stride = RowStride(Header.Width, Depth);
  if (BitsSize < Stride * Header.Height) RaiseGIFFailure(SGIFEncodeError);

  try {
    Report(Progress, TProgressStage::psStarting, 0, std::string());
    TEncoder Encoder(Stream, Depth);
    const int32_t W = Header.Width;
    const int32_t H = Header.Height;
    std::vector<uint8_t> Unpacked(Depth == 8 ? 0 : static_cast<size_t>(W));
    for (int32_t Done = 0; Done < H; ++Done) {
      // The last stored row is the top row of the picture.
      const uint8_t* Row = Bits + static_cast<int64_t>(H - 1 - Done) * Stride;
      if (Depth == 8) {
        Encoder.Row(Row, W);
      } else {
        if (Depth == 4) {
          for (int32_t X = 0; X < W; ++X)
            Unpacked[X] = (X & 1) ? (Row[X >> 1] & 0x0F) : (Row[X >> 1] >> 4);
        } else {
          for (int32_t X = 0; X < W; ++X) Unpacked[X] = (Row[X >> 3] >> (7 - (X & 7))) & 1;
        }
        Encoder.Row(Unpacked.data(), W);
      }
      if (Progress) {
        const double Percent = static_cast<double>(Done + 1) / H * 100.0;
        Progress(TProgressStage::psRunning, static_cast<int>(std::trunc(Percent)), std::string());
      }
    }
    Encoder.Finish();
  } catch (const std::exception& E) {
    Report(Progress, TProgressStage::psEnding, 0, E.what());
    throw;
  }
  Report(Progress, TProgressStage::psEnding, 100, std::string());
}

}  // namespace orn
