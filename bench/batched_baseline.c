/* The batched baseline for quorl's run time: reads quorl.in in the current directory in 128-byte
 * reads at explicit offsets, handed to the kernel through io_uring a batch at a time (the programs'
 * batch of blocks), unlinked, with a queue of as many entries, and the file's size asked again once
 * each batch is in, as quorl reads its rows; the block that holds the end of the file is read with
 * read. It counts the file's '1' bytes, printing the count so the work cannot be skipped. No
 * program that reads its input in such batches of 128-byte blocks can be faster. Without io_uring
 * it exits with 3. */
#include <errno.h>
#include <fcntl.h>
#include <linux/io_uring.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

/* The batch's size is the programs' own, which the build reads from their source. */
enum { Block = 128, Batch = BATCH_BLOCKS };

static unsigned char blocks[Batch][Block];

static long long CountOnes(const unsigned char* bytes, long count) {
  long long ones = 0;
  for (long b = 0; b < count; ++b) ones += bytes[b] == '1';
  return ones;
}

int main(void) {
  const int fd = open("quorl.in", O_RDONLY);
  if (fd < 0) return 2;
  struct stat status;
  if (fstat(fd, &status) != 0) return 2;
  uint64_t size = (uint64_t)status.st_size;
  struct io_uring_params params;
  memset(&params, 0, sizeof params);
  const int ring = (int)syscall(__NR_io_uring_setup, Batch, &params);
  if (ring < 0) return 3;
  size_t sqBytes = params.sq_off.array + params.sq_entries * sizeof(unsigned);
  const size_t cqBytes = params.cq_off.cqes + params.cq_entries * sizeof(struct io_uring_cqe);
  if (cqBytes > sqBytes) sqBytes = cqBytes; /* one mapping for both (IORING_FEAT_SINGLE_MMAP) */
  unsigned char* rings = mmap(NULL, sqBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE,
                              ring, IORING_OFF_SQ_RING);
  struct io_uring_sqe* entries =
      mmap(NULL, params.sq_entries * sizeof(struct io_uring_sqe), PROT_READ | PROT_WRITE,
           MAP_SHARED | MAP_POPULATE, ring, IORING_OFF_SQES);
  if (rings == MAP_FAILED || entries == MAP_FAILED) return 3;
  _Atomic unsigned* sqTail = (_Atomic unsigned*)(rings + params.sq_off.tail);
  const unsigned sqMask = *(unsigned*)(rings + params.sq_off.ring_mask);
  unsigned* sqArray = (unsigned*)(rings + params.sq_off.array);
  _Atomic unsigned* cqHead = (_Atomic unsigned*)(rings + params.cq_off.head);
  _Atomic unsigned* cqTail = (_Atomic unsigned*)(rings + params.cq_off.tail);
  const unsigned cqMask = *(unsigned*)(rings + params.cq_off.ring_mask);
  struct io_uring_cqe* completions = (struct io_uring_cqe*)(rings + params.cq_off.cqes);

  long long ones = 0;
  uint64_t offset = 0;
  for (;;) {
    const uint64_t whole = size > offset ? (size - offset) / Block : 0;
    const unsigned count = whole < Batch ? (unsigned)whole : Batch;
    if (count == 0) break;
    unsigned tail = atomic_load_explicit(sqTail, memory_order_relaxed);
    for (unsigned i = 0; i < count; ++i, ++tail) {
      struct io_uring_sqe* entry = &entries[tail & sqMask];
      memset(entry, 0, sizeof *entry);
      entry->opcode = IORING_OP_READ;
      entry->fd = fd;
      entry->off = offset + (uint64_t)i * Block;
      entry->addr = (uintptr_t)blocks[i];
      entry->len = Block;
      entry->user_data = i;
      sqArray[tail & sqMask] = tail & sqMask;
    }
    atomic_store_explicit(sqTail, tail, memory_order_release);
    int results[Batch];
    for (unsigned submitted = 0, taken = 0; taken < count;) {
      const long entered = syscall(__NR_io_uring_enter, ring, count - submitted, count - taken,
                                   IORING_ENTER_GETEVENTS, NULL, 0);
      if (entered < 0) return 4;
      submitted += (unsigned)entered;
      unsigned head = atomic_load_explicit(cqHead, memory_order_relaxed);
      for (; head != atomic_load_explicit(cqTail, memory_order_acquire); ++head, ++taken) {
        const struct io_uring_cqe* completion = &completions[head & cqMask];
        results[completion->user_data] = completion->res;
      }
      atomic_store_explicit(cqHead, head, memory_order_release);
    }
    if (fstat(fd, &status) != 0) return 4;
    size = (uint64_t)status.st_size;
    /* In file order up to the first block that is not a whole one. */
    unsigned i = 0;
    for (; i < count && results[i] == Block; ++i) ones += CountOnes(blocks[i], Block);
    offset += (uint64_t)i * Block;
    if (i < count) break;
  }
  /* The rest, block by block. */
  if (lseek(fd, (off_t)offset, SEEK_SET) < 0) return 4;
  for (;;) {
    const ssize_t got = read(fd, blocks[0], Block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    ones += CountOnes(blocks[0], got);
  }
  close(fd);
  printf("%lld\n", ones);
  return 0;
}
