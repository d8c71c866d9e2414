// Cache files: bounded reads, digest-checked entries, inflation, names and atomic writes.
#include "cli/cache/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "cli/cache/testing/cache_bytes.h"
#include "cli/cache/testing/temp_tree.h"

namespace aw::cli::cache {
namespace {

using testing::fresh_folder;
using testing::write_text;

// A file that cannot be opened reads as an empty string, so a missing file fails a comparison with
// non-empty text instead of raising an error.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CacheFiles, DigestOfNothingAndNames) {
  EXPECT_EQ(format_sha256_digest(""),
            "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  struct Case {
    std::string_view digest;
    bool compressed;
    std::string_view extraction, evaluated;
  };
  // The name keeps at most 16 characters of the digest after its "sha256:" prefix: the first case
  // drops the trailing "0000" of 20 digits. A digest without the prefix is cut alike, a shorter
  // one is kept whole, and "sha25" is too short to hold the prefix, so all of it stays.
  for (const Case& c : {
           Case{"sha256:0123456789abcdef0000", false, "extraction-0123456789abcdef.json",
                "evaluated-0123456789abcdef.json"},
           Case{"sha256:0123456789abcdef0000", true, "extraction-0123456789abcdef.json.z",
                "evaluated-0123456789abcdef.json.z"},
           Case{"fedcba98765432100000", false, "extraction-fedcba9876543210.json",
                "evaluated-fedcba9876543210.json"},
           Case{"sha256:abc", false, "extraction-abc.json", "evaluated-abc.json"},
           Case{"sha25", false, "extraction-sha25.json", "evaluated-sha25.json"},
       }) {
    SCOPED_TRACE(c.digest);
    EXPECT_EQ(extraction_file_name(c.digest, c.compressed), c.extraction);
    EXPECT_EQ(evaluated_file_name(c.digest, c.compressed), c.evaluated);
  }
}

TEST(CacheFiles, LimitIsExactAndNamed) {
  std::string dir = fresh_folder("limit");
  std::string path = dir + "/big";
  {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Setting the length gives a file of 512 MiB (536870912 bytes) without writing its contents.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kCacheFileLimit)), 0);
    ::close(fd);
  }
  CacheFileRead exact = read_cache_file(path, kCacheFileLimit);
  ASSERT_TRUE(exact.bytes.has_value()) << exact.error.text;
  EXPECT_EQ(exact.bytes->size(), kCacheFileLimit);
  // The bytes of the first read are freed here, before the second read, so the test need not hold
  // them any longer.
  exact.bytes.reset();
  // One byte more is the smallest file over the limit, which shows together with the read above
  // that the limit itself is still allowed.
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kCacheFileLimit + 1)), 0);
  CacheFileRead over = read_cache_file(path, kCacheFileLimit);
  EXPECT_FALSE(over.bytes.has_value());
  EXPECT_EQ(over.error.text, "larger than the 536870912-byte limit for a cache file");
  std::filesystem::remove(path);
}

TEST(CacheFiles, ReadRefusesWhatIsNoRegularFile) {
  std::string dir = fresh_folder("kinds");
  // Opening a fifo for reading normally waits for a writer, and none comes here, so a read that
  // waited would hang the test.
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0644), 0);
  // The link leads to a device that never ends: the kind has to be judged on what the link points
  // to, since neither its size nor an end of file would stop the read.
  std::filesystem::create_symlink("/dev/zero", dir + "/zero");
  for (std::string name : {"fifo", "zero"}) {
    SCOPED_TRACE(name);
    CacheFileRead read = read_cache_file(dir + "/" + name, kCacheFileLimit);
    EXPECT_FALSE(read.bytes.has_value());
    EXPECT_EQ(read.error.text, "not a regular file");
  }
}

TEST(CacheFiles, ZlibAgreesWithPython) {
  std::string dir = fresh_folder("zlib");
  std::string text;
  for (int i = 0; i < 2000; ++i) {
    // The numbers jump about but are the same in each run: i = 1 gives 919, i = 2 gives 838. The
    // largest product, 1999 * 7919, still fits an int.
    text += "line " + std::to_string(i * 7919 % 1000) + "\n";
  }
  write_text(dir + "/plain", text);
  write_text(dir + "/ours.z", zlib_compress(text));
  // Python first inflates our file and compares it with the plain text, then compresses the same
  // text at level 1 for the checks below. Both input files must therefore be written before it
  // runs.
  std::string script =
      "import zlib,sys\n"
      "d=sys.argv[1]\n"
      "p=open(d+'/plain','rb').read()\n"
      "assert zlib.decompress(open(d+'/ours.z','rb').read())==p\n"
      "open(d+'/theirs.z','wb').write(zlib.compress(p,1))\n";
  testing::run_ok(dir, {"python3", "-c", script, dir});
  std::string theirs = read_all(dir + "/theirs.z");
  // Equal bytes ask for more than a round trip: another compression level would still inflate to
  // the same text but could fail here.
  EXPECT_EQ(theirs, zlib_compress(text));
  Result<std::string> back = zlib_inflate(theirs, kCacheFileLimit);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, text);
}

TEST(CacheFiles, AtomicWriteReplacesAndLeavesNoTemporary) {
  std::string dir = fresh_folder("atomic");
  ASSERT_TRUE(write_file_atomically(dir, "manifest.json", "one").has_value());
  ASSERT_TRUE(write_file_atomically(dir, "manifest.json", "two").has_value());
  EXPECT_EQ(read_all(dir + "/manifest.json"), "two");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename());
  }
  // Comparing the whole listing, not just looking for the final name, is what shows a temporary
  // file left behind by either write.
  EXPECT_EQ(names, std::vector<std::string>{"manifest.json"});
  // A failed move (a folder holds the final name) leaves neither a temporary file nor a change.
  std::filesystem::create_directories(dir + "/taken.json/inner");
  // A rename cannot put a file in the place of a folder, so the write gets as far as the move and
  // fails there.
  Status moved = write_file_atomically(dir, "taken.json", "x");
  EXPECT_FALSE(moved.has_value());
  std::size_t count = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    (void)e;
    ++count;
  }
  // The two entries are manifest.json from the writes above and the taken.json folder; a leftover
  // temporary file would make three.
  EXPECT_EQ(count, 2u);
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/taken.json/inner"));
}

TEST(CacheFiles, PlantedLinksAtTemporaryNamesAreNeverWrittenThrough) {
  std::string dir = fresh_folder("planted");
  std::string victim = dir + "/victim";
  write_text(victim, "keep");
  // Links at the names the next temporary files could take, for the next many counter values.
  std::string stem = dir + "/manifest.json." + std::to_string(::getpid()) + ".";
  // This file is made only to learn where the counter stands, so that the links below can be put
  // at the names that come next.
  Result<TemporaryFile> probe = write_temporary_file(dir, "probe", "");
  ASSERT_TRUE(probe.has_value());
  const std::string& probe_path = probe->path;
  // The search starts at the last character before ".tmp" and goes back to the dot in front of the
  // counter. For "probe.123.7.tmp" it starts at the 7 and leaves "7.tmp"; stoull stops at the dot
  // and reads 7, so the links begin at 8.
  std::string counter_text = probe_path.substr(probe_path.rfind('.', probe_path.size() - 5) + 1);
  std::uint64_t next = std::stoull(counter_text) + 1;
  for (std::uint64_t n = next; n < next + 50; ++n) {
    std::filesystem::create_symlink(victim, stem + std::to_string(n) + ".tmp");
  }
  ASSERT_TRUE(write_file_atomically(dir, "manifest.json", "new").has_value());
  EXPECT_EQ(read_all(victim), "keep");
  EXPECT_EQ(read_all(dir + "/manifest.json"), "new");
  // Moving a planted link into place would make the final name a link to the victim, and reading
  // it would not tell the two apart.
  EXPECT_FALSE(std::filesystem::is_symlink(dir + "/manifest.json"));
}

TEST(CacheFiles, WritersOfOneProcessNeverShareATemporaryName) {
  std::string dir = fresh_folder("writers");
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  std::vector<std::string> paths(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop goes on changing it. Each thread assigns
    // only its own element of a vector sized beforehand, so no lock is needed.
    threads.emplace_back([&, t] {
      Result<TemporaryFile> p =
          write_temporary_file(dir, "manifest.json", std::string(1000, 'a' + t));
      if (p) {
        paths[static_cast<std::size_t>(t)] = p->path;
      }
    });
  }
  // The paths may be read only after every thread has ended.
  for (auto& th : threads) {
    th.join();
  }
  std::set<std::string> distinct(paths.begin(), paths.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads));
  for (int t = 0; t < kThreads; ++t) {
    // This also catches a failed write: its path stays empty and reads as "", not as 1000 letters.
    // Each file must hold one letter throughout, from a for thread 0 to h for thread 7.
    EXPECT_EQ(read_all(paths[static_cast<std::size_t>(t)]), std::string(1000, 'a' + t));
  }
}

}  // namespace
}  // namespace aw::cli::cache
