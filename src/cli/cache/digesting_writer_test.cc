// The digesting writer: the bytes stored and their digest are those of the bytes put, however
// they are cut, and a failed write is told without the maker waiting forever.
#include "cli/cache/digesting_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "cli/cache/files.h"
#include "cli/cache/testing/temp_tree.h"

namespace aw::cli::cache {
namespace {

using testing::fresh_folder;

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bytes that differ from chunk to chunk, so a chunk stored twice or out of order shows.
std::string pattern(std::size_t size) {
  std::string out(size, '\0');
  std::uint32_t x = 2463534242u;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return out;
}

TEST(DigestingWriter, StoresAndDigestsEveryByteInOrder) {
  constexpr std::size_t kChunk = DigestingWriter::kChunkBytes;
  constexpr std::size_t kRing = DigestingWriter::kChunks * kChunk;
  struct Case {
    std::size_t size;
    std::size_t piece;  // the size of each put
  };
  for (std::size_t writers : {0, 1, 2, 4}) {
    for (const Case& c : {
             Case{0, 1},
             Case{1, 1},
             Case{kChunk - 1, kChunk},
             Case{kChunk, kChunk},
             Case{kChunk + 1, 4096},
             Case{3 * kChunk, 3 * kChunk},     // one put spanning several chunks
             Case{kRing + kChunk / 2, 65537},  // the ring of chunks wraps
             Case{2 * kRing + 5, kChunk + 3},
         }) {
      SCOPED_TRACE(::testing::Message()
                   << c.size << " in pieces of " << c.piece << " by " << writers << " writers");
      const std::string bytes = pattern(c.size);
      const std::string path = fresh_folder("digesting") + "/out";
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0);
      base::Sha256Digest digest{};
      {
        DigestingWriter writer(fd, writers);
        for (std::size_t at = 0; at < bytes.size(); at += c.piece) {
          writer.put(std::string_view(bytes).substr(at, c.piece));
        }
        ASSERT_TRUE(writer.finish().has_value());
        EXPECT_FALSE(writer.failed());
        digest = writer.digest();
      }
      ASSERT_EQ(::close(fd), 0);
      EXPECT_EQ("sha256:" + hex_digits(digest.data(), digest.size()), format_sha256_digest(bytes));
      EXPECT_TRUE(read_all(path) == bytes);
    }
  }
}

TEST(DigestingWriter, AFailedWriteIsToldAndTheMakerGoesOn) {
  // /dev/full refuses every write; the maker must neither hang with the ring full nor lose the
  // system's text.
  for (std::size_t writers : {0, 1, 2}) {
    for (std::size_t size :
         {std::size_t{10}, 3 * DigestingWriter::kChunks * DigestingWriter::kChunkBytes}) {
      SCOPED_TRACE(::testing::Message() << size << " bytes by " << writers << " writers");
      int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      const std::string bytes(size, 'x');
      DigestingWriter writer(fd, writers);
      for (std::size_t at = 0; at < bytes.size(); at += 100'000) {
        writer.put(std::string_view(bytes).substr(at, 100'000));
      }
      Status finished = writer.finish();
      ::close(fd);
      ASSERT_FALSE(finished.has_value());
      EXPECT_EQ(finished.error().message, system_error_text(ENOSPC));
      EXPECT_TRUE(writer.failed());
    }
  }
}

}  // namespace
}  // namespace aw::cli::cache
