// The software extended type against the x87 unit, one operation at a time: any two operands of the
// 80-bit format (zeros, subnormals, normals up to the largest, infinities), an operation, and the
// same result to the last bit, or the same trap.
//
// Input: an operation byte, then the operands' ten bytes each as the x87 stores them (a shorter
// input pads with zeros). The bytes are made a value the programs can hold: the integer bit follows
// the exponent, and an exponent of all ones is an infinity (no operation makes a NaN). The
// operation byte's high bits shape the second operand to reach the rare cases often: a copy of the
// first with its exponent moved (ties of the roundings, sums that cancel), or a value next to it.
//
// Both sides run as a run of kovra would, through RunInProcess: the x87 unit trapping as the
// programs set it (its trap ends the run through the fault handler), the software type ending the
// run itself; either way the code of the report comes back.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/arithmetic/extended.h"
#include "common/arithmetic/soft_extended.h"
#include "fuzz/in_process_run.h"

namespace {

using runtime::SoftExtended;

constexpr std::size_t OperandSize = 10;

struct Operands {
  long double x87[2];
  SoftExtended soft[2];
};

// The canonical value of ten bytes of the format.
void Canonical(std::uint8_t bytes[OperandSize]) {
  std::uint64_t significand;
  std::uint16_t signAndExponent;
  std::memcpy(&significand, bytes, 8);
  std::memcpy(&signAndExponent, bytes + 8, 2);
  const int exponent = signAndExponent & 0x7FFF;
  constexpr std::uint64_t IntegerBit = std::uint64_t{1} << 63;
  if (exponent == 0x7FFF) {
    significand = IntegerBit;
  } else if (exponent == 0) {
    significand &= ~IntegerBit;
  } else {
    significand |= IntegerBit;
  }
  std::memcpy(bytes, &significand, 8);
}

// Moves the exponent of a copy of the first operand, or steps its significand by one unit.
void Shape(int shape, const std::uint8_t first[OperandSize], std::uint8_t second[OperandSize]) {
  if (shape == 0) return;
  std::uint16_t secondSignAndExponent;
  std::memcpy(&secondSignAndExponent, second + 8, 2);
  std::uint8_t copy[OperandSize];
  std::memcpy(copy, first, OperandSize);
  std::uint64_t significand;
  std::uint16_t signAndExponent;
  std::memcpy(&significand, copy, 8);
  std::memcpy(&signAndExponent, copy + 8, 2);
  if (shape == 1) {  // the exponent moved by -64 to 63, the sign the second's own
    const int move = (secondSignAndExponent & 0x7F) - 64;
    const int exponent = (signAndExponent & 0x7FFF) + move;
    if (exponent <= 0 || exponent >= 0x7FFF) return;
    signAndExponent = static_cast<std::uint16_t>((secondSignAndExponent & 0x8000) | exponent);
  } else {  // a neighbour, of either sign
    if (shape == 2) {
      ++significand;
    } else {
      --significand;
    }
    signAndExponent ^= secondSignAndExponent & 0x8000;
  }
  std::memcpy(copy, &significand, 8);
  std::memcpy(copy + 8, &signAndExponent, 2);
  std::memcpy(second, copy, OperandSize);
}

std::uint16_t Bits16(const void* value) {
  std::uint16_t bits;
  std::memcpy(&bits, static_cast<const char*>(value) + 8, 2);
  return bits;
}

[[noreturn]] void Finding(const char* what, const Operands& operands, int x87Code, int softCode,
                          long double x87, SoftExtended soft) {
  long double softValue = 0;
  std::memcpy(&softValue, &soft, OperandSize);
  std::fprintf(stderr,
               "%s: operands %La (%04X) and %La (%04X): x87 code %d value %La, software code %d "
               "value %La\n",
               what, operands.x87[0], Bits16(&operands.x87[0]), operands.x87[1],
               Bits16(&operands.x87[1]), x87Code, x87, softCode, softValue);
  std::abort();
}

// The x87 unit reports a trapped exception at its next instruction: the wait makes it this one's.
template <typename T>
void Settle(T& value) {
  asm volatile("fwait" : "+m"(value));
}

// What an operation gives on each side: an extended value, a double, a whole number or the
// outcomes of the six comparisons, compared bit for bit.
struct Result {
  long double extended = 0;
  SoftExtended soft;
  double stored = 0;
  long long whole = 0;
  int order = 0;
};

template <typename T>
int Order(T a, T b) {
  return (a < b) | (a <= b) << 1 | (a == b) << 2 | (a != b) << 3 | (a >= b) << 4 | (a > b) << 5;
}

enum Operation {
  Add,
  Subtract,
  Multiply,
  Divide,
  SquareRootOfFirst,
  StoreFirstAsDouble,
  WholeNumberOfFirst,
  CompareBoth,
  LoadDouble,
  OperationCount
};

// The instructions of the x87 build's NearestWholeNumber, written out: in C++ a conversion out of
// the range of long long has no defined result, and the sanitizer stops at it before the unit
// could trap.
long long WholeNumberOnTheUnit(long double value) {
  long long whole;
  asm("frndint" : "+t"(value));
  asm volatile("fistpll %0" : "=m"(whole) : "t"(value) : "st");
  return whole;
}

void RunX87(Operation operation, const Operands& operands, Result& result) {
  volatile long double a = operands.x87[0];
  volatile long double b = operands.x87[1];
  switch (operation) {
    case Add: result.extended = a + b; break;
    case Subtract: result.extended = a - b; break;
    case Multiply: result.extended = a * b; break;
    case Divide: result.extended = a / b; break;
    case SquareRootOfFirst: result.extended = runtime::SquareRoot(a); break;
    case StoreFirstAsDouble: result.stored = runtime::RoundToDouble(a); break;
    case WholeNumberOfFirst: result.whole = WholeNumberOnTheUnit(a); break;
    case CompareBoth: result.order = Order<long double>(a, b); break;
    case LoadDouble: break;
    case OperationCount: break;
  }
  Settle(result.extended);
  Settle(result.whole);
}

void RunSoft(Operation operation, const Operands& operands, Result& result) {
  const SoftExtended a = operands.soft[0];
  const SoftExtended b = operands.soft[1];
  switch (operation) {
    case Add: result.soft = a + b; break;
    case Subtract: result.soft = a - b; break;
    case Multiply: result.soft = a * b; break;
    case Divide: result.soft = a / b; break;
    case SquareRootOfFirst: result.soft = SquareRoot(a); break;
    case StoreFirstAsDouble: result.stored = a.ToDouble(); break;
    case WholeNumberOfFirst: result.whole = a.NearestWholeNumber(); break;
    case CompareBoth: result.order = Order(a, b); break;
    case LoadDouble: break;
    case OperationCount: break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::PrepareInProcessRuns();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return -1;
  std::uint8_t operandBytes[2][OperandSize] = {};
  std::memcpy(operandBytes, bytes + 1, std::min(size - 1, sizeof operandBytes));
  const auto operation = static_cast<Operation>((bytes[0] & 0x0F) % OperationCount);
  Canonical(operandBytes[0]);
  Shape((bytes[0] >> 4) % 4, operandBytes[0], operandBytes[1]);
  Canonical(operandBytes[1]);
  Operands operands;
  for (int i = 0; i < 2; ++i) {
    std::memcpy(&operands.x87[i], operandBytes[i], OperandSize);
    std::memcpy(&operands.soft[i], operandBytes[i], OperandSize);
  }
  if (operation == LoadDouble) {
    // A double's bits from the first operand's significand: exact on both sides.
    double value;
    std::memcpy(&value, operandBytes[0], sizeof value);
    if (std::isnan(value)) return -1;
    const long double x87 = value;
    const SoftExtended soft = value;
    if (std::memcmp(&x87, &soft, OperandSize) != 0) Finding("load", operands, 0, 0, x87, soft);
    return 0;
  }

  const auto& files = fuzz_support::ScratchFilesFor("soft_extended");
  Result x87;
  Result soft;
  const int x87Code = fuzz_support::RunInProcess(files, [&] { RunX87(operation, operands, x87); });
  const int softCode =
      fuzz_support::RunInProcess(files, [&] { RunSoft(operation, operands, soft); });
  if (x87Code != softCode)
    Finding("codes differ", operands, x87Code, softCode, x87.extended, soft.soft);
  if (x87Code != 0) return 0;
  if (std::memcmp(&x87.extended, &soft.soft, OperandSize) != 0 ||
      std::memcmp(&x87.stored, &soft.stored, sizeof x87.stored) != 0 || x87.whole != soft.whole ||
      x87.order != soft.order) {
    Finding("results differ", operands, x87Code, softCode, x87.extended, soft.soft);
  }
  return 0;
}
