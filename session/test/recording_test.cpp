/*
 * Checks the record of API calls, kept as one JSON object a line. to_json_line and parse_call must
 * be inverses, so calls are written, read back and compared field by field, and malformed lines
 * must be refused with a reason. Recorder::create is tested on real files in the temporary
 * directory: what it refuses to open and which modes it changes. The file tests rely on POSIX
 * calls for links, FIFOs and modes.
 */
#include "recording.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ezu::host::Call;
using ezu::host::Delivery;
using ezu::host::Function;
using ezu::host::parse_call;
using ezu::host::to_json_line;

// The one text field stands for the token, frame, channel or message, depending on the function.
// Fields a function does not record must keep the defaults given here, or the comparison after
// reading back fails.
Call make(Function function, std::optional<std::string> text = std::nullopt,
          std::int64_t now = 0, std::int64_t result = 0) {
  Call call;
  call.function = function;
  call.text = std::move(text);
  call.now = now;
  call.result = result;
  return call;
}

TEST(Recording, EveryCallReadsBackAsWritten) {
  Call queue = make(Function::create);
  queue.mode = Delivery::queue;
  Call send = make(Function::send, std::string("gg \xe2\x80\x93 \"quoted\"\n"), -7, 1);
  send.client_id = "00000000-0000-4000-8000-000000000001";
  // The three receive calls keep a null frame, an empty one and a full one apart. The times reach
  // both ends of the 64-bit range; the lowest is written as a subtraction because its digits alone
  // do not fit a long long.
  const std::vector<Call> calls{
      queue,
      make(Function::create),
      make(Function::connected, std::string("token"), 9223372036854775807LL, 1),
      make(Function::receive, std::string(R"({"type":"ready"})"), 0, 1),
      make(Function::receive, std::nullopt, 0, 0),
      make(Function::receive, std::string(), 0, 0),
      make(Function::join, std::string("lobby"), 40, 0),
      send,
      make(Function::send, std::string("\xff\xfe not UTF-8 \xc3"), 1, 0),
      make(Function::tick, std::nullopt, -9223372036854775807LL - 1),
      make(Function::drain, std::nullopt, 0, 1024),
      make(Function::disconnected),
      make(Function::destroy),
  };
  for (const auto& call : calls) {
    const std::string line = to_json_line(call);
    // A line is one record, so the newline inside the sent text must come out escaped.
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    std::string error;
    const auto read = parse_call(line, error);
    ASSERT_TRUE(read) << line << ": " << error;
    EXPECT_EQ(read->function, call.function) << line;
    EXPECT_EQ(read->mode, call.mode) << line;
    EXPECT_EQ(read->text, call.text) << line;
    EXPECT_EQ(read->client_id, call.client_id) << line;
    EXPECT_EQ(read->now, call.now) << line;
    EXPECT_EQ(read->result, call.result) << line;
  }
}

TEST(Recording, TextThatIsNotUtf8IsWrittenAsHex) {
  // One bad byte turns the whole string to hex, the valid 'a' (61) included. The object form keeps
  // it distinct from a channel whose name happens to be "61ff".
  EXPECT_EQ(to_json_line(make(Function::join, std::string("a\xff"), 1, 0)),
            R"({"call":"join","channel":{"hex":"61ff"},"now":1,"result":0})");
  EXPECT_EQ(to_json_line(make(Function::receive, std::nullopt, 0, 0)),
            R"({"call":"receive","frame":null,"result":0})");
}

TEST(Recording, RefusesMalformedLines) {
  // Near misses of valid lines. A receive without a frame member is refused though a null frame is
  // valid, and hex needs whole pairs of digits and no other member beside it. The last two numbers
  // lie outside the signed 64-bit range: 9223372036854775808 is one too many, and
  // 18446744073709551615 would turn into -1 if it were wrapped instead of refused.
  for (const char* line : {
           "",
           "[]",
           "{\"call\":\"create\"",
           R"({"now":1})",
           R"({"call":"connect","now":1})",
           R"({"call":"create","mode":"both"})",
           R"({"call":"tick"})",
           R"({"call":"tick","now":"1"})",
           R"({"call":"tick","now":1.5})",
           R"({"call":"receive","result":1})",
           R"({"call":"receive","frame":5,"result":1})",
           R"({"call":"join","channel":{"hex":"6"},"now":1,"result":1})",
           R"({"call":"join","channel":{"hex":"zz"},"now":1,"result":1})",
           R"({"call":"join","channel":{"hex":"61","more":1},"now":1,"result":1})",
           R"({"call":"send","text":"a","now":1,"result":1})",
           R"({"call":"drain"})",
           R"({"call":"tick","now":9223372036854775808})",
           R"({"call":"drain","events":18446744073709551615})",
       }) {
    std::string error;
    EXPECT_FALSE(parse_call(line, error)) << line;
    EXPECT_FALSE(error.empty()) << line;
  }
}

TEST(Recording, RefusesToWriteThroughASymbolicLink) {
  const std::string target = testing::TempDir() + "recording_link_target.txt";
  const std::string link = testing::TempDir() + "recording_link.jsonl";
  // A link left by an earlier run would make symlink fail, since it does not replace an existing
  // path.
  std::remove(link.c_str());
  std::ofstream(target) << "keep me";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  std::string error;
  EXPECT_FALSE(ezu::host::Recorder::create(link, error));
  EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
  // Refusing is not enough: opening the target for writing could already have emptied it, so its
  // contents are read back.
  std::ifstream kept(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
  std::remove(link.c_str());
  std::remove(target.c_str());
}

// The record holds the token: a file of its own is left readable by its owner
// alone, whatever mode an older file had. A FIFO (as /dev/null, a device)
// is someone else's and keeps its mode.
TEST(Recording, RestrictsTheModeOfARegularFileOnly) {
  // The process id keeps concurrent runs apart; mkfifo fails if its path already exists.
  const std::string file = testing::TempDir() + "recording_mode_" + std::to_string(::getpid());
  const std::string fifo = file + ".fifo";
  std::ofstream(file) << "old";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // Whatever the umask took away.
  for (const auto& path : {file, fifo}) ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  // A reader first, so that opening the FIFO for writing does not wait.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // The regular file already exists with mode 0644, and a mode passed to open applies only to
  // files it creates. Reaching 0600 therefore takes an explicit change of mode.
  for (const auto& [path, mode] : {std::pair{file, 0600U}, std::pair{fifo, 0644U}}) {
    std::string error;
    EXPECT_TRUE(ezu::host::Recorder::create(path, error)) << path << ": " << error;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // st_mode also holds the file type, which differs between the two paths, so only the
    // permission bits are compared.
    EXPECT_EQ(info.st_mode & 0777U, mode) << path;
  }
  ::close(reader);
  std::remove(file.c_str());
  std::remove(fifo.c_str());
}

}  // namespace
