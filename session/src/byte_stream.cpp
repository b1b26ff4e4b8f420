// The two layers a byte stream runs over. Each is built once, for the one
// handler type of each operation.
#include "byte_stream.hpp"

#include "tls_settings.hpp"

#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include <type_traits>

namespace ezu::host {

namespace beast = boost::beast;
using error_code = ByteStream::error_code;

// Virtual functions can't be templates, so each operation here takes one concrete buffer type and
// one concrete handler type. ByteStream owns the layer through this base, hence the virtual
// destructor.
class ByteStream::Layer {
 public:
  virtual ~Layer() = default;
  virtual beast::tcp_stream& tcp() noexcept = 0;
  virtual ssl_st* tls() noexcept = 0;
  virtual void handshake(Completion<error_code> done) = 0;
  virtual void read_some(const ReadRun& buffers, Completion<error_code, std::size_t> done) = 0;
  virtual void write_some(const WriteRun& buffers, Completion<error_code, std::size_t> done) = 0;
  virtual void teardown(beast::role_type role, Completion<error_code> done) = 0;
};

namespace {

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

template <class Stream>
class LayerOver final : public ByteStream::Layer {
  static constexpr bool secure = std::is_same_v<Stream, TlsStream>;

 public:
  // The arguments stay lvalue references so that the TLS stream is handed the caller's context
  // itself, not a copy.
  template <class... Arguments>
  explicit LayerOver(const Strand& strand, Arguments&... arguments) : stream_(strand, arguments...) {}

  beast::tcp_stream& tcp() noexcept override { return beast::get_lowest_layer(stream_); }

  ssl_st* tls() noexcept override {
    // Must stay `if constexpr`: a plain TCP stream has no native_handle(), so this line would not
    // compile for it.
    if constexpr (secure) return stream_.native_handle();
    return nullptr;
  }

  void handshake(Completion<error_code> done) override {
    if constexpr (secure) {
      stream_.async_handshake(boost::asio::ssl::stream_base::client, std::move(done));
    } else {
      // The handler runs inside this call, before handshake() returns to its caller.
      done(error_code{});
    }
  }

  void read_some(const ByteStream::ReadRun& buffers,
                 Completion<error_code, std::size_t> done) override {
    // The run of buffers may be a temporary, as Asio copies the sequence; the memory it points to
    // must last until `done` runs.
    stream_.async_read_some(buffers, std::move(done));
  }

  void write_some(const ByteStream::WriteRun& buffers,
                  Completion<error_code, std::size_t> done) override {
    stream_.async_write_some(buffers, std::move(done));
  }

  // As Beast's WebSocket stream tears each of these layers down.
  void teardown(beast::role_type role, Completion<error_code> done) override {
    using beast::websocket::async_teardown;
    // Left unqualified so that argument-dependent lookup also finds the overloads in the stream's
    // own namespace.
    async_teardown(role, stream_, std::move(done));
  }

 private:
  Stream stream_;
};

std::unique_ptr<ByteStream::Layer> make_layer(const Strand& strand, const TlsContext& tls) {
  if (tls) return std::make_unique<LayerOver<TlsStream>>(strand, tls->context);
  return std::make_unique<LayerOver<PlainStream>>(strand);
}

}  // namespace

// The layer is built from settings_, not `tls`, which has been moved from by then: a null there
// would silently select plain TCP.
ByteStream::ByteStream(const Strand& strand, TlsContext tls)
    : strand_(strand), settings_(std::move(tls)), layer_(make_layer(strand_, settings_)) {}

// Defined here because deleting a Layer needs its complete type.
ByteStream::~ByteStream() = default;

beast::tcp_stream& ByteStream::tcp() noexcept { return layer_->tcp(); }

ssl_st* ByteStream::tls() noexcept { return layer_->tls(); }

void ByteStream::handshake(Completion<error_code> done) { layer_->handshake(std::move(done)); }

void ByteStream::read_some(const ReadRun& buffers, Completion<error_code, std::size_t> done) {
  layer_->read_some(buffers, std::move(done));
}

// May move less than the caller offered: of 20 buffers of 100 bytes, the run holds 16, so at most
// 1600 bytes go and `done` receives the actual count.
void ByteStream::write_some(const WriteRun& buffers, Completion<error_code, std::size_t> done) {
  layer_->write_some(buffers, std::move(done));
}

void ByteStream::teardown(beast::role_type role, Completion<error_code> done) {
  layer_->teardown(role, std::move(done));
}

}  // namespace ezu::host
