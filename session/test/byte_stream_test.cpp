// What the byte stream hands the layer underneath: the handler with the
// executor it is to complete on, and the buffers a read or a write may use.
#include "byte_stream.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace {

namespace net = boost::asio;
using ezu::host::BufferRun;
using ezu::host::Completion;

TEST(ByteStream, ACompletionKeepsItsHandlersExecutorAndRunsItOnce) {
  net::io_context io;
  const auto stream_strand = net::make_strand(io);
  const auto handler_strand = net::make_strand(io);
  int runs = 0;
  Completion<int> bound(net::bind_executor(handler_strand, [&runs](int by) { runs += by; }),
                        stream_strand);
  EXPECT_TRUE(bound.get_executor() == net::any_io_executor(handler_strand));
  bound(2);
  EXPECT_EQ(runs, 2);

  const Completion<int> unbound([](int) {}, stream_strand);
  EXPECT_TRUE(unbound.get_executor() == net::any_io_executor(stream_strand));
}

// The sizes of the buffers of a sequence, and those of the run made of it.
struct RunCase {
  const char* name;
  std::vector<std::size_t> sequence;
  std::vector<std::size_t> run;
};

TEST(ByteStream, ABufferRunHoldsTheFirstSixteenNonEmptyBuffers) {
  const std::vector<std::size_t> twenty(20, 1);
  const std::vector<std::size_t> sixteen(16, 1);
  std::vector<std::size_t> empty_then_twenty(3, 0);
  empty_then_twenty.insert(empty_then_twenty.end(), twenty.begin(), twenty.end());
  const RunCase cases[] = {
      {"one buffer", {5}, {5}},
      {"empties skipped", {0, 3, 0, 4}, {3, 4}},
      {"nothing but empties", {0, 0}, {}},
      {"cut at sixteen", twenty, sixteen},
      {"empties before the cut do not count", empty_then_twenty, sixteen},
  };
  std::vector<char> bytes(64);
  for (const auto& test : cases) {
    std::vector<net::const_buffer> sequence;
    for (const std::size_t size : test.sequence) sequence.emplace_back(bytes.data(), size);
    const BufferRun<net::const_buffer> run(sequence);
    std::vector<std::size_t> sizes;
    for (const auto& buffer : run) sizes.push_back(buffer.size());
    EXPECT_EQ(sizes, test.run) << test.name;
  }
}

}  // namespace
