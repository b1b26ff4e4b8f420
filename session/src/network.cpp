#include "network.hpp"

#include <boost/system/system_error.hpp>

#include <exception>

namespace ezu::session {

Network::Network(int threads) : work_(boost::asio::make_work_guard(io_)) {
  try {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
  } catch (...) {
    stop();
    throw;
  }
}

Network::~Network() { stop(); }

void Network::stop() noexcept {
  try {
    io_.stop();
  } catch (const boost::system::system_error&) {
    // Only on Windows, where waking the threads queues a packet on the I/O
    // completion port, which the kernel refuses only when out of memory. An
    // idle thread is then never woken to be joined: the process ends here
    // rather than hanging in the game's exit.
    std::terminate();
  }
  for (auto& thread : threads_) thread.join();
}

// A handler that throws (memory running out while an event is kept, say)
// fails only its own piece of work: the thread goes on with the others
// rather than taking the game down.
void Network::run() {
  for (;;) {
    try {
      io_.run();
      return;
    } catch (const std::exception&) {
      // Nothing to report it to from here: the session concerned stops
      // hearing from its connection and its dead-connection timer ends it.
    }
  }
}

}  // namespace ezu::session
