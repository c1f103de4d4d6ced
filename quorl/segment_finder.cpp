#include "quorl/segment_finder.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "quorl/bit_count_versions.h"

namespace quorl {

namespace {

constexpr std::size_t ChunkCells = 64;
constexpr unsigned char SetCell = '1';

constexpr std::int32_t PieceCells = 16;

#if defined(__SSE2__)
// Bit i is set when byte i of the 16 is the digit 1.
std::uint64_t SetCellMaskOfPiece(const unsigned char* bytes) {
  const __m128i ones = _mm_set1_epi8(static_cast<char>(SetCell));
  const __m128i piece = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(piece, ones)));
}
#else
// Without vector compares, 8 bytes at a time in a 64-bit word. A byte is the digit 1 when the word
// xor eight copies of it has a zero byte there; the exact zero-byte test (no borrow between
// bytes) leaves 0x80 in exactly those bytes, and one multiplication gathers the eight top bits.
static_assert(std::endian::native == std::endian::little, "byte i of a word is column i");
std::uint64_t SetCellMaskOfPiece(const unsigned char* bytes) {
  constexpr std::uint64_t Low7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr std::uint64_t Ones = 0x3131313131313131ull;
  constexpr std::uint64_t Gather = 0x0102040810204080ull;
  std::uint64_t mask = 0;
  for (int part = 0; part < 2; ++part) {
    std::uint64_t word;
    std::memcpy(&word, bytes + 8 * part, sizeof word);
    const std::uint64_t x = word ^ Ones;
    const std::uint64_t zeroBytes = ~(((x & Low7) + Low7) | x | Low7);
    mask |= (((zeroBytes >> 7) * Gather) >> 56) << (8 * part);
  }
  return mask;
}
#endif

// Bit i is set when byte i of the 64 is the digit 1.
std::uint64_t SetCellMask(const unsigned char* bytes) {
  std::uint64_t mask = 0;
  for (std::int32_t piece = 0; piece < 4; ++piece) {
    mask |= SetCellMaskOfPiece(bytes + PieceCells * piece) << (PieceCells * piece);
  }
  return mask;
}

// The same for the last count bytes (1 to 63) of a text of textCount bytes, the cells after them
// unset. Only the text's own bytes are read, and none is copied: a copy of a few bytes read back
// as a whole waits for its stores to land, which on short rows costs more than the rest of the
// row's segments. Where the text has 16 bytes or more, its last part of a piece is read as the
// piece ending where the text ends.
std::uint64_t SetCellMaskOfEnd(const unsigned char* bytes, std::int32_t count,
                               std::int32_t textCount) {
  std::uint64_t mask = 0;
  std::int32_t at = 0;
  for (; count - at >= PieceCells; at += PieceCells) {
    mask |= SetCellMaskOfPiece(bytes + at) << at;
  }
  const std::int32_t rest = count - at;
  if (rest == 0) return mask;
  if (textCount >= PieceCells) {
    const std::uint64_t last = SetCellMaskOfPiece(bytes + count - PieceCells);
    return mask | (last >> (PieceCells - rest)) << at;
  }
  for (std::int32_t k = at; k < count; ++k) {
    mask |= std::uint64_t{bytes[k] == SetCell} << k;
  }
  return mask;
}

// Collects a row's segments as bits, one SegmentBits word per 64 cells.
class SegmentCollector {
 public:
  explicit SegmentCollector(SegmentBits* bits) : bits_(bits) {}

  // The next 64 cells, as a mask. A segment starts where a set cell follows an unset one, and ends
  // at the first unset cell after it; the last cell of the chunk before carries over.
  void Take(std::uint64_t mask) {
    const std::uint64_t before = (mask << 1) | carry_;
    const std::uint64_t starts = mask & ~before;
    const std::uint64_t ends = ~mask & before;
    carry_ = mask >> 63;
    *bits_++ = {starts, ends, started_, ended_};
    started_ += std::popcount(starts);
    ended_ += std::popcount(ends);
  }

  std::int32_t Finish() {
    // A segment reaching the end of a text of whole chunks ends in the word after them.
    *bits_++ = {0, carry_, started_, ended_};
    *bits_ = {0, 0, started_, ended_ + static_cast<std::int32_t>(carry_)};
    return started_;
  }

 private:
  SegmentBits* bits_;
  std::uint64_t carry_ = 0;
  std::int32_t started_ = 0;
  std::int32_t ended_ = 0;
};

// Counting a row's segments as bits takes two bit counts per 64 cells.
WITH_BIT_COUNT_VERSION std::int32_t CollectSegments(std::string_view cells, SegmentBits* bits) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(cells.data());
  const auto count = static_cast<std::int32_t>(cells.size());
  SegmentCollector collector(bits);
  constexpr auto chunk = static_cast<std::int32_t>(ChunkCells);
  std::int32_t base = 0;
  for (; count - base >= chunk; base += chunk) {
    collector.Take(SetCellMask(bytes + base));
  }
  if (base < count) {
    // The last, partial chunk: its missing cells are unset, so a segment reaching the end of the
    // text ends there.
    collector.Take(SetCellMaskOfEnd(bytes + base, count - base, count));
  }
  return collector.Finish();
}

}  // namespace

std::int32_t FindSegmentBits(std::string_view cells, SegmentBits* bits) {
  return CollectSegments(cells, bits);
}

}  // namespace quorl
