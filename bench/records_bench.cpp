// Table rows through the records, the buffers and the system calls: each
// row goes to the listing and then to the plot data file, as in a run.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "files/connection.h"
#include "files/records.h"

namespace {

// A run has two threads, and the C library takes cheaper paths for its locks
// while a process has only one: a second thread waits here for the whole
// benchmark, as the window host's thread waits through a run.
class second_thread {
 public:
  second_thread()
      : waiting_([this] {
          std::unique_lock guard(lock_);
          done_.wait(guard, [this] { return finished_; });
        }) {}
  ~second_thread() {
    {
      std::lock_guard guard(lock_);
      finished_ = true;
    }
    done_.notify_all();
    waiting_.join();
  }

 private:
  std::mutex lock_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread waiting_;
};

void table_rows(benchmark::State& state) {
  const second_thread host;
  char pattern[] = "/tmp/norvi-bench-XXXXXX";
  if (!mkdtemp(pattern)) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::filesystem::path directory = pattern;
  const std::string listing_name = (directory / "norvi.s").string();
  const std::string plot_name = (directory / "norvi.dat").string();
  const int rows = static_cast<int>(state.range(0));
  for (auto _ : state) {
    norvi::files::connection& listing = norvi::files::connect_file(6, listing_name);
    norvi::files::connection& plot = norvi::files::connect_file(7, plot_name);
    for (int row = 0; row < rows; ++row) {
      const double mach = 0.5 + row * 1e-6;
      const norvi::files::table_point point{.mach = mach,
                                            .area_ratio = 1.34,
                                            .temperature_ratio = 1.14,
                                            .pressure_ratio = 1.59,
                                            .speed_ratio = mach * 1.07};
      norvi::files::write_table_row(listing, point);
      norvi::files::write_table_row(plot, point);
    }
    norvi::files::disconnect_file(7);
    norvi::files::disconnect_file(6);
  }
  state.SetItemsProcessed(state.iterations() * rows);
  std::filesystem::remove_all(directory);
}
BENCHMARK(table_rows)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
