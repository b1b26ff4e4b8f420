// ezu-load: runs many chat clients in one process against one chat service
// and checks that every message arrives once, in order, everywhere it should
// (see usage() in options.cpp).
#include "floor_run.hpp"
#include "idle_run.hpp"
#include "load_run.hpp"
#include "memory_use.hpp"
#include "options.hpp"
#include "random.hpp"
#include "report.hpp"

#include <csignal>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// A fresh channel keeps the run's messages apart from anyone else's.
std::string channel_for(const ezu::load::Options& options) {
  return options.channel.empty() ? "load-" + ezu::host::random_uuid().substr(0, 8)
                                 : options.channel;
}

ezu::load::RunSettings settings_for(const ezu::load::Options& options) {
  ezu::load::RunSettings settings;
  settings.url = options.url->text();
  settings.ca_file = options.ca_file;
  settings.clients = options.clients;
  settings.messages = options.messages;
  settings.window = options.window;
  settings.channel = channel_for(options);
  settings.queue = options.queue;
  settings.threads = options.threads;
  settings.timeout = std::chrono::seconds(options.timeout_s);
  settings.wait_ms = options.wait_ms;
  settings.service_pid = options.service_pid;
  settings.chaos = std::chrono::seconds(options.chaos_s);
  return settings;
}

// A plain run's summary line and verdict; the exit status.
int report_plain(const ezu::load::RunResult& result) {
  const auto totals = ezu::load::Totals::of(result.tallies);
  const auto problems = ezu::load::problems(totals, result.failure);
  std::cout << ezu::load::summary_line(totals, result.figures) << '\n'
            << ezu::load::verdict_line(problems) << std::endl;
  return problems.empty() ? 0 : 1;
}

// A chaos run's report, checked against the service's record; the exit status.
int report_chaos(const ezu::load::RunResult& result, const std::string& record_file) {
  std::ifstream in(record_file);
  if (!in) {
    std::cerr << "ezu-load: cannot read the service's record " << record_file << '\n';
    return 1;
  }
  const auto record = ezu::load::read_service_record(in);
  const auto account = ezu::load::account_chaos(result.tallies, result.timelines, record,
                                                result.tallies.front().messages() - 1);
  const auto problems = ezu::load::chaos_problems(account, result.failure);
  for (const auto& line : ezu::load::chaos_lines(account, record)) std::cout << line << '\n';
  std::cout << ezu::load::verdict_line(problems) << std::endl;
  return problems.empty() ? 0 : 1;
}

// The floor under a plain run that passed: its line; the exit status.
int report_floor(const ezu::load::RunResult& result, const ezu::load::Options& options) {
  auto settings = settings_for(options);
  settings.channel += "-floor";
  const auto floor = ezu::load::run_floor(settings);
  if (!floor.failure.empty()) {
    std::cerr << "ezu-load: floor run: " << floor.failure << '\n';
    return 1;
  }
  std::cout << ezu::load::floor_line(ezu::load::Totals::of(result.tallies), result.figures,
                                     floor.figures)
            << std::endl;
  return 0;
}

// An idle run's figures and verdict; the exit status.
int run_idle(const ezu::load::Options& options) {
  ezu::load::IdleSettings settings;
  settings.url = options.url->text();
  settings.ca_file = options.ca_file;
  settings.channel = channel_for(options);
  settings.sessions = options.idle;
  settings.threads = options.threads;
  settings.hold = std::chrono::seconds(options.hold_s);
  settings.timeout = std::chrono::seconds(options.timeout_s);
  const auto result = ezu::load::run_idle(settings);
  std::vector<std::string> problems;
  if (!result.failure.empty()) problems.push_back(result.failure);
  std::cout << ezu::load::idle_line(settings, result) << '\n'
            << ezu::load::verdict_line(problems) << std::endl;
  return problems.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A service that went away must not kill the driver while it reports.
  std::signal(SIGPIPE, SIG_IGN);
  const auto command_line =
      ezu::load::parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  if (command_line.help) {
    std::cout << ezu::load::usage();
    return 0;
  }
  if (!command_line.options) {
    std::cerr << "ezu-load: " << command_line.error << "\n\n" << ezu::load::usage();
    return 2;
  }
  try {
    const auto& options = *command_line.options;
    ezu::load::raise_descriptor_limit();
    if (options.idle > 0) return run_idle(options);
    const auto result = ezu::load::run_load(settings_for(options));
    if (options.chaos_s > 0) return report_chaos(result, options.record_file);
    const int status = report_plain(result);
    return status == 0 && options.floor ? report_floor(result, options) : status;
  } catch (const std::exception& e) {
    std::cerr << "ezu-load: " << e.what() << '\n';
    return 1;
  }
}
