// LZW decoding of GIF image data.
//
// Two decoders stand behind the entry points and produce the same pixels.
//
// The step-by-step decoder follows the data as they are laid out: it reads a sub-block when
// the next code needs its bits, unwinds each code's string through a table cleared for the
// call onto a stack, and puts the pixels one at a time. It reports progress after every code
// and is the reference the fast decoder is tested against.
//
// The fast decoder does less work for the same result:
// - Its tables live across calls (one set per thread) and are never cleared. The root codes
//   are set up when the code size or pixel mask changes. Codes below the next free code were
//   written in the current clear cycle; the checked walk used for damaged data reads an entry
//   at or above the highest code written in this call as prefix 0 and pixel 0, which is what
//   a table cleared for the call would hold.
// - The bit reader keeps up to 64 bits at hand and steps over sub-block headers as it
//   refills, so the code data are used where they are stored.
// - Pixels go straight into the output rows: 8-bit indices, or 32-bit colours through the
//   frame's colour table. Narrow frames (and frames stored at 1 or 4 bits per pixel) are
//   decoded instead as one string of indices into a plane kept per thread, as if the frame were
//   a single row, and the plane's rows are then copied, packed or coloured into place: in a
//   narrow frame many strings run across row ends, and a string split by the rows' bottom-up
//   layout cannot be copied in one piece later. The indices are the same either way.
// - A code whose chain is well formed (each link a smaller code of the current clear cycle)
//   stands for a string that cannot change until the next clear, and its record keeps the
//   string's length, first and last pixel. Every new entry is the previous code's string
//   followed by one pixel; when that string was written in one piece, its place in the output
//   goes into the entry's record, and the entry is later written as one copy from there plus
//   its last pixel, instead of a walk through the table. Copying colours gives the same
//   picture as copying indices. A root code is the same copy of no pixels. A well-formed
//   string without a place is built from its nearest prefix that has one.
// - The copied pixels never overlap the ones being written: the source string was complete
//   before the current code began. Short copies move 16 bytes at a time and may write past the
//   string, but only inside the current row, which later codes overwrite; whatever the data
//   do not reach is set to index 0 at the end. Places within a chunk of the end of the rows
//   are not recorded, so that a chunk is never read from beyond them.
// - Most codes of well-formed data take a short loop of their own: a placed string of at most
//   one chunk (16 bytes) is one chunk move and its last pixel, and the new entry's record is
//   made from the code's record and the output offset, with no walk and no branch on the kind
//   of string. The loop runs while four chunks fit the row and the next eight code bytes lie
//   in the current sub-block (so one branch-free refill of the bit reader serves four codes);
//   anything else goes to the general loop, which handles every kind of code the same way
//   and shares the loop state and the entry addition with it. The pixels and the tables are
//   exactly what the general loop would make. For index rows the loop is a function of its
//   own, in two forms: the one entered at a string of up to 64 pixels also copies those, 16
//   bytes at a time, so that data with many of them leave the loop less often.
// - Codes that do not qualify (damaged data: codes above the next free one, chains through
//   entries not yet written) are unwound through the table with the same checks as the
//   step-by-step decoder.
#include "gif/lzw_decoder.h"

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

int NextInterlacedRow(int Row, int Height, int& Pass) {
  Row += (Pass <= 1) ? 8 : (Pass == 2 ? 4 : 2);
  if (Row < Height) return Row;
  // Fall through to the next pass that has a row inside the frame.
  if (Pass == 0) {
    Pass = 1;
    Row = 4;
    if (Height > 4) return Row;
  }
  if (Pass == 1) {
    Pass = 2;
    Row = 2;
    if (Height > 2) return Row;
  }
  if (Pass == 2) {
    Pass = 3;
    return 1;
  }
  return Row;
}

namespace {

constexpr uint32_t EndOfData = 0xFFFF;
constexpr int TableSize = 4096;
// A chain is refused once the stack already holds more than 4096 entries; room for that many
// plus the string's first pixel and the carried first pixel of a not-yet-defined code.
constexpr int StackLimit = 4096;
constexpr int StackSize = StackLimit + 4;
// Bytes left over from the previous fill (at most 3) plus one sub-block (255), with slack.
constexpr int WindowSize = 264;

// The code numbers of one code size, the current code width and the next free code.
struct TCodeSpace {
  uint32_t ClearCode, EndCode, FirstFree, InitWidth;
  uint32_t Width, Limit, Mask, FreeCode;
  bool TableFull;

  explicit TCodeSpace(int CodeSize)
      : ClearCode(1u << CodeSize),
        EndCode(ClearCode + 1),
        FirstFree(ClearCode + 2),
        InitWidth(static_cast<uint32_t>(CodeSize) + 1) {
    Clear();
  }
  void Clear() {
    Width = InitWidth;
    Limit = 1u << Width;
    Mask = Limit - 1;
    FreeCode = FirstFree;
    TableFull = false;
  }
  // Counts the entry just stored under FreeCode: the codes widen when the next free code
  // reaches the limit, up to 12 bits; then the table is full until the next clear.
  void Added() {
    if (++FreeCode < Limit) return;
    if (Width < 12) {
      ++Width;
      Limit <<= 1;
      Mask = Limit - 1;
    } else {
      TableFull = true;
    }
  }
};

// How decoding ended.
struct TRunEnd {
  uint32_t LastCode = EndOfData;
  bool Corrupt = false;   // decoding stopped at damage (or the code size was clamped)
  bool BadChain = false;  // the damage was a chain longer than the stack
  bool RowsLeft = false;  // rows were still missing
  int64_t Consumed = 0;   // bytes of the data used
};

// ---- The step-by-step decoder ---------------------------------------------------------------

// Reads codes the way the data are laid out: sub-blocks are appended to a small window only
// when the next code needs their bits, so the position (and the progress percentage) advances
// one sub-block at a time.
class TWindowReader {
 public:
  TWindowReader(const uint8_t* Data, int64_t End, int64_t Pos)
      : FData(Data), FEnd(End), FPos(Pos) {}

  uint32_t Next(uint32_t Width, uint32_t Mask) {
    while (FBitIndex + Width > FBitCount && FPos < FEnd) {
      // Keep the unused bytes (at most 3), then append the next sub-block.
      const uint32_t K = FBitIndex >> 3;
      FWindow[0] = FWindow[K];
      FWindow[1] = FWindow[K + 1];
      FWindow[2] = FWindow[K + 2];
      FBitIndex &= 7;
      FBitCount -= 8 * K;
      const uint32_t N = FData[FPos++];
      if (N > 0) {
        const int64_t Avail = std::min<int64_t>(N, FEnd - FPos);
        std::memcpy(FWindow + (FBitCount >> 3), FData + FPos, static_cast<size_t>(Avail));
        FPos += Avail;
        FBitCount += 8 * static_cast<uint32_t>(Avail);
      }
    }
    if (FBitIndex + Width > FBitCount) return EndOfData;
    const uint32_t K = FBitIndex >> 3;
    uint32_t V = static_cast<uint32_t>(FWindow[K]) | (static_cast<uint32_t>(FWindow[K + 1]) << 8) |
                 (static_cast<uint32_t>(FWindow[K + 2]) << 16);
    V >>= (FBitIndex & 7);
    FBitIndex += Width;
    return V & Mask;
  }
  int64_t Position() const { return FPos; }

 private:
  const uint8_t* FData;
  int64_t FEnd;
  int64_t FPos;
  uint32_t FBitIndex = 0;
  uint32_t FBitCount = 0;
  uint8_t FWindow[WindowSize] = {};
};

// Puts pixels one at a time into bottom-up rows of 1, 4 or 8 bits per pixel, leftmost pixel in
// the most significant bits; rows follow in plain or interlaced order.
struct TPixelWriter {
  int W = 0, H = 0, Depth = 8;
  bool Interlaced = false;
  int64_t Stride = 0;
  uint8_t* Rows = nullptr;
  int X = 0, Y = 0, Pass = 0;
  uint8_t* Row = nullptr;

  void Start() { Row = Rows + static_cast<int64_t>(H - 1) * Stride; }

  void PutPixel(uint32_t Value) {
    if (Y >= H) return;
    if (Depth == 8) {
      Row[X] = static_cast<uint8_t>(Value);
    } else if (Depth == 4) {
      if (X & 1)
        Row[X >> 1] |= static_cast<uint8_t>(Value);
      else
        Row[X >> 1] = static_cast<uint8_t>(Value << 4);
    } else {
      if (X & 7)
        Row[X >> 3] |= static_cast<uint8_t>(Value << (7 - (X & 7)));
      else
        Row[X >> 3] = static_cast<uint8_t>(Value << 7);
    }
    if (++X < W) return;
    X = 0;
    Y = Interlaced ? NextInterlacedRow(Y, H, Pass) : Y + 1;
    if (Y < H) Row = Rows + static_cast<int64_t>(H - 1 - Y) * Stride;
  }
};

TRunEnd DecodeStepwise(const uint8_t* Data, int64_t Pos, int64_t End, int CodeSize,
                       uint32_t PixelMask, bool Corrupt, TPixelWriter& Out,
                       const TDecodeProgress& Progress, int64_t Base, int64_t StreamSize) {
  // Each entry: prefix code in the low 16 bits, last pixel in bits 16..23; zero until written.
  std::vector<uint32_t> Table(TableSize, 0);
  uint8_t Stack[StackSize];
  TWindowReader Reader(Data, End, Pos);
  TCodeSpace S(CodeSize);
  uint32_t OldCode = 0;
  uint32_t FirstChar = 0;
  TRunEnd Run;
  Run.Corrupt = Corrupt;
  Out.Start();

  uint32_t Code = Reader.Next(S.Width, S.Mask);
  // Data that do not begin with a clear code are read as if one preceded them.
  bool AfterClear = Code != S.ClearCode;
  while (Code != S.EndCode && Code != EndOfData && Out.Y < Out.H) {
    if (Code == S.ClearCode || AfterClear) {
      if (!AfterClear) {
        S.Clear();
        Code = Reader.Next(S.Width, S.Mask);
        if (Code == EndOfData) break;
      }
      AfterClear = false;
      // The code after a clear is taken as a literal pixel whatever its value.
      OldCode = Code;
      FirstChar = Code & PixelMask;
      Out.PutPixel(FirstChar);
    } else {
      // After a clamped code size nothing but the pixels that follow clear codes is trusted.
      if (Run.Corrupt) break;
      const uint32_t InCode = Code;
      uint32_t Cur = Code;
      int Sp = 0;
      if (Cur >= S.FreeCode) {
        Cur = OldCode;
        Stack[Sp++] = static_cast<uint8_t>(FirstChar);
      }
      while (Cur >= S.ClearCode && Sp <= StackLimit) {
        const uint32_t E = Table[Cur];
        Stack[Sp++] = static_cast<uint8_t>(E >> 16);
        Cur = E & 0xFFFF;
      }
      if (Cur >= S.ClearCode) {
        Run.Corrupt = Run.BadChain = true;
        break;
      }
      FirstChar = Cur & PixelMask;
      Stack[Sp++] = static_cast<uint8_t>(FirstChar);
      while (Sp > 0) Out.PutPixel(Stack[--Sp]);
      if (!S.TableFull) {
        Table[S.FreeCode] = OldCode | (FirstChar << 16);
        S.Added();
      }
      OldCode = InCode;
    }
    Code = Reader.Next(S.Width, S.Mask);
    if (StreamSize > 0) {
      const double Done = static_cast<double>(Base + Reader.Position()) / StreamSize * 100.0;
      Progress(TProgressStage::psRunning, static_cast<int>(std::trunc(Done)), std::string());
    }
  }
  Run.LastCode = Code;
  Run.RowsLeft = Out.Y < Out.H;
  Run.Consumed = Reader.Position();
  return Run;
}

// ---- The fast decoder ---------------------------------------------------------------------

// Tables of the fast decoder, kept per thread across calls.
struct TDecoderTables {
  // The prefix code of each entry, for the chain walk (its last pixel is in its record).
  uint16_t Prefixes[TableSize];
  // One record per code, see MakeRecord.
  uint64_t Records[TableSize];
  uint8_t Stack[StackSize];
  int RootsCodeSize = 0;
  uint32_t RootsMask = 0;
  std::vector<uint8_t> Plane;  // index rows of frames stored at 1 or 4 bits per pixel
};

TDecoderTables& Tables() {
  thread_local std::unique_ptr<TDecoderTables> PerThread;
  if (!PerThread) PerThread = std::make_unique<TDecoderTables>();
  return *PerThread;
}

constexpr uint32_t NoPlace = 0xFFFFFFFF;

// A code's record: Length is the length of its string when the chain is well formed, 0 when it
// is not known to be (1 for a root code); First and Last are its first and last pixels; Place
// is where its first Length - 1 pixels stand in the output, NoPlace when they are not known
// to stand anywhere in one piece.
constexpr uint64_t MakeRecord(uint64_t Place, uint64_t Length, uint64_t First, uint64_t Last) {
  return Place | (Length << 32) | (First << 48) | (Last << 56);
}
constexpr uint32_t RecordPlace(uint64_t R) {
  return static_cast<uint32_t>(R);
}
constexpr uint32_t RecordLength(uint64_t R) {
  return static_cast<uint32_t>(R >> 32) & 0xFFFF;
}
constexpr uint32_t RecordFirst(uint64_t R) {
  return static_cast<uint32_t>(R >> 48) & 0xFF;
}
constexpr uint32_t RecordLast(uint64_t R) {
  return static_cast<uint32_t>(R >> 56);
}
// The record of a string not known to be well formed: no length and no place, so that one test
// of the place tells a string that can be copied. Or-ing pixels into it keeps it that.
constexpr uint64_t NotFormed = MakeRecord(NoPlace, 0, 0, 0);

// The bit reader's state: up to 64 bits at hand, the sub-block being read and the data end.
// Passed by value so that the decoding loop keeps it in registers.
struct TBits {
  uint64_t Acc;
  uint32_t Count;
  const uint8_t* Pos;
  const uint8_t* BlockEnd;
};

inline uint64_t LoadLittle64(const uint8_t* P) {
  uint64_t V;
  std::memcpy(&V, P, sizeof V);
  if constexpr (std::endian::native == std::endian::big) {
    uint64_t R = 0;
    for (int I = 0; I < 8; ++I) R |= ((V >> (8 * I)) & 0xFF) << (8 * (7 - I));
    V = R;
  }
  return V;
}

// Takes eight bytes of the current sub-block: the whole ones that fit are counted, the bits
// above them are the following bytes of the same sub-block, or-ed in again by the next fill.
inline void FillEight(TBits& B) {
  const uint32_t K = (63 - B.Count) >> 3;
  B.Acc |= LoadLittle64(B.Pos) << B.Count;
  B.Pos += K;
  B.Count += 8 * K;
}

// Fills byte by byte, stepping over sub-block headers: zero-size sub-blocks are skipped and a
// sub-block cut short by the end of the data gives what is there.
inline __attribute__((always_inline)) TBits FillAcrossBlocks(TBits B, const uint8_t* End) {
  while (B.Count <= 56) {
    if (B.Pos == B.BlockEnd) {
      if (B.Pos >= End) break;
      const uint32_t N = *B.Pos++;
      B.BlockEnd = B.Pos + std::min<int64_t>(N, End - B.Pos);
      continue;
    }
    if (B.BlockEnd - B.Pos >= 8) {
      FillEight(B);
      break;
    }
    B.Acc |= static_cast<uint64_t>(*B.Pos++) << B.Count;
    B.Count += 8;
  }
  return B;
}

// Bottom-up output rows of pixels of type T, handed out one row at a time in plain or
// interlaced order.
template <class T>
struct TRows {
  T* Base = nullptr;
  int64_t Stride = 0;  // in pixels
  int W = 0, H = 0;
  bool Interlaced = false;
  int Y = 0, Pass = 0;

  T* RowOf(int Row) const { return Base + static_cast<int64_t>(H - 1 - Row) * Stride; }
  // The next row, or null after the last.
  T* Next() {
    Y = Interlaced ? NextInterlacedRow(Y, H, Pass) : Y + 1;
    return Y < H ? RowOf(Y) : nullptr;
  }
};

// The next pixel to write and the end of its row; Out is null once every row is written.
template <class T>
struct TOut {
  T* Out;
  T* RowEnd;
};

template <class T>
TOut<T> NextRow(TRows<T>& Rows) {
  T* Row = Rows.Next();
  return TOut<T>{Row, Row ? Row + Rows.W : nullptr};
}

// N pixels from Src, across rows as needed; pixels beyond the last row are dropped.
template <class T>
TOut<T> PutRun(TRows<T>& Rows, TOut<T> O, const T* Src, int64_t N) {
  while (N > 0 && O.Out) {
    const int64_t K = std::min<int64_t>(N, O.RowEnd - O.Out);
    std::memcpy(O.Out, Src, static_cast<size_t>(K) * sizeof(T));
    Src += K;
    N -= K;
    O.Out += K;
    if (O.Out == O.RowEnd) O = NextRow(Rows);
  }
  return O;
}

// The unwound string on Stack (first pixel on top), across rows as needed.
template <class T, class TMap>
TOut<T> PutStack(TRows<T>& Rows, TOut<T> O, const uint8_t* Stack, int Sp, const TMap& Map) {
  while (Sp > 0 && O.Out) {
    const int64_t K = std::min<int64_t>(Sp, O.RowEnd - O.Out);
    for (int64_t I = 0; I < K; ++I) O.Out[I] = Map(Stack[--Sp]);
    O.Out += K;
    if (O.Out == O.RowEnd) O = NextRow(Rows);
  }
  return O;
}

// Index to pixel: the index itself, or its colour.
struct TIndexPixel {
  uint8_t operator()(uint32_t Index) const { return static_cast<uint8_t>(Index); }
};
struct TColorPixel {
  const uint32_t* Colors;
  uint32_t operator()(uint32_t Index) const { return Colors[Index]; }
};

// Short strings are copied as a chunk of this many pixels: one or two 16-byte moves.
template <class T>
constexpr int64_t ChunkPixels = sizeof(T) == 1 ? 16 : 32 / sizeof(T);
// The longest strings the short-string loop for index rows copies in its second form.
constexpr int64_t MidString = 64;

// What the decoding loop carries from code to code.
struct TCodeState {
  TBits B;
  uint32_t Code, OldCode, FreeCode, Width, Mask;
  uint64_t Next, FirstChar;
};

// The record of S.Code. A code not yet in the table stands for the previous string and its
// own first pixel (a code beyond the next free one is read the same way, as damage).
inline uint64_t CodeRecord(const TCodeState& S, const uint64_t* Records) {
  return S.Code < S.FreeCode ? Records[S.Code]
                             : S.Next | (static_cast<uint64_t>(RecordFirst(S.Next)) << 56);
}

// Stores the entry S.FreeCode, the string of S.Next followed by the pixel First, whose prefix is
// S.OldCode; the codes widen when the next free code passes the mask, up to 12 bits.
inline __attribute__((always_inline)) void AddEntry(TCodeState& S, TDecoderTables& Tb,
                                                    uint64_t First) {
  Tb.Records[S.FreeCode] = S.Next | (First << 56);
  Tb.Prefixes[S.FreeCode] = static_cast<uint16_t>(S.OldCode);
  if (++S.FreeCode > S.Mask && S.Width < 12) {
    ++S.Width;
    S.Mask = S.Mask * 2 + 1;
  }
}

// The common case of well-formed data, in a loop of its own: codes whose strings stand in the
// output in one piece and are at most a chunk long (root codes among them). Each string is one
// chunk moved from its place, then its last pixel. Codes go four at a time while four chunks
// fit the row before its end and their places can be recorded (Off <= Limit - 3 chunks), the
// next eight bytes lie in the current sub-block (one refill of the bit reader, at least 56
// bits, serves four codes of at most 12 bits without a branch) and the table has room for four
// entries. Returns the output offset; State.Code is then read and not yet decoded.
//
// With Longest above a chunk the loop also takes strings up to that long, 16 bytes at a time,
// as long as the rest of the four codes still find room after them: data with many such
// strings then leave the loop less often. It costs the loop a little for the short ones.
template <int64_t Longest, class T, class TMap>
inline __attribute__((always_inline)) int64_t DecodeShortStrings(TCodeState& State,
                                                                 TDecoderTables& Tb, T* Base,
                                                                 int64_t Off, int64_t Limit,
                                                                 const TMap& Map) {
  constexpr int64_t Chunk = ChunkPixels<T>;
  constexpr int64_t Half = 16 / sizeof(T);
  constexpr uint64_t LengthAndFirst = uint64_t{0xFFFFFF} << 32;
  const int64_t Start = Off;
  const int64_t QuadLimit = Limit - 3 * Chunk;
  TCodeState S = State;
  // One code; false, with nothing changed, when it is not of the common kind.
  auto Step = [&]() __attribute__((always_inline)) {
    // A code beyond the next free one is damage, left to the general loop.
    if (S.Code > S.FreeCode) return false;
    const uint64_t R = CodeRecord(S, Tb.Records);
    const uint32_t Length = RecordLength(R);
    if (RecordPlace(R) == NoPlace || Length > Longest) return false;
    // The chunk is read whole before it is written: its source may run into it, but only past
    // the string's own pixels.
    const T* const Src = Base + RecordPlace(R);
    if (Longest == Chunk || Length <= Chunk) {
      std::memmove(Base + Off, Src, 16);
      if constexpr (Chunk > Half) std::memmove(Base + Off + Half, Src + Half, 16);
    } else {
      if (Off + Length > QuadLimit) return false;
      for (int64_t I = 0; I < Length - 1; I += Half) std::memmove(Base + Off + I, Src + I, 16);
    }
    Base[Off + Length - 1] = Map(RecordLast(R));
    AddEntry(S, Tb, RecordFirst(R));
    S.Next = ((R & LengthAndFirst) + (uint64_t{1} << 32)) | static_cast<uint64_t>(Off);
    Off += Length;
    S.OldCode = S.Code;
    S.Code = static_cast<uint32_t>(S.B.Acc) & S.Mask;
    S.B.Acc >>= S.Width;
    S.B.Count -= S.Width;
    return true;
  };
  const uint8_t* const SafeEnd = S.B.BlockEnd - 8;
  while (Off <= QuadLimit && S.B.Pos <= SafeEnd && S.FreeCode < TableSize - 3) {
    S.B.Acc |= LoadLittle64(S.B.Pos) << S.B.Count;
    S.B.Pos += (63 - S.B.Count) >> 3;
    S.B.Count |= 56;
    if (!Step() || !Step() || !Step() || !Step()) break;
  }
  // The first pixel of the last string decoded, which Next carries.
  if (Off != Start) S.FirstChar = RecordFirst(S.Next);
  State = S;
  return Off;
}

// The same as a call of its own, for index rows: there the loop's state stays in registers,
// where inside the long general loop the compiler keeps part of it in memory. Colour rows leave
// more codes (strings of 9 to 16 pixels) to the general loop, and the call costs them more than
// it saves.
template <int64_t Longest, class T, class TMap>
__attribute__((noinline)) int64_t DecodeShortStringsApart(TCodeState& State, TDecoderTables& Tb,
                                                          T* Base, int64_t Off, int64_t Limit,
                                                          const TMap& Map) {
  return DecodeShortStrings<Longest>(State, Tb, Base, Off, Limit, Map);
}

// Decodes the codes into rows of pixels of type T (Map turns an index into a pixel). One
// function for the whole loop, long as it is: the bit reader, the output position and the table
// state stay in local variables (registers) across every kind of code, the common case runs in
// DecodeShortStrings (on a copy of that state), and the rare paths (clear and end codes, strings
// across rows, damaged data) are branches inside the general loop.
template <class T, class TMap>
TRunEnd DecodeFast(const uint8_t* Data, int64_t Size, int CodeSize, uint32_t PixelMask,
                   bool Corrupt, T* Base, int64_t Stride, int W, int H, bool Interlaced,
                   const TMap& Map) {
  constexpr int64_t Half = 16 / sizeof(T);
  constexpr int64_t Chunk = ChunkPixels<T>;
  // Longer strings than this are left to memcpy.
  constexpr int64_t LongString = 256;
  TDecoderTables& Tb = Tables();
  uint16_t* const Prefixes = Tb.Prefixes;
  uint64_t* const Records = Tb.Records;
  uint8_t* const Stack = Tb.Stack;
  const uint32_t ClearCode = 1u << CodeSize;
  const uint32_t EndCode = ClearCode + 1;
  const uint32_t FirstFree = ClearCode + 2;
  const uint32_t InitWidth = static_cast<uint32_t>(CodeSize) + 1;
  if (Tb.RootsCodeSize != CodeSize || Tb.RootsMask != PixelMask) {
    // A root code is written like any placed string: no pixels copied, then its last one.
    // Place 0 is only read as a chunk, which needs a row (and so rows) of a chunk's length.
    for (uint32_t C = 0; C < ClearCode; ++C)
      Records[C] = MakeRecord(0, 1, C & PixelMask, C & PixelMask);
    Tb.RootsCodeSize = CodeSize;
    Tb.RootsMask = PixelMask;
  }
  // The clear and end codes are never entries: a chain through them is not well formed.
  Records[ClearCode] = Records[EndCode] = NotFormed;

  const uint8_t* const End = Data + Size;
  TRows<T> Rows{Base, Stride, W, H, Interlaced};
  TOut<T> O{Rows.RowOf(0), Rows.RowOf(0) + W};
  // A copy reads at most LongString + Half pixels from where its source starts (a chunk, or
  // up to 16 bytes less one past the string); strings that close to the end of the rows are not
  // recorded as sources.
  const int64_t LastSource = Stride * H - (LongString + Half);
  TRunEnd Run;
  Run.Corrupt = Corrupt;

  // The state carried from code to code. Next is the record of the next entry but its last
  // pixel: the previous code's string, with its place when it was written in one piece;
  // NotFormed when that string is not known to be well formed.
  const uint32_t InitMask = (1u << InitWidth) - 1;
  TCodeState S{TBits{0, 0, Data, Data}, EndOfData, 0, FirstFree, InitWidth, InitMask, NotFormed, 0};
  uint32_t HighWater = FirstFree;  // with FreeCode: entries below it were written in this call

  // The next code, or EndOfData when fewer bits than the width remain.
  auto ReadCode = [&]() __attribute__((always_inline)) {
    if (S.B.Count < S.Width) {
      if (S.B.BlockEnd - S.B.Pos >= 8)
        FillEight(S.B);
      else
        S.B = FillAcrossBlocks(S.B, End);
      if (S.B.Count < S.Width) return EndOfData;
    }
    const uint32_t V = static_cast<uint32_t>(S.B.Acc) & S.Mask;
    S.B.Acc >>= S.Width;
    S.B.Count -= S.Width;
    return V;
  };
  // The record of the next entry once the string of Record has been written at Start (null:
  // not in one piece).
  auto NextFrom = [&](uint64_t Record, const T* Start) __attribute__((always_inline)) {
    const uint64_t Length = RecordLength(Record);
    const int64_t Offset = Start ? Start - Base : LastSource + 1;
    const uint64_t Place = Offset <= LastSource ? static_cast<uint64_t>(Offset) : NoPlace;
    return Length != 0 ? MakeRecord(Place, Length + 1, RecordFirst(Record), 0) : NotFormed;
  };
  // The code after a clear is taken as a literal pixel whatever its value.
  auto StartCycle = [&]() __attribute__((always_inline)) {
    S.OldCode = S.Code;
    S.FirstChar = S.Code & PixelMask;
    S.Next = NextFrom(S.Code < ClearCode ? Records[S.Code] : NotFormed, O.Out);
    *O.Out++ = Map(static_cast<uint32_t>(S.FirstChar));
    if (O.Out == O.RowEnd) O = NextRow(Rows);
  };

  S.Code = ReadCode();
  // Data that do not begin with a clear code are read as if one preceded them.
  if (S.Code != ClearCode && S.Code != EndCode && S.Code != EndOfData) {
    StartCycle();
    if (O.Out) S.Code = ReadCode();
  }
  if (Corrupt) {
    // After a clamped code size nothing but the pixels that follow clear codes is trusted.
    while (O.Out && S.Code == ClearCode) {
      S.Code = ReadCode();
      if (S.Code == EndOfData) break;
      StartCycle();
      if (O.Out) S.Code = ReadCode();
    }
  } else {
    while (O.Out && S.Code != EndCode && S.Code != EndOfData) {
      const int64_t Limit = std::min<int64_t>(O.RowEnd - Base - Chunk - 1, LastSource);
      // Index rows take the short-string loop that also copies strings of up to MidString
      // pixels when the next string is one of those, colour rows only the plain one.
      const uint32_t Head = S.Code < S.FreeCode ? RecordLength(Records[S.Code]) : 0;
      if (Head - 1 < (sizeof(T) == 1 ? MidString : Chunk) && O.Out - Base <= Limit - 3 * Chunk &&
          S.FreeCode < TableSize - 3) {
        const int64_t Off = O.Out - Base;
        if constexpr (sizeof(T) > 1)
          O.Out = Base + DecodeShortStrings<Chunk>(S, Tb, Base, Off, Limit, Map);
        else if (Head <= Chunk)
          O.Out = Base + DecodeShortStringsApart<Chunk>(S, Tb, Base, Off, Limit, Map);
        else
          O.Out = Base + DecodeShortStringsApart<MidString>(S, Tb, Base, Off, Limit, Map);
      }
      const uint64_t R = CodeRecord(S, Records);
      const uint32_t Length = RecordLength(R);
      const uint32_t From = RecordPlace(R);
      T* const Start = O.Out;
      bool Whole = true;
      if (From != NoPlace && O.Out + Length <= O.RowEnd) {
        // A root code, or a well-formed string that stands in the output; it fits the row.
        S.FirstChar = RecordFirst(R);
        const T* Src = Base + From;
        if (Length <= Chunk && O.Out + Chunk <= O.RowEnd) {
          // 16 bytes at a time, each read before it is written: the source may run into the
          // chunk, but only past the string's own pixels.
          std::memmove(O.Out, Src, 16);
          if constexpr (Chunk > Half) std::memmove(O.Out + Half, Src + Half, 16);
        } else if (Length <= LongString && O.Out + Length + Half <= O.RowEnd) {
          // Longer strings the same way, 16 bytes at a time.
          for (int64_t I = 0; I < Length - 1; I += Half) std::memmove(O.Out + I, Src + I, 16);
        } else {
          std::memcpy(O.Out, Src, static_cast<size_t>(Length - 1) * sizeof(T));
        }
        O.Out[Length - 1] = Map(RecordLast(R));
        O.Out += Length;
      } else if (S.Code == ClearCode) {
        HighWater = std::max(HighWater, S.FreeCode);
        S.Width = InitWidth;
        S.Mask = InitMask;
        S.FreeCode = FirstFree;
        S.Code = ReadCode();
        if (S.Code == EndOfData) break;
        StartCycle();
        if (O.Out) S.Code = ReadCode();
        continue;
      } else if (S.Code == EndCode) {
        break;
      } else if (From != NoPlace) {
        // The same across rows.
        S.FirstChar = RecordFirst(R);
        O = PutRun(Rows, O, Base + From, Length - 1);
        if (O.Out) {
          const T Last = Map(RecordLast(R));
          O = PutRun(Rows, O, &Last, 1);
        }
        Whole = false;
      } else if (Length != 0) {
        // A well-formed string not written in one piece: its last pixels back to the nearest
        // prefix that was (a root code at the latest), then that prefix and those pixels.
        S.FirstChar = RecordFirst(R);
        int Sp = 0;
        uint32_t Link = S.Code < S.FreeCode ? Prefixes[S.Code] : S.OldCode;
        uint64_t Part = R;
        for (;;) {
          Stack[Sp++] = static_cast<uint8_t>(RecordLast(Part));
          Part = Records[Link];
          if (RecordPlace(Part) != NoPlace) break;
          Link = Prefixes[Link];
        }
        const int64_t Head = RecordLength(Part);
        const T* Src = Base + RecordPlace(Part);
        Whole = O.Out + Length <= O.RowEnd;
        if (Whole) {
          std::memcpy(O.Out, Src, static_cast<size_t>(Head - 1) * sizeof(T));
          O.Out[Head - 1] = Map(RecordLast(Part));
          T* Tail = O.Out + Head;
          for (int I = 0; I < Sp; ++I) Tail[I] = Map(Stack[Sp - 1 - I]);
          O.Out += Length;
        } else {
          const T HeadLast = Map(RecordLast(Part));
          O = PutRun(Rows, O, Src, Head - 1);
          if (O.Out) O = PutRun(Rows, O, &HeadLast, 1);
          if (O.Out) O = PutStack(Rows, O, Stack, Sp, Map);
        }
      } else {
        // Unwind through the table, with the checks damaged data need.
        int Sp = 0;
        uint32_t Cur = S.Code;
        if (S.Code >= S.FreeCode) {
          Cur = S.OldCode;
          Stack[Sp++] = static_cast<uint8_t>(S.FirstChar);
        }
        const uint32_t Written = std::max(HighWater, S.FreeCode);
        while (Cur >= ClearCode && Sp <= StackLimit) {
          const bool Entry = Cur >= FirstFree && Cur < Written;
          Stack[Sp++] = static_cast<uint8_t>(Entry ? RecordLast(Records[Cur]) : 0);
          Cur = Entry ? Prefixes[Cur] : 0;
        }
        if (Cur >= ClearCode) {
          Run.Corrupt = Run.BadChain = true;
          break;
        }
        S.FirstChar = Cur & PixelMask;
        Stack[Sp++] = static_cast<uint8_t>(S.FirstChar);
        Whole = O.Out + Sp <= O.RowEnd;
        if (Whole) {
          for (int I = 0; I < Sp; ++I) O.Out[I] = Map(Stack[Sp - 1 - I]);
          O.Out += Sp;
        } else {
          O = PutStack(Rows, O, Stack, Sp, Map);
        }
      }
      if (O.Out == O.RowEnd) O = NextRow(Rows);
      // The new entry: the previous string and this string's first pixel.
      if (S.FreeCode < TableSize) AddEntry(S, Tb, S.FirstChar);
      // A code at or above the next free one is not that string in the table, except the
      // one just added.
      S.Next = NextFrom(S.Code < S.FreeCode ? R : NotFormed, Whole ? Start : nullptr);
      S.OldCode = S.Code;
      if (O.Out) S.Code = ReadCode();
    }
  }
  Run.LastCode = S.Code;
  Run.RowsLeft = O.Out != nullptr;
  Run.Consumed = S.B.BlockEnd - Data;
  // Whatever the data did not reach shows index 0 (this also overwrites chunks copied past the
  // last string).
  const T Zero = Map(0);
  while (O.Out) {
    std::fill(O.Out, O.RowEnd, Zero);
    O = NextRow(Rows);
  }
  return Run;
}

// Packs 8-bit indices into Depth bits per pixel (leftmost pixel in the high bits).
void PackPixels(const uint8_t* S, uint8_t* Dest, int Count, int Depth) {
  if (Depth == 4) {
    int I = 0;
    for (; I + 1 < Count; I += 2) Dest[I >> 1] = static_cast<uint8_t>((S[I] << 4) | S[I + 1]);
    if (I < Count) Dest[I >> 1] = static_cast<uint8_t>(S[I] << 4);
  } else {
    for (int I = 0; I < Count; I += 8) {
      const int N = std::min(8, Count - I);
      uint8_t B = 0;
      for (int J = 0; J < N; ++J) B |= static_cast<uint8_t>(S[I + J] << (7 - J));
      Dest[I >> 3] = B;
    }
  }
}

// Dest[X] = Colors[Indices[X]] for a row of W pixels, the indices read eight at a time.
void ColorRow(const uint8_t* Indices, int W, const uint32_t* Colors, uint32_t* Dest) {
  int X = 0;
  for (; X + 8 <= W; X += 8) {
    const uint64_t Eight = LoadLittle64(Indices + X);
    for (int K = 0; K < 8; ++K) Dest[X + K] = Colors[(Eight >> (8 * K)) & 0xFF];
  }
  for (; X < W; ++X) Dest[X] = Colors[Indices[X]];
}

// Reads the code-size byte: outside 2..9 it raises, or (lenient) is clamped and marks damage.
int ReadCodeSize(uint8_t Byte, bool Lenient, bool& Corrupt) {
  int CodeSize = Byte;
  if (CodeSize < 2 || CodeSize > 9) {
    if (!Lenient) RaiseGIFFailure(SGIFCodeSizeRange);
    Corrupt = true;
    CodeSize = std::clamp(CodeSize, 2, 9);
  }
  return CodeSize;
}

// The errors of a finished run.
void CheckRun(const TRunEnd& Run, bool Lenient) {
  if (Run.BadChain && !Lenient) RaiseGIFFailure(SGIFBadData);
  if (Run.LastCode == EndOfData && Run.RowsLeft) RaiseGIFFailure(SGIFReadError);
}

// Frames with large index planes do not keep them per thread.
constexpr size_t KeptPlaneBytes = size_t{4} << 20;

// Frames narrower than this (and not larger than PlanePixels) are decoded through the plane:
// their strings often run across row ends, where the rows' own layout breaks them up.
constexpr int NarrowFrame = 512;
constexpr int64_t PlanePixels = int64_t{1} << 20;

bool ThroughPlane(int W, int H) {
  return W < NarrowFrame && int64_t{W} * H <= PlanePixels;
}

// Decodes the frame as one string of W * H indices in the order the data give them into the
// calling thread's plane (no row ends for strings to break at), then hands each row of the
// plane to Put(Indices, Row) with the row of the frame it stands for.
template <class TPut>
TRunEnd DecodeThroughPlane(const uint8_t* Data, int64_t Size, int CodeSize, uint32_t PixelMask,
                           bool Corrupt, int W, int H, bool Interlaced, const TPut& Put) {
  std::vector<uint8_t>& Plane = Tables().Plane;
  const int64_t N = int64_t{W} * H;
  if (static_cast<int64_t>(Plane.size()) < N) Plane.resize(static_cast<size_t>(N));
  const TRunEnd Run = DecodeFast(Data, Size, CodeSize, PixelMask, Corrupt, Plane.data(), N,
                                 static_cast<int>(N), 1, false, TIndexPixel());
  for (int K = 0, Row = 0, Pass = 0; K < H; ++K) {
    Put(Plane.data() + int64_t{K} * W, Row);
    Row = Interlaced ? NextInterlacedRow(Row, H, Pass) : Row + 1;
  }
  if (Plane.capacity() > KeptPlaneBytes) std::vector<uint8_t>().swap(Plane);
  return Run;
}

// The code data of one call: the bytes from the stream's position on (Data[0..End)), the next
// byte to read, and where they stand in the stream (for progress percentages).
struct TCodeData {
  const uint8_t* Data;
  int64_t Pos, End;
  int64_t Base, StreamSize;
};

// Decodes the codes after the code-size byte into index rows of Frame.Depth bits: step by step
// when progress is reported, else fast (through the plane for narrow and packed frames).
TRunEnd DecodeRows(const TCodeData& Code, int CodeSize, uint32_t PixelMask, bool Corrupt,
                   const TLZWFrame& Frame, uint8_t* Rows, const TDecodeProgress* Progress) {
  const int W = Frame.Width, H = Frame.Height, Depth = Frame.Depth;
  const int64_t Stride = DIBStride(W, Depth);
  const uint8_t* const Data = Code.Data;
  const int64_t Pos = Code.Pos, End = Code.End;
  if (Progress) {
    TPixelWriter Out;
    Out.W = W;
    Out.H = H;
    Out.Depth = Depth;
    Out.Interlaced = Frame.Interlaced;
    Out.Stride = Stride;
    Out.Rows = Rows;
    return DecodeStepwise(Data, Pos, End, CodeSize, PixelMask, Corrupt, Out, *Progress, Code.Base,
                          Code.StreamSize);
  }
  TRunEnd Run;
  if (Depth == 8 && !ThroughPlane(W, H)) {
    Run = DecodeFast(Data + Pos, End - Pos, CodeSize, PixelMask, Corrupt, Rows, Stride, W, H,
                     Frame.Interlaced, TIndexPixel());
  } else {
    // One index per byte first, then copied or packed into each row (stored bottom-up).
    Run = DecodeThroughPlane(Data + Pos, End - Pos, CodeSize, PixelMask, Corrupt, W, H,
                             Frame.Interlaced, [&](const uint8_t* Indices, int Row) {
                               uint8_t* Dest = Rows + int64_t{H - 1 - Row} * Stride;
                               if (Depth == 8)
                                 std::memcpy(Dest, Indices, static_cast<size_t>(W));
                               else
                                 PackPixels(Indices, Dest, W, Depth);
                             });
  }
  Run.Consumed += Pos;
  return Run;
}

// Checks the frame and the rows, then decodes the code data from Code.Pos on into index rows.
// Pos follows the bytes used, also when an error is raised.
TLZWResult DecodeIndexRows(const TCodeData& Code, const TLZWFrame& Frame, bool Lenient,
                           const TDecodeProgress* Progress, std::span<uint8_t> Rows, int64_t& Pos) {
  TLZWResult Result;
  const int Depth = Frame.Depth;
  if (Depth != 1 && Depth != 4 && Depth != 8) RaiseGIFFailure(SGIFColorCount);
  const int W = std::max(0, Frame.Width);
  const int H = std::max(0, Frame.Height);
  const int64_t Stride = DIBStride(W, Depth);
  if (static_cast<int64_t>(Rows.size()) < Stride * H)
    RaiseGIFFailure("GIF row buffer too small for the frame");

  Pos = Code.Pos;
  if (Pos >= Code.End) throw EReadError();
  bool Corrupt = false;
  const int CodeSize = ReadCodeSize(Code.Data[Pos++], Lenient, Corrupt);
  Result.DataCorrupt = Corrupt;
  // Pixel values never exceed what the bitmap depth can hold.
  const uint32_t PixelMask = (1u << std::clamp(Frame.PixelBits, 0, Depth)) - 1;

  if (W > 0 && H > 0) {
    const TRunEnd Run = DecodeRows(TCodeData{Code.Data, Pos, Code.End, Code.Base, Code.StreamSize},
                                   CodeSize, PixelMask, Corrupt, Frame, Rows.data(), Progress);
    Pos = Run.Consumed;
    Result.LastCode = Run.LastCode;
    Result.DataCorrupt = Run.Corrupt;
    CheckRun(Run, Lenient);
  }
  return Result;
}

}  // namespace

TLZWResult DecodeLZW(TStream& CodeStream, const TLZWFrame& Frame, const TLZWOptions& Options,
                     std::span<uint8_t> Rows) {
  const TDecodeProgress* Progress =
      Options.Progress && *Options.Progress ? Options.Progress : nullptr;
  if (Progress) (*Progress)(TProgressStage::psStarting, 0, std::string());

  // Read straight from a memory stream's buffer; any other stream is copied once.
  const int64_t Base = CodeStream.Position();
  const int64_t StreamSize = CodeStream.Size();
  const uint8_t* Data;
  int64_t End;
  std::vector<uint8_t> Copy;
  if (auto* M = dynamic_cast<TMemoryStream*>(&CodeStream)) {
    Data = M->Memory() + std::min(Base, StreamSize);
    End = std::max<int64_t>(0, StreamSize - Base);
  } else {
    Copy.resize(static_cast<size_t>(std::max<int64_t>(0, StreamSize - Base)));
    End = Copy.empty() ? 0 : CodeStream.Read(Copy.data(), static_cast<int64_t>(Copy.size()));
    CodeStream.SetPosition(Base);
    Data = Copy.data();
  }

  TLZWResult Result;
  int64_t Pos = 0;
  try {
    Result = DecodeIndexRows(TCodeData{Data, 0, End, Base, StreamSize}, Frame, Options.Lenient,
                             Progress, Rows, Pos);
  } catch (const std::exception& E) {
    CodeStream.SetPosition(Base + Pos);
    if (Progress) (*Progress)(TProgressStage::psEnding, 0, E.what());
    throw;
  }
  CodeStream.SetPosition(Base + Pos);
  if (Progress) (*Progress)(TProgressStage::psEnding, 100, std::string());
  return Result;
}

TLZWResult DecodeLZW(std::span<const uint8_t> Code, const TLZWFrame& Frame, bool Lenient,
                     std::span<uint8_t> Rows) {
  int64_t Pos = 0;
  return DecodeIndexRows(TCodeData{Code.data(), 0, static_cast<int64_t>(Code.size()), 0, 0}, Frame,
                         Lenient, nullptr, Rows, Pos);
}

void DecodeLZW(TStream& CodeStream, int Width, int Height, int Depth, bool Interlaced,
               const TDecodeProgress* Progress, bool& DataCorrupt, std::span<uint8_t> Rows,
               int PixelBits, bool Lenient) {
  DataCorrupt = false;
  const TLZWResult R = DecodeLZW(CodeStream, TLZWFrame{Width, Height, Depth, PixelBits, Interlaced},
                                 TLZWOptions{Lenient, Progress}, Rows);
  DataCorrupt = R.DataCorrupt;
}

TLZWResult DecodeLZWToColors(std::span<const uint8_t> Code, const TLZWFrame& Frame, bool Lenient,
                             const uint32_t (&Colors)[256], uint32_t* Pixels) {
  if (Code.empty()) throw EReadError();
  TLZWResult Result;
  bool Corrupt = false;
  const int CodeSize = ReadCodeSize(Code[0], Lenient, Corrupt);
  Result.DataCorrupt = Corrupt;
  const int W = std::max(0, Frame.Width);
  const int H = std::max(0, Frame.Height);
  if (W == 0 || H == 0) return Result;
  const uint32_t PixelMask = (1u << std::clamp(Frame.PixelBits, 0, 8)) - 1;
  const uint8_t* const Data = Code.data() + 1;
  const int64_t Size = static_cast<int64_t>(Code.size()) - 1;
  const TRunEnd Run =
      ThroughPlane(W, H)
          ? DecodeThroughPlane(Data, Size, CodeSize, PixelMask, Corrupt, W, H, Frame.Interlaced,
                               [&](const uint8_t* Indices, int Row) {
                                 uint32_t* Dest = Pixels + int64_t{H - 1 - Row} * W;
                                 ColorRow(Indices, W, Colors, Dest);
                               })
          : DecodeFast(Data, Size, CodeSize, PixelMask, Corrupt, Pixels, W, W, H, Frame.Interlaced,
                       TColorPixel{Colors});
  Result.LastCode = Run.LastCode;
  Result.DataCorrupt = Run.Corrupt;
  CheckRun(Run, Lenient);
  return Result;
}

}  // namespace orn
