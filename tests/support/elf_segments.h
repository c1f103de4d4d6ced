// The segments of a built ELF program, of either class: the 64-bit builds' ELF64 and the 32-bit x86
// build's ELF32, read from the file as the loader reads them.
#pragma once

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testing_support {

struct Segment {
  std::uint32_t type;
  std::uint32_t flags;
  std::uint64_t address;
  std::uint64_t size;
};

template <typename Header, typename ProgramHeader>
std::vector<Segment> SegmentsIn(const std::string& image) {
  Header header;
  if (image.size() < sizeof header) return {};
  std::memcpy(&header, image.data(), sizeof header);
  std::vector<Segment> segments;
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    ProgramHeader entry;
    const std::uint64_t at = header.e_phoff + std::uint64_t{i} * header.e_phentsize;
    if (at + sizeof entry > image.size()) return {};
    std::memcpy(&entry, image.data() + at, sizeof entry);
    segments.push_back({entry.p_type, entry.p_flags, entry.p_vaddr, entry.p_memsz});
  }
  return segments;
}

// The segments of image, the bytes of an ELF file; none when it is no ELF file or is cut short.
inline std::vector<Segment> SegmentsOfImage(const std::string& image) {
  if (image.size() < EI_NIDENT || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0) return {};
  switch (image[EI_CLASS]) {
    case ELFCLASS64: return SegmentsIn<Elf64_Ehdr, Elf64_Phdr>(image);
    case ELFCLASS32: return SegmentsIn<Elf32_Ehdr, Elf32_Phdr>(image);
    default: return {};
  }
}

}  // namespace testing_support
