// The soak: many timed runs of the program in one process, unattended, against the demo
// marketplace started in-process on 127.0.0.1 with faults in its answers and new products
// turning up in the catalogue between runs. Shared by the soak benchmark and its test.
//
// The program runs as main() runs it (run_program with the journal's handlers), on the in-memory
// window: its virtual clock makes 时钟1's period and every pause of the commands cost no real
// time, so the ticks follow each other as fast as the exchanges allow, through the same
// timed_run and the same libcurl exchanges as the real program. The record and the log go to
// real files in a scratch folder, so the descriptors they hold count too. The announcement
// thread is left out: it runs once at start-up, not in the timed runs, and its kept-alive
// connection to the announcement host would come and go (the host's keep-alive time) between
// the figures.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "demo_market/demo_market.h"

namespace quillax::testing {

// What the process holds at one moment, from /proc/self.
struct ProcessFigures {
  long long resident_bytes = 0;  // VmRSS
  // The bytes the allocator has handed out and not yet got back (all arenas): unlike the
  // resident memory, free pages the allocator keeps do not blur it.
  long long heap_bytes = 0;
  int descriptors = 0;  // entries of /proc/self/fd
  // Of them, the two ends of the connections between the program and the marketplace host: a
  // fault ends the connection and the next exchange opens another, so there are 0 or 2 after a
  // run depending on how its last exchange went.
  int market_sockets = 0;
  int threads = 0;  // Threads in /proc/self/status

  int descriptors_besides_market() const { return descriptors - market_sockets; }
};

// The figures of this process now. `market_port` tells the marketplace's connections apart.
ProcessFigures process_figures(int market_port);

struct SoakOptions {
  int runs = 1000;
  // Faults from the first timed run on (the login and 按钮4 go without them).
  demo::FaultOptions faults;
  // After which runs (1-based) to take the process figures.
  std::vector<int> checkpoints;
  // Products added to the supplier's catalogue before each run; as many of the oldest ones
  // already in the shop are taken off it, so the catalogue keeps its size and releases keep
  // happening in every run.
  int new_products_per_run = 1;
};

struct SoakResult {
  std::string error;  // why the soak could not start or went wrong; empty when it ran
  // Timed runs that ran (ticks of 时钟1), the one without faults at the end included.
  int runs = 0;
  std::map<int, ProcessFigures> figures;  // by checkpoint
  std::vector<double> run_ms;             // wall time of each run with faults

  // The walks' own counts, summed over every run.
  long long loaded = 0;
  long long released = 0;  // attempts that got a new id back
  long long failed = 0;    // attempts that did not
  // The record lines the journal wrote (one per release attempt).
  long long record_lines = 0;

  // As the marketplace saw them.
  long long release_requests = 0;                // arrived, faults included
  std::map<long long, int> releases_by_product;  // accepted, by order-page id
  int most_requests_for_one_product = 0;
  demo::FaultCounts faults;
  // The products that needed a release: those of the catalogue not in the shop at the start and
  // every product added since.
  std::vector<long long> to_release;
  // After the run without faults at the end: the catalogue's products still not in the shop.
  std::vector<long long> left_unreleased;

  // Products the marketplace accepted more than one release of.
  int released_twice() const;
};

// Logs the demo shop in through 按钮1 (which selects the first supplier, 47 products), arms
// 时钟1 through 按钮4 (one minute) and lets it tick `options.runs` times, then once more without
// faults. Sets the program's three host settings (QUILLAX_MARKET_HOST and the others) to the
// soak's marketplace and leaves them so.
SoakResult run_soak(const SoakOptions& options);

}  // namespace quillax::testing
