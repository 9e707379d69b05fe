// The browser's file seam with its calls to the page's disk replaced by a
// disk in this program: the faults the page never makes (a failed read, a
// file created meanwhile), and the order in which held writes reach the disk.
// Built with the page (cmake/web.cmake) and run under node by the browser
// suite.
#include <cstring>
#include <string>
#include <vector>

#include "files/file_system.h"
#include "files/file_system_web.h"
#include "host/failure.h"
#include "small_check.h"

namespace {

using norvi::files::file_access;
using norvi::files::native_handle;
using norvi::files::web_calls;
namespace failure = norvi::failure;

// The disk: named files, and every write that reached it, in order.
struct disk_file {
  std::string name;
  std::string bytes;
};
std::vector<disk_file> disk;
std::vector<std::string> writes_reached;  // "<name>:<count>"
bool reads_fail = false;

int find(const char* name, int length) {
  for (std::size_t at = 0; at < disk.size(); ++at)
    if (disk[at].name == std::string(name, static_cast<std::size_t>(length))) return static_cast<int>(at);
  return -1;
}

int fake_exists(const char* name, int length) { return find(name, length) >= 0 ? 1 : 0; }

int fake_open(const char* name, int length, int create_new) {
  const int found = find(name, length);
  if (create_new != 0) {
    if (found >= 0) return -1;
    disk.push_back({std::string(name, static_cast<std::size_t>(length)), {}});
    return static_cast<int>(disk.size() - 1);
  }
  return found >= 0 ? found : -2;
}

double fake_size(int file) { return static_cast<double>(disk[static_cast<std::size_t>(file)].bytes.size()); }

int fake_read(int file, double offset, unsigned char* into, int max) {
  if (reads_fail) return -1;
  const std::string& bytes = disk[static_cast<std::size_t>(file)].bytes;
  const auto from = static_cast<std::size_t>(offset);
  const std::size_t count = from >= bytes.size() ? 0 : std::min<std::size_t>(bytes.size() - from, max);
  std::memcpy(into, bytes.data() + from, count);
  return static_cast<int>(count);
}

void fake_write(int file, double offset, const unsigned char* bytes, int count) {
  std::string& content = disk[static_cast<std::size_t>(file)].bytes;
  const auto at = static_cast<std::size_t>(offset);
  if (content.size() < at + static_cast<std::size_t>(count))
    content.resize(at + static_cast<std::size_t>(count));
  std::memcpy(content.data() + at, bytes, static_cast<std::size_t>(count));
  writes_reached.push_back(disk[static_cast<std::size_t>(file)].name + ":" + std::to_string(count));
}

void fake_truncate(int file, double size) {
  disk[static_cast<std::size_t>(file)].bytes.resize(static_cast<std::size_t>(size));
}

void on_a_fresh_disk() {
  disk.clear();
  writes_reached.clear();
  reads_fail = false;
  web_calls() = {fake_exists, fake_open, fake_size, fake_read, fake_write, fake_truncate};
}

void open_failures_by_what_the_disk_says() {
  on_a_fresh_disk();
  disk.push_back({"norvi.d", "0.5\r\n"});
  native_handle handle = 0;
  const struct {
    const char* name;
    bool create_new;
    int number;
  } cases[] = {
      {"norvi.d", true, failure::open_file_exists},  // created by another meanwhile
      {"missing.s", false, failure::open_path_not_found},
      {"folder/norvi.s", true, failure::open_path_not_found},
  };
  for (const auto& entry : cases)
    CHECK_EQ(norvi::files::open_file(entry.name, entry.create_new, file_access::read_write, handle),
             entry.number);
}

void a_failed_read_is_6500_and_a_read_only_file_refuses_writes() {
  on_a_fresh_disk();
  disk.push_back({"norvi.d", "0.5\r\n"});
  native_handle input = 0;
  CHECK_EQ(norvi::files::open_file("norvi.d", false, file_access::read_only, input), 0);
  unsigned char bytes[16];
  int count = 0;
  reads_fail = true;
  CHECK_EQ(norvi::files::read_file(input, bytes, sizeof bytes, count), failure::read_failure);
  reads_fail = false;
  CHECK_EQ(norvi::files::read_file(input, bytes, sizeof bytes, count), 0);
  CHECK_EQ(count, 5);
  CHECK_EQ(norvi::files::write_file(input, bytes, 1), failure::write_refused);
  CHECK_EQ(norvi::files::cut_file(input, 0), failure::write_refused);
  CHECK_EQ(norvi::files::close_file(input), 0);
}

// Held writes reach the disk together, in the order the files were opened:
// the listing's before the plot data's, whichever was written last.
void held_writes_reach_the_disk_listing_first() {
  on_a_fresh_disk();
  native_handle listing = 0;
  native_handle plot_data = 0;
  CHECK_EQ(norvi::files::open_file("norvi.s", true, file_access::read_write, listing), 0);
  CHECK_EQ(norvi::files::open_file("norvi.dat", true, file_access::read_write, plot_data), 0);
  const unsigned char row[52] = {};
  for (int rows = 0; rows < 3; ++rows) {
    CHECK_EQ(norvi::files::write_file(listing, row, sizeof row), 0);
    CHECK_EQ(norvi::files::write_file(plot_data, row, sizeof row), 0);
  }
  CHECK(writes_reached.empty());  // held, not yet on the disk
  CHECK_EQ(norvi::files::close_file(plot_data), 0);
  CHECK(writes_reached == (std::vector<std::string>{"norvi.s:156", "norvi.dat:156"}));
  CHECK_EQ(norvi::files::close_file(listing), 0);
  CHECK_EQ(disk[0].bytes.size(), 156u);
  CHECK_EQ(disk[1].bytes.size(), 156u);
}

}  // namespace

int main() {
  const int result = norvi::small_test::run_cases({
      {"open failures by what the disk says", open_failures_by_what_the_disk_says},
      {"a failed read is 6500 and a read-only file refuses writes",
       a_failed_read_is_6500_and_a_read_only_file_refuses_writes},
      {"held writes reach the disk, the listing first", held_writes_reach_the_disk_listing_first},
  });
  norvi::files::restore_web_file_calls();
  return result;
}
