// The exit path closing the files while the worker is inside a system call
// on one of them: the call is held by a stand-in in the system-call table
// until the exit path has taken its connection over, so that the two meet at
// that very place, every time.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "files/connection.h"
#include "files/file_system_posix.h"
#include "files/records.h"
#include "host/failure.h"
#include "scratch_directory.h"
#include "test_window.h"

namespace norvi::files {
namespace {

constexpr std::size_t echo_and_heading_bytes = 323;
constexpr std::size_t row_bytes = 52;
constexpr int row_count = 60;

// The call to hold: the given call on the descriptor of one connection,
// after skipping the first ones.
std::atomic<connection*> held_unit{nullptr};
std::atomic<int> calls_to_skip{0};
std::atomic<bool> holding{false};
std::atomic<bool> held_call_returned{false};
int held_call_error = 0;  // 0: the real call is made
std::atomic<bool> exit_done{false};

// Holds the worker until the exit path has taken its connection over, and
// then longer than the exit path ever waits for a file that may block. An
// exit path that does not wait for the call ends meanwhile, and then the call
// fails as it would in a process that is gone; one that waits sees it
// return. A fault shows as a failed check, never as a hang.
void hold_until_taken_over(const connection& unit) {
  holding = true;
  const auto wait_until = [](auto done, std::chrono::milliseconds longest) {
    const auto give_up = std::chrono::steady_clock::now() + longest;
    while (!done() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  wait_until([&] { return unit.taken_over.load() || exit_done.load(); }, std::chrono::milliseconds(5000));
  wait_until([] { return exit_done.load(); }, std::chrono::milliseconds(400));
  if (exit_done.load()) held_call_error = EIO;
}

bool is_the_held_call(int descriptor) {
  const connection* unit = held_unit.load();
  return unit != nullptr && descriptor == static_cast<int>(unit->handle) && calls_to_skip-- == 0;
}

ssize_t held_write(int descriptor, const void* bytes, size_t count) {
  if (!is_the_held_call(descriptor)) return ::write(descriptor, bytes, count);
  hold_until_taken_over(*held_unit.load());
  const ssize_t written = held_call_error == 0 ? ::write(descriptor, bytes, count) : -1;
  if (held_call_error != 0) errno = held_call_error;
  held_call_returned = true;
  return written;
}

int held_close(int descriptor) {
  if (!is_the_held_call(descriptor)) return ::close(descriptor);
  hold_until_taken_over(*held_unit.load());
  const int result = ::close(descriptor);
  held_call_returned = true;
  if (held_call_error == 0) return result;
  errno = held_call_error;
  return -1;
}

// Every handle looks like a FIFO: a file whose calls may never return.
int fifo_status(int descriptor, struct stat* status) {
  const int result = ::fstat(descriptor, status);
  status->st_mode = (status->st_mode & ~S_IFMT) | S_IFIFO;
  return result;
}

table_point point_of(int row) {
  return {.mach = 1.0 * row,
          .area_ratio = 2.0 * row,
          .temperature_ratio = 0.5,
          .pressure_ratio = 0.25,
          .speed_ratio = 1.5};
}

class exit_path_test : public testing::scratch_directory {
 protected:
  void SetUp() override {
    scratch_directory::SetUp();
    held_unit = nullptr;
    calls_to_skip = 0;
    holding = false;
    held_call_returned = false;
    held_call_error = 0;
    exit_done = false;
  }

  // The worker's part of a run from the table heading on, on a thread of its
  // own: every row to the listing, then to the plot data file, then the
  // plot data file disconnected. It ends where the exit path stops it.
  void start_worker(connection& listing, connection& plot_data) {
    worker_ = std::thread([&listing, &plot_data] {
      try {
        for (int row = 1; row <= row_count; ++row) {
          write_table_row(listing, point_of(row));
          write_table_row(plot_data, point_of(row));
        }
        disconnect_file(7);
      } catch (const testing::run_ended&) {
        // The worker stops where the exit path took its connection over.
      }
    });
  }

  // Waits until the worker is inside the held call, then ends the process
  // as a closing signal does, on this thread.
  void close_while_held() {
    while (!holding.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    close_all_files();
    exit_done = true;
    worker_.join();
  }

  // Both files as a complete run writes them, for comparing.
  void write_complete_run() {
    connection& listing = connect_file(6, "whole.s");
    connection& plot_data = connect_file(7, "whole.dat");
    write_input_echo(listing, 1.0, 60.0, row_count, 1.4);
    write_table_heading(listing);
    for (int row = 1; row <= row_count; ++row) {
      write_table_row(listing, point_of(row));
      write_table_row(plot_data, point_of(row));
    }
    disconnect_file(7);
    disconnect_file(6);
  }

  // Each file is a beginning of the complete run's, and the plot data holds
  // no row that the listing lacks.
  void expect_beginnings_of_one_run() {
    const std::string listing = content_of("norvi.s");
    const std::string plot_data = content_of("norvi.dat");
    EXPECT_EQ(content_of("whole.s").substr(0, listing.size()), listing);
    EXPECT_EQ(content_of("whole.dat").substr(0, plot_data.size()), plot_data);
    ASSERT_GE(listing.size(), echo_and_heading_bytes);
    EXPECT_LE(plot_data.size() / row_bytes, (listing.size() - echo_and_heading_bytes) / row_bytes)
        << "the plot data holds rows the listing lacks";
  }

  // Listing and plot data connected as a run connects them, the listing
  // given its echo and heading.
  std::pair<connection*, connection*> connect_run_files() {
    connect_file(5, "norvi.d");
    connection& listing = connect_file(6, "norvi.s");
    connection& plot_data = connect_file(7, "norvi.dat");
    write_input_echo(listing, 1.0, 60.0, row_count, 1.4);
    write_table_heading(listing);
    return {&listing, &plot_data};
  }

  std::thread worker_;
};

TEST_F(exit_path_test, a_listing_write_under_way_is_let_finish_before_the_plot_data_is_written_out) {
  write_complete_run();
  auto [listing, plot_data] = connect_run_files();
  held_unit = listing;
  calls_to_skip = 1;  // the listing's second block
  posix_calls().write = held_write;
  start_worker(*listing, *plot_data);
  close_while_held();
  EXPECT_TRUE(held_call_returned.load());
  EXPECT_TRUE(testing::shown_reports().empty());
  expect_beginnings_of_one_run();
  // Nothing the worker gave the listing before the exit path came is lost.
  EXPECT_GE(content_of("norvi.s").size(), 2048u);
}

TEST_F(exit_path_test, a_file_that_may_block_is_left_and_nothing_of_the_later_files_is_written_out) {
  write_complete_run();
  posix_calls().fstat = fifo_status;
  auto [listing, plot_data] = connect_run_files();
  ASSERT_FALSE(listing->regular);
  held_unit = listing;
  calls_to_skip = 1;
  posix_calls().write = held_write;
  start_worker(*listing, *plot_data);
  close_while_held();
  // The listing's second block never reached the file: the plot data keeps
  // only what was on the disk already, its buffer's rows are not added.
  EXPECT_EQ(content_of("norvi.s").size(), 1024u);
  EXPECT_EQ(content_of("norvi.dat").size(), 1024u);
}

TEST_F(exit_path_test, a_disconnect_under_way_ends_without_a_crash_and_keeps_both_files) {
  write_complete_run();
  auto [listing, plot_data] = connect_run_files();
  held_unit = plot_data;
  posix_calls().close = held_close;
  start_worker(*listing, *plot_data);
  close_while_held();
  EXPECT_TRUE(held_call_returned.load());
  EXPECT_TRUE(testing::shown_reports().empty());
  EXPECT_EQ(content_of("norvi.dat"), content_of("whole.dat"));
  EXPECT_EQ(content_of("norvi.s"), content_of("whole.s"));
}

TEST_F(exit_path_test, a_failure_the_worker_meets_while_the_exit_path_waits_is_reported_by_the_exit_path) {
  const struct {
    ssize_t (*write)(int, const void*, size_t);
    int (*close)(int);
    int error;
    std::string report;
  } cases[] = {
      {held_write, ::close, ENOSPC, "F6422: WRITE(norvi.s) - disk full"},
      {::write, held_close, EIO, "F6421: CLOSE(norvi.dat) - write refused: access denied"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.report);
    if (&entry != cases) {
      TearDown();
      SetUp();
    }
    auto [listing, plot_data] = connect_run_files();
    held_unit = entry.write == held_write ? listing : plot_data;
    calls_to_skip = entry.write == held_write ? 1 : 0;
    held_call_error = entry.error;
    posix_calls().write = entry.write;
    posix_calls().close = entry.close;
    start_worker(*listing, *plot_data);
    close_while_held();
    ASSERT_EQ(testing::shown_reports().size(), 1u);
    EXPECT_EQ(testing::shown_reports()[0], entry.report);
    if (entry.write == held_write) {
      EXPECT_EQ(content_of("norvi.dat").size(), 1024u) << "the plot data got ahead of the listing";
    }
  }
}

}  // namespace
}  // namespace norvi::files
