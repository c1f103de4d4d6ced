// The bytes that give a data file's text its shape, and the block both text channels move it in.
#pragma once

#include <cstddef>

namespace runtime {

// Data files are read and written in blocks of at most this many bytes.
constexpr std::size_t BufferSize = 128;
// The byte that ends the data of an input file, wherever it stands.
constexpr unsigned char EndOfDataByte = 26;
constexpr unsigned char LineFeed = 10;
constexpr unsigned char CarriageReturn = 13;

}  // namespace runtime
