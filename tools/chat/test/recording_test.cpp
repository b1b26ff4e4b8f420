/*
 * A recording holds one library call per line as JSON, and these tests check both directions of
 * that format. Calls go through to_json_line and back through parse_call, and must return equal in
 * each field. Further tests fix the exact form of unusual text, the lines parse_call must refuse,
 * and that Recorder::create won't follow a symbolic link.
 */
#include "recording.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using ezu::host::Call;
using ezu::host::Delivery;
using ezu::host::Function;
using ezu::host::parse_call;
using ezu::host::to_json_line;

// Sets the fields most calls share; the mode and the client id keep their defaults unless a test
// assigns them afterwards.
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
  // Quotes, a multi-byte dash and a line break all need care in JSON, and the time is negative.
  Call send = make(Function::send, std::string("gg \xe2\x80\x93 \"quoted\"\n"), -7, 1);
  send.client_id = "00000000-0000-4000-8000-000000000001";
  // The list covers the edges of the format: no text beside empty text, which must stay distinct,
  // bytes that aren't UTF-8, and both ends of the 64-bit time range. The lowest is written as a
  // subtraction because its digits alone don't fit a signed literal before the minus applies.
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
    // A raw line break inside the text would split one call into two lines of the record.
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
  // JSON strings can't hold arbitrary bytes, so "a\xff" becomes the hex digits 61 and ff inside an
  // object, which tells it apart from a plain string.
  EXPECT_EQ(to_json_line(make(Function::join, std::string("a\xff"), 1, 0)),
            R"({"call":"join","channel":{"hex":"61ff"},"now":1,"result":0})");
  EXPECT_EQ(to_json_line(make(Function::receive, std::nullopt, 0, 0)),
            R"({"call":"receive","frame":null,"result":0})");
}

TEST(Recording, RefusesMalformedLines) {
  // Besides broken JSON and missing or mistyped fields, this covers hex with an odd digit count or
  // a stray key, and numbers out of range: 9223372036854775808 is one above the largest signed
  // 64-bit value.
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
  // A link left by an earlier run would make symlink fail.
  std::remove(link.c_str());
  // The temporary stream is closed at the end of this statement, so the text is on file before the
  // link is tried.
  std::ofstream(target) << "keep me";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  std::string error;
  EXPECT_FALSE(ezu::host::Recorder::create(link, error));
  EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
  std::ifstream kept(target);
  // Refusing isn't enough: the target must not have been truncated on the way.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
  std::remove(link.c_str());
  std::remove(target.c_str());
}

}  // namespace
