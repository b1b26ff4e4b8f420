#pragma once

// Network threads that run sessions: an io_context kept running by a work
// guard on a fixed number of threads until destroyed.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <thread>
#include <vector>

namespace ezu::session {

class Network {
 public:
  // Throws std::system_error when a thread cannot be started.
  explicit Network(int threads);
  // Stops the threads after the handler each is running, and joins them.
  ~Network();
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  boost::asio::io_context& io() { return io_; }

 private:
  void run();
  // Stops the threads after the handler each is running, and joins them.
  void stop() noexcept;

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

}  // namespace ezu::session
