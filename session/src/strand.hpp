#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

namespace ezu::host {

// Where a session's handlers run, one after another: every library call of a
// client happens on its strand.
using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;

}  // namespace ezu::host
