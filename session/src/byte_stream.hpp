#pragma once

// The byte stream under a WebSocket connection or an HTTP request: plain TCP
// or TLS over TCP behind one type, so that Boost.Beast's WebSocket and HTTP
// code is built once for both instead of once for each, which made most of
// the session library's size. A read or a write reaches the stream
// underneath through one virtual call, its handler moved to the heap
// (Completion) and its buffers copied into a short array (BufferRun).
#include "strand.hpp"
#include "tls.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/system/error_code.hpp>

#include <array>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

struct ssl_st;  // OpenSSL's SSL

namespace ezu::host {

// A completion handler of the signature void(Args...), whatever its type:
// the stream's operations are built once for every handler that completes
// them. It keeps the handler's executor (the session's strand, or Asio's
// form of it that also counts the work under way), so the handler runs where
// it would have run, and it runs the handler at most once.
template <class... Args>
class Completion {
 public:
  using executor_type = boost::asio::any_io_executor;

  template <class Handler>
  Completion(Handler&& handler, const Strand& fallback)
      : executor_(boost::asio::get_associated_executor(handler, fallback)),
        held_(std::make_unique<Held<std::decay_t<Handler>>>(std::forward<Handler>(handler))) {}

  executor_type get_executor() const noexcept { return executor_; }

  void operator()(Args... args) {
    Base* held = held_.get();
    held->run(std::move(held_), args...);
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void run(std::unique_ptr<Base> self, Args... args) = 0;
  };

  template <class Handler>
  struct Held final : Base {
    explicit Held(Handler given) : handler(std::move(given)) {}

    // As in Asio, the handler leaves the heap before it runs, so that the
    // operation it starts next may reuse the memory.
    void run(std::unique_ptr<Base> self, Args... args) override {
      Handler local = std::move(handler);
      self.reset();
      local(args...);
    }

    Handler handler;
  };

  executor_type executor_;
  std::unique_ptr<Base> held_;
};

// The first non-empty buffers of a sequence, up to 16: as much as one read
// or write needs to be handed, for a read or a write may move less than it
// is given (TLS takes only the first buffer; Beast's writes hold a few).
template <class Buffer>
class BufferRun {
 public:
  template <class Buffers>
  explicit BufferRun(const Buffers& buffers) {
    const auto end = boost::asio::buffer_sequence_end(buffers);
    for (auto it = boost::asio::buffer_sequence_begin(buffers); it != end && count_ < items_.size();
         ++it)
      if (const Buffer buffer(*it); buffer.size() != 0) items_[count_++] = buffer;
  }

  const Buffer* begin() const noexcept { return items_.data(); }
  const Buffer* end() const noexcept { return items_.data() + count_; }

 private:
  std::array<Buffer, 16> items_{};
  std::size_t count_ = 0;
};

class ByteStream {
 public:
  using executor_type = Strand;
  using error_code = boost::system::error_code;
  using ReadRun = BufferRun<boost::asio::mutable_buffer>;
  using WriteRun = BufferRun<boost::asio::const_buffer>;
  class Layer;  // plain TCP or TLS over TCP (byte_stream.cpp)

  // Plain TCP when `tls` is null; TLS over TCP with its settings otherwise.
  ByteStream(const Strand& strand, TlsContext tls);
  ~ByteStream();
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  executor_type get_executor() const noexcept { return strand_; }

  // The TCP stream at the bottom: connecting, deadlines, closing.
  boost::beast::tcp_stream& tcp() noexcept;

  // The TLS connection's OpenSSL handle; null over plain TCP.
  ssl_st* tls() noexcept;

  // The TLS client handshake, `done` called with its outcome as any
  // completion is. Plain TCP has nothing to negotiate: `done` runs at once,
  // with no error.
  void handshake(Completion<error_code> done);

  // Asio's AsyncReadStream and AsyncWriteStream, for Beast's streams.
  template <class MutableBuffers, class Handler>
  void async_read_some(const MutableBuffers& buffers, Handler&& handler) {
    read_some(ReadRun(buffers),
              Completion<error_code, std::size_t>(std::forward<Handler>(handler), strand_));
  }

  template <class ConstBuffers, class Handler>
  void async_write_some(const ConstBuffers& buffers, Handler&& handler) {
    write_some(WriteRun(buffers),
               Completion<error_code, std::size_t>(std::forward<Handler>(handler), strand_));
  }

  // What Beast's WebSocket stream calls, found by argument-dependent lookup:
  // the end of the connection as the layer underneath has it (TLS shutdown,
  // or TCP's), and closing the socket when a WebSocket deadline passes.
  template <class Handler>
  friend void async_teardown(boost::beast::role_type role, ByteStream& stream, Handler&& handler) {
    stream.teardown(role, Completion<error_code>(std::forward<Handler>(handler), stream.strand_));
  }

  friend void beast_close_socket(ByteStream& stream) {
    error_code ignored;
    stream.tcp().socket().close(ignored);
  }

 private:
  void read_some(const ReadRun& buffers, Completion<error_code, std::size_t> done);
  void write_some(const WriteRun& buffers, Completion<error_code, std::size_t> done);
  void teardown(boost::beast::role_type role, Completion<error_code> done);

  Strand strand_;
  TlsContext settings_;  // outlives the layer that uses it
  std::unique_ptr<Layer> layer_;
};

}  // namespace ezu::host
