/*
 * Resolves a host name on a detached thread and brings the answer back to the connection's strand.
 * PendingLookup::start posts a numeric address straight back; for a name it makes a socket pair
 * and a Job, queues the job on LookupThreads and waits for its own end to become readable. The
 * thread stores the result in the job and then closes the other end, which ends the wait. Both
 * sides share ownership of the job, so either may let go of it first.
 */
#include "pending_lookup.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ezu::host {

namespace net = boost::asio;
using error_code = boost::system::error_code;

// The strand fills in lookup, host, port and answer_end before the job is queued and leaves them
// alone afterwards. From then on the mutex guards endpoints and error, and cancelled is atomic
// because it is read without the lock.
struct PendingLookup::Job {
  NameLookup lookup;
  std::string host;
  std::string port;
  int answer_end = -1;  // closed by the thread once the answer is stored
  std::atomic<bool> cancelled{false};
  std::mutex mutex;
  Endpoints endpoints;
  std::string error;

  void perform() {
    Endpoints found;
    std::string failure;
    // Looked at once, before the lookup: one already under way runs to its end. A cancelled job
    // still goes through answer(), which closes the thread's descriptor.
    if (!cancelled) {
      // An exception that left a detached thread would end the process, so it becomes the failure
      // text.
      try {
        found = lookup(host, port, failure);
      } catch (const std::exception& e) {
        failure = e.what();
      }
      if (found.empty() && failure.empty()) failure = "no address";
    }
    answer(std::move(found), std::move(failure));
  }

  void answer(Endpoints found, std::string failure) {
    {
      // The answer is stored before the descriptor is closed, since the close is what wakes the
      // strand to read it.
      const std::lock_guard<std::mutex> lock(mutex);
      endpoints = std::move(found);
      error = std::move(failure);
    }
    ::close(answer_end);
  }
};

namespace {

// The threads that run lookups, shared by the whole process and never
// destroyed: one may still be inside getaddrinfo when the process exits.
class LookupThreads {
 public:
  static LookupThreads& instance() {
    static auto* const threads = new LookupThreads;
    return *threads;
  }

  void submit(std::shared_ptr<PendingLookup::Job> job) {
    std::unique_lock<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
    // A thread is added only when queued jobs outnumber idle threads. With one idle thread the
    // first job gives 1 <= 1 and wakes it; a second job queued before it has woken gives 2 > 1 and
    // starts another. At the maximum the job stays queued until a busy thread comes back for it.
    if (jobs_.size() <= idle_ || count_ == most_threads) return wake_.notify_one();
    try {
      std::thread([this] { serve(); }).detach();
      ++count_;
    } catch (const std::system_error&) {
      // Without a thread of its own the lookup waits for a busy one; with
      // none at all it fails at once.
      if (count_ > 0) return;
      // The lock has been held since the push, so the last job is still the one just added.
      auto orphan = std::move(jobs_.back());
      jobs_.pop_back();
      lock.unlock();
      orphan->answer({}, "cannot start a thread for the lookup");
    }
  }

 private:
  // Lookups that hang occupy a thread each; beyond this many, further ones
  // queue, and the connections waiting for them give up at their deadline.
  static constexpr std::size_t most_threads = 16;

  [[noreturn]] void serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ++idle_;
      // Returns at once when jobs are already queued, so a wake-up sent while every thread was
      // busy is not missed.
      wake_.wait(lock, [this] { return !jobs_.empty(); });
      --idle_;
      const auto job = std::move(jobs_.front());
      jobs_.pop_front();
      // The lookup may block for long, so it runs without the lock and other threads can go on
      // taking jobs.
      lock.unlock();
      job->perform();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<PendingLookup::Job>> jobs_;
  std::size_t idle_ = 0;
  std::size_t count_ = 0;
};

std::optional<net::ip::tcp::endpoint> as_endpoint(const std::string& host, const std::string& port) {
  error_code not_an_address;
  const auto address = net::ip::make_address(host, not_an_address);
  unsigned short number = 0;
  const auto* end = port.data() + port.size();
  const auto [stop, status] = std::from_chars(port.data(), end, number);
  // The port must be digits throughout and fit in 16 bits: "443" passes, while "https", "80x" and
  // "70000" give nothing and leave the case to an ordinary lookup.
  if (not_an_address || status != std::errc() || stop != end) return std::nullopt;
  return net::ip::tcp::endpoint(address, number);
}

}  // namespace

Endpoints system_lookup(const std::string& host, const std::string& port, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type each address would be listed once for every type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  const int status = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (status != 0) {
    // errno holds the reason only for EAI_SYSTEM; the other codes have texts of their own.
    error = status == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(status);
    return {};
  }
  Endpoints endpoints;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
    net::ip::tcp::endpoint endpoint;
    // The socket address already includes the port, so one copy brings over both, for IPv4 and
    // IPv6 alike.
    std::memcpy(endpoint.data(), entry->ai_addr, entry->ai_addrlen);
    endpoint.resize(entry->ai_addrlen);
    endpoints.push_back(endpoint);
  }
  ::freeaddrinfo(found);
  return endpoints;
}

PendingLookup::PendingLookup(const Strand& strand, Done done)
    : answered_(strand), done_(std::move(done)) {}

PendingLookup::~PendingLookup() {
  if (job_) job_->cancelled = true;
}

std::shared_ptr<PendingLookup> PendingLookup::start(const Strand& strand, const NameLookup& lookup,
                                                    const std::string& host,
                                                    const std::string& port, Done done) {
  auto pending = std::make_shared<PendingLookup>(strand, std::move(done));
  if (const auto endpoint = as_endpoint(host, port)) {
    // Posted rather than called, so that done never runs inside start() and the caller can still
    // cancel.
    net::post(strand, [pending, endpoint = *endpoint] { pending->finish({endpoint}, {}); });
    return pending;
  }
  int ends[2] = {-1, -1};
  // Close-on-exec matters for the signal too: a child process that inherited the thread's end
  // would keep it open, and the close would go unnoticed.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    const std::string why = std::string("cannot wait for a lookup: ") + std::strerror(errno);
    net::post(strand, [pending, why] { pending->finish({}, why); });
    return pending;
  }
  pending->answered_.assign(net::local::stream_protocol(), ends[0]);
  pending->job_ = std::make_shared<Job>();
  auto& job = *pending->job_;
  job.lookup = lookup ? lookup : NameLookup(system_lookup);
  job.host = host;
  job.port = port;
  job.answer_end = ends[1];
  // The job must be complete by now, as a thread may take it at once. An answer that comes before
  // wait() is not lost, because a closed peer stays readable.
  LookupThreads::instance().submit(pending->job_);
  pending->wait();
  return pending;
}

void PendingLookup::wait() {
  answered_.async_wait(net::socket_base::wait_read, [self = shared_from_this()](error_code error) {
    // The wait may already have succeeded when cancel() runs, so an empty done_ is checked as well
    // as the error.
    if (error || !self->done_) return;  // cancelled
    Endpoints endpoints;
    std::string failure;
    {
      const std::lock_guard<std::mutex> lock(self->job_->mutex);
      endpoints = std::move(self->job_->endpoints);
      failure = std::move(self->job_->error);
    }
    error_code ignored;
    self->answered_.close(ignored);
    self->finish(endpoints, failure);
  });
}

void PendingLookup::cancel() {
  // Also silences a finish() that start() has posted but that has not run yet.
  done_ = nullptr;
  if (job_) job_->cancelled = true;
  error_code ignored;
  answered_.close(ignored);
}

void PendingLookup::finish(const Endpoints& endpoints, const std::string& error) {
  // Emptied before the call, so done runs at most once even if it calls cancel() itself.
  if (done_) std::exchange(done_, nullptr)(endpoints, error);
}

}  // namespace ezu::host
