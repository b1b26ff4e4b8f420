#pragma once

// Finding the addresses of a host name without letting a slow lookup hold
// anything up. getaddrinfo cannot be interrupted, so each lookup runs on a
// small pool of detached threads of its own: a connection that gives up
// waiting simply stops listening for the answer, whatever the lookup does,
// and lookups for different connections never wait for one another. An
// address given as such needs no lookup and starts no thread.
#include "name_lookup.hpp"
#include "strand.hpp"

#include <boost/asio/local/stream_protocol.hpp>

#include <functional>
#include <memory>
#include <string>

namespace ezu::host {

class PendingLookup : public std::enable_shared_from_this<PendingLookup> {
 public:
  using Done = std::function<void(const Endpoints& endpoints, const std::string& error)>;

  // Calls `done` once, on the strand, with the endpoints or why there are
  // none, unless cancel() came first. A null `lookup` is system_lookup.
  static std::shared_ptr<PendingLookup> start(const Strand& strand, const NameLookup& lookup,
                                              const std::string& host, const std::string& port,
                                              Done done);

  // On the strand: `done` is never called, and the lookup, if it has not
  // begun yet, never runs.
  void cancel();

  struct Job;  // what the lookup's thread shares with this object
  PendingLookup(const Strand& strand, Done done);
  ~PendingLookup();
  PendingLookup(const PendingLookup&) = delete;
  PendingLookup& operator=(const PendingLookup&) = delete;

 private:
  void wait();
  void finish(const Endpoints& endpoints, const std::string& error);

  // The thread closes its end when the answer is ready: readable, then.
  boost::asio::local::stream_protocol::socket answered_;
  std::shared_ptr<Job> job_;
  Done done_;
};

}  // namespace ezu::host
