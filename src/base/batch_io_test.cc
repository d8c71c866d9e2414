// Batched reads and statuses give the plain calls' answers, through a ring and without one.
#include "base/batch_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace aw::base {
namespace {

namespace fs = std::filesystem;

// The forked child of the last test takes this number as both its group and its user.
constexpr ::uid_t kNobody = 65534;

// Gives each test a folder of its own under the system's temporary one; names handed to `write`
// and `path` are relative to it.
class BatchIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "aw-batch-io-XXXXXX").string();
    // `mkdtemp` replaces the X's in place, so it needs the string's own writable buffer.
    root_ = ::mkdtemp(pattern.data());
    // `mkdtemp` makes the folder for its owner alone. The child that gives up root must still pass
    // through it, or even its readable files would answer EACCES.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                               fs::perms::group_read | fs::perms::others_read);
  }
  // Links are removed as links, so the targets of those that lead out of the folder, such as
  // /dev/zero, stay.
  void TearDown() override { fs::remove_all(root_); }
  void write(const std::string& name, const std::string& bytes) {
    fs::create_directories((root_ / name).parent_path());
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // bytes are there for the next reader.
    std::ofstream(root_ / name, std::ios::binary) << bytes;
  }
  std::string path(const std::string& name) const { return (root_ / name).string(); }
  fs::path root_;
};

// Bytes that differ from one place to the next, so bytes read twice or out of place show.
std::string pattern_of(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // The step of 7 repeats every 26 bytes, and `i / 251` shifts the letters by one more every
    // 251. Byte 251 is thus 'q' (1758 % 26 = 16), not 'p'. Bytes 8192 apart differ by 20 or 21
    // letters, so a first read given twice cannot pass for the second.
    out[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  }
  return out;
}

struct Answer {
  int error;
  std::string bytes;
  bool operator==(const Answer&) const = default;
};

// Reads `paths` through a new BatchIo, in order, so answer k belongs to path k. `folder` matters
// to relative paths only.
std::vector<Answer> read_all(BatchWay way, const std::vector<std::string>& paths, int folder) {
  std::vector<FileRead> reads(paths.size());
  for (std::size_t k = 0; k < paths.size(); ++k) {
    reads[k].folder = folder;
    // Borrowed from `paths`, which must stay unchanged until `read_files` returns.
    reads[k].path = paths[k].c_str();
  }
  BatchIo io(way);
  io.read_files(reads);
  std::vector<Answer> out;
  for (FileRead& read : reads) {
    out.push_back(Answer{read.error, std::move(read.bytes)});
  }
  return out;
}

TEST_F(BatchIoTest, ReadsGiveThePlainCallsAnswers) {
  const std::size_t slot = BatchIo::kFirstRead;
  struct Case {
    std::string name;     // read by this path below the root
    // These are also the bytes wanted back, so a link, which is not written, carries its target's
    // content.
    std::string content;  // written there, when `write` is set
    bool write;
    int error;  // the error number wanted
  };
  // The sizes sit on the edges of the ring's reads of 8192 and 512 bytes. When reads come back
  // full, 8192 ends on an empty second read; 8704 fills both and needs a further round that gives
  // nothing; 8705 leaves one byte for that round. The 53305 bytes of rounds.txt leave 44601: five
  // rounds of 8704, one of 1081 and an empty one.
  std::vector<Case> cases = {
      {"a.csproj", "<Project/>", true, 0},
      {"empty.props", "", true, 0},
      {"one-read.txt", pattern_of(slot), true, 0},
      {"two-reads.txt", pattern_of(slot + 512), true, 0},
      {"two-reads-and-one.txt", pattern_of(slot + 513), true, 0},
      {"rounds.txt", pattern_of(5 * slot + 12345), true, 0},
      {"missing.props", "", false, ENOENT},
      {"sub/missing/deeper.props", "", false, ENOENT},
      {"sub", "", false, EISDIR},
      {"a.csproj/below", "", false, ENOTDIR},
      {"link.props", "<Project/>", false, 0},
      {"dangling.props", "", false, ENOENT},
  };
  fs::create_directories(root_ / "sub");
  for (const Case& c : cases) {
    if (c.write) {
      write(c.name, c.content);
    }
  }
  // A relative target is resolved from the link's own folder, here the root. Nothing creates
  // "gone", so the second link answers ENOENT.
  fs::create_symlink("a.csproj", root_ / "link.props");
  fs::create_symlink("gone", root_ / "dangling.props");

  // Every case several times over, so that the reads fill more than one chunk, and once each
  // by the whole path and from the root folder.
  std::vector<std::string> whole;
  std::vector<std::string> relative;
  std::vector<const Case*> wanted;
  // With 12 cases this makes 768 / 12 + 1 = 65 rounds, or 780 files: three full chunks of 256 and
  // a last one of 12.
  for (std::size_t round = 0; round < 3 * BatchIo::kFilesInFlight / cases.size() + 1; ++round) {
    for (const Case& c : cases) {
      whole.push_back(path(c.name));
      relative.push_back(c.name);
      // Points into `cases`, which must not grow from here on.
      wanted.push_back(&c);
    }
  }
  int folder = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  // The plain answers by whole path are the yardstick: they are checked against the cases, and the
  // other three against them.
  std::vector<Answer> plain = read_all(BatchWay::kPlainCalls, whole, AT_FDCWD);
  std::vector<std::vector<Answer>> others = {
      read_all(BatchWay::kRingWhereItSetsUp, whole, AT_FDCWD),
      read_all(BatchWay::kRingWhereItSetsUp, relative, folder),
      read_all(BatchWay::kPlainCalls, relative, folder)};
  ::close(folder);
  for (std::size_t k = 0; k < wanted.size(); ++k) {
    // The index tells the place in the ring too: #300 is case 0 again, in slot 44 of the second
    // chunk.
    SCOPED_TRACE(wanted[k]->name + " #" + std::to_string(k));
    EXPECT_EQ(plain[k].error, wanted[k]->error) << std::strerror(plain[k].error);
    EXPECT_EQ(plain[k].bytes.size(), wanted[k]->content.size());
    // Compared as a bool, so that a mismatch does not print tens of thousands of bytes.
    EXPECT_TRUE(plain[k].bytes == wanted[k]->content);
    for (const std::vector<Answer>& other : others) {
      EXPECT_EQ(other[k].error, plain[k].error);
      EXPECT_TRUE(other[k].bytes == plain[k].bytes);
    }
  }
  // Without a ring both ways run the same code and the test still passes; the line printed shows
  // that the ring was not tried.
  if (!BatchIo().uses_ring()) {
    std::printf("no io_uring here: the plain calls answered both ways\n");
  }
}

TEST_F(BatchIoTest, StatusesGiveThePlainCallsAnswers) {
  struct Case {
    std::string name;
    int error;
    // The type of what a link leads to, since links are followed; 0 where the status fails, as
    // `mode` is then 0.
    mode_t type;
  };
  write("file.dll", "");
  fs::create_directories(root_ / "bin/Debug");
  fs::create_symlink("file.dll", root_ / "link.dll");
  fs::create_symlink("bin", root_ / "folder-link");
  fs::create_symlink("gone.dll", root_ / "dangling.dll");
  const std::vector<Case> cases = {
      {"file.dll", 0, S_IFREG},       {"bin/Debug", 0, S_IFDIR},
      {"link.dll", 0, S_IFREG},       {"folder-link", 0, S_IFDIR},
      {"dangling.dll", ENOENT, 0},    {"bin/Debug/net8.0/x.dll", ENOENT, 0},
      {"file.dll/x.dll", ENOTDIR, 0},
  };
  std::vector<std::string> paths;
  // 200 rounds of 7 cases make 1400 asks, more than the 1024 of one round. `ask_statuses` takes
  // them as 1024 and 376; `start_statuses` starts the first 1024 and answers the other 376 before
  // it returns.
  for (std::size_t round = 0; round < 200; ++round) {
    for (const Case& c : cases) {
      paths.push_back(path(c.name));
    }
  }
  auto ask_all = [&paths](BatchWay way) {
    std::vector<StatusAsk> asks(paths.size());
    for (std::size_t k = 0; k < paths.size(); ++k) {
      asks[k].path = paths[k].c_str();
    }
    // The answers are in `asks` when the call returns, so the BatchIo may end with the statement.
    BatchIo(way).ask_statuses(asks);
    return asks;
  };
  // Started, then answered while files are read through the same ring.
  auto start_all = [&paths, this](BatchWay way) {
    std::vector<StatusAsk> asks(paths.size());
    for (std::size_t k = 0; k < paths.size(); ++k) {
      asks[k].path = paths[k].c_str();
    }
    BatchIo io(way);
    io.start_statuses(asks);
    std::string file = path("file.dll");
    FileRead one;
    one.path = file.c_str();
    // 384 reads of one file make two chunks, 256 and 128, so status completions can arrive among
    // those of the reads and must reach their own asks.
    std::vector<FileRead> reads(3 * BatchIo::kFilesInFlight / 2, one);
    io.read_files(reads);
    // Until this returns the system may still be writing answers, so `asks` must be neither read
    // nor moved before it.
    io.finish_statuses();
    for (const FileRead& read : reads) {
      EXPECT_EQ(read.error, 0);
    }
    return asks;
  };
  std::vector<StatusAsk> plain = ask_all(BatchWay::kPlainCalls);
  std::vector<std::vector<StatusAsk>> others = {ask_all(BatchWay::kRingWhereItSetsUp),
                                                start_all(BatchWay::kRingWhereItSetsUp),
                                                start_all(BatchWay::kPlainCalls)};
  for (std::size_t k = 0; k < paths.size(); ++k) {
    const Case& c = cases[k % cases.size()];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plain[k].error, c.error);
    // The cases give the type alone; the permission bits are compared between the ways below.
    EXPECT_EQ(plain[k].mode & S_IFMT, c.type);
    for (const std::vector<StatusAsk>& other : others) {
      EXPECT_EQ(other[k].error, plain[k].error);
      EXPECT_EQ(other[k].mode, plain[k].mode);
    }
  }
}

TEST_F(BatchIoTest, OpensGiveThePlainCallsAnswers) {
  struct Case {
    std::string name;
    int flags;
    int error;  // 0 for an open that gives a descriptor
  };
  write("file.props", "x");
  fs::create_directories(root_ / "sub/deeper");
  const int folder = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  // O_DIRECTORY turns the open of a regular file into ENOTDIR. One open that succeeds leaves out
  // O_CLOEXEC, so the check of that flag sees it both set and unset.
  const std::vector<Case> cases = {
      {"sub", folder, 0},          {"sub/deeper", folder, 0},   {"file.props", folder, ENOTDIR},
      {"missing", folder, ENOENT}, {"file.props", O_RDONLY, 0}, {"sub/gone/x", O_RDONLY, ENOENT},
  };
  int top = ::open(root_.c_str(), folder);
  ASSERT_GE(top, 0);
  auto open_all = [&](BatchWay way) {
    std::vector<OpenAsk> asks;
    for (const Case& c : cases) {
      OpenAsk& ask = asks.emplace_back();
      ask.folder = top;
      ask.path = c.name.c_str();
      ask.flags = c.flags;
    }
    // These descriptors are in the process's own table, so they outlive the BatchIo and are closed
    // by the loop below.
    BatchIo(way).open_all(asks);
    return asks;
  };
  std::vector<OpenAsk> plain = open_all(BatchWay::kPlainCalls);
  std::vector<OpenAsk> ring = open_all(BatchWay::kRingWhereItSetsUp);
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].name);
    for (const OpenAsk& got : {plain[k], ring[k]}) {
      // A negative `fd` is minus the error number: -ENOENT gives ENOENT, and any descriptor gives
      // 0.
      EXPECT_EQ(got.fd < 0 ? -got.fd : 0, cases[k].error);
      if (got.fd >= 0) {
        // The descriptor names what was asked for, with the flags asked for.
        struct stat opened;
        struct stat named;
        ASSERT_EQ(::fstat(got.fd, &opened), 0);
        ASSERT_EQ(::fstatat(top, cases[k].name.c_str(), &named, 0), 0);
        // Both are on one file system, so equal inode numbers mean the same file.
        EXPECT_EQ(opened.st_ino, named.st_ino);
        EXPECT_EQ(::fcntl(got.fd, F_GETFD) & FD_CLOEXEC,
                  (cases[k].flags & O_CLOEXEC) != 0 ? FD_CLOEXEC : 0);
        ::close(got.fd);
      }
    }
  }
  ::close(top);
}

// Permissions bind no superuser, so as root the reads run in a child that has become "nobody".
// A named pipe without a writer would hold an open that waits for one, and /dev/zero a read
// without end: neither is read, both ways, and the answer says what the file is.
TEST_F(BatchIoTest, NamedPipesAndDevicesAreRefusedUnread) {
  write("a.csproj", "<Project/>");
  ASSERT_EQ(::mkfifo(path("pipe.csproj").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", root_ / "zero.props");
  // The type bits wanted in `not_regular`; 0 marks the regular file, which must be read whole
  // beside the refused ones.
  const std::pair<std::string, mode_t> cases[] = {
      {"pipe.csproj", S_IFIFO}, {"zero.props", S_IFCHR}, {"a.csproj", 0}};
  for (BatchWay way : {BatchWay::kPlainCalls, BatchWay::kRingWhereItSetsUp}) {
    std::vector<std::string> paths;
    for (const auto& c : cases) {
      paths.push_back(path(c.first));
    }
    std::vector<FileRead> reads(paths.size());
    for (std::size_t k = 0; k < paths.size(); ++k) {
      reads[k].path = paths[k].c_str();
    }
    BatchIo(way).read_files(reads);
    for (std::size_t k = 0; k < reads.size(); ++k) {
      SCOPED_TRACE(cases[k].first);
      EXPECT_EQ(reads[k].not_regular, cases[k].second);
      EXPECT_EQ(reads[k].error, cases[k].second == 0 ? 0 : EINVAL);
      // Through the ring, the linked reads of /dev/zero may have filled its slot before the status
      // is looked at; none of that may show here.
      EXPECT_EQ(reads[k].bytes, cases[k].second == 0 ? "<Project/>" : "");
    }
  }
}

TEST_F(BatchIoTest, AnUnreadableFileFailsAsItsPlainReadFails) {
  write("secret.props", "<Project/>");
  write("open.props", "<Project/>");
  fs::permissions(root_ / "secret.props", fs::perms::none);
  // The refused file stands between two readable ones, to show that its failure stays out of its
  // neighbours' answers.
  std::vector<std::string> paths = {path("open.props"), path("secret.props"), path("open.props")};
  // Puts the answers of both ways into one string, which a child can send through a pipe.
  auto outcome = [&paths]() {
    std::string out;
    for (BatchWay way : {BatchWay::kPlainCalls, BatchWay::kRingWhereItSetsUp}) {
      for (const Answer& a : read_all(way, paths, AT_FDCWD)) {
        out += std::to_string(a.error) + ":" + a.bytes + ";";
      }
      out += "|";
    }
    return out;
  };
  std::string got;
  if (::geteuid() != 0) {
    got = outcome();
  } else {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::pid_t pid = ::fork();
    // The child leaves by `_exit`, so it never returns to the test runner or runs `TearDown` on
    // the parent's folder.
    if (pid == 0) {
      ::close(fds[0]);
      // The group goes first: once the user is no longer root, `setgid` would be refused. If
      // either fails, the text sent makes the final comparison fail and says why.
      std::string text = (::setgid(kNobody) == 0 && ::setuid(kNobody) == 0)
                             ? outcome()
                             : std::string("could not leave root");
      ssize_t written = ::write(fds[1], text.data(), text.size());
      ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    char buffer[4096];
    // The read gives 0 only when no write end is left open, which is why the parent closes its own
    // before this loop.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
      got.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  // One way's answers: where EACCES is 13, "0:<Project/>;13:;0:<Project/>;|". Both ways must give
  // the same, hence twice.
  std::string one = "0:<Project/>;" + std::to_string(EACCES) + ":;0:<Project/>;|";
  EXPECT_EQ(got, one + one);
}

}  // namespace
}  // namespace aw::base
