// The file seam in the browser: the page keeps the files; the disk of the
// page's worker script (norvi-worker.js) reads what the page handed it at the
// start of the process and passes every write on to the page. Names are plain
// file names: the page has one folder and nothing else. The open files and
// their positions are kept here.
#include <emscripten.h>

#include <cstdint>
#include <string>
#include <vector>

#include "files/file_system.h"
#include "files/file_system_web.h"
#include "host/failure.h"

namespace norvi::files {
namespace {

// A file is named once, when it is opened: the disk gives it a number, by
// which every later call reaches it (the name is not decoded per write).
// clang-format off
EM_JS(int, disk_exists, (const char* name, int length), {
  return norviDisk.exists(norviText(HEAPU8.subarray(name, name + length))) ? 1 : 0;
});
// The file's number, or -1 when create_new is set and the file exists, or -2
// when it is not set and the file does not.
EM_JS(int, disk_open, (const char* name, int length, int create_new), {
  return norviDisk.open(norviText(HEAPU8.subarray(name, name + length)), create_new !== 0);
});
EM_JS(double, disk_size, (int file), {
  return norviDisk.size(file);
});
// The count of bytes read, or -1 when the disk cannot give them.
EM_JS(int, disk_read, (int file, double offset, unsigned char* into, int max), {
  return norviDisk.read(file, offset, HEAPU8.subarray(into, into + max));
});
EM_JS(void, disk_write, (int file, double offset, const unsigned char* bytes, int count), {
  norviDisk.write(file, offset, HEAPU8.subarray(bytes, bytes + count));
});
EM_JS(void, disk_truncate, (int file, double size), {
  norviDisk.truncate(file, size);
});
// clang-format on

constexpr web_file_calls page_calls = {disk_exists, disk_open,  disk_size,
                                       disk_read,   disk_write, disk_truncate};
web_file_calls calls_in_use = page_calls;

// The writes of an open file wait here until this much is held, and then
// the held writes of every open file reach the page's disk, in the order the
// files were opened: a call into the page per block would cost more than
// the run's own work. The page's disk passes on only whole records, and of
// the plot data only rows that the listing already has; that holds with the
// files passed on together, the listing (opened before the plot data) first,
// since a run writes a row to the listing before the plot data and the held
// writes are many times the size of a connection's buffer.
constexpr std::size_t held_write_limit = 256 * 1024;

struct open_entry {
  bool in_use = false;
  int disk_file = -1;
  std::int64_t position = 0;
  file_access access = file_access::read_write;
  std::vector<unsigned char> held;  // written at held_at and after, not yet on the disk
  std::int64_t held_at = 0;
};

// As many as a process may have open; the program needs three.
constexpr std::size_t open_file_limit = 64;
std::vector<open_entry> open_files;

void pass_on_held_writes() {
  for (open_entry& file : open_files) {
    if (!file.in_use || file.held.empty()) continue;
    calls_in_use.write(file.disk_file, static_cast<double>(file.held_at), file.held.data(),
                       static_cast<int>(file.held.size()));
    file.held.clear();
  }
}

int length_of(const std::string& name) { return static_cast<int>(name.size()); }

// A name that the page's one folder can hold: not empty, no folder part.
bool is_plain_name(const std::string& name) {
  return !name.empty() && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

open_entry* file_of(native_handle handle) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= open_files.size()) return nullptr;
  open_entry& file = open_files[static_cast<std::size_t>(handle)];
  return file.in_use ? &file : nullptr;
}

}  // namespace

web_file_calls& web_calls() { return calls_in_use; }
void restore_web_file_calls() { calls_in_use = page_calls; }

bool file_exists(const std::string& name) {
  return is_plain_name(name) && calls_in_use.exists(name.data(), length_of(name)) != 0;
}

int open_file(const std::string& name, bool create_new, file_access access, native_handle& handle) {
  if (name.find('\0') != std::string::npos) return failure::open_rejected;
  if (!is_plain_name(name)) return failure::open_path_not_found;
  std::size_t slot = 0;
  while (slot < open_files.size() && open_files[slot].in_use) ++slot;
  if (slot == open_file_limit) return failure::open_too_many_files;
  const int disk_file = calls_in_use.open(name.data(), length_of(name), create_new ? 1 : 0);
  if (disk_file == -1) return failure::open_file_exists;
  if (disk_file < 0) return failure::open_path_not_found;
  if (slot == open_files.size()) open_files.emplace_back();
  open_files[slot] = {true, disk_file, 0, access, {}, 0};
  open_files[slot].held.reserve(held_write_limit);
  handle = static_cast<native_handle>(slot);
  return 0;
}

int read_file(native_handle handle, unsigned char* into, int max, int& count) {
  open_entry* file = file_of(handle);
  if (file == nullptr || file->access == file_access::write_only) return failure::read_failure;
  if (!file->held.empty()) pass_on_held_writes();
  const int read = calls_in_use.read(file->disk_file, static_cast<double>(file->position), into, max);
  if (read < 0) return failure::read_failure;
  count = read;
  file->position += count;
  return 0;
}

int write_file(native_handle handle, const unsigned char* bytes, int count) {
  open_entry* file = file_of(handle);
  if (file == nullptr || file->access == file_access::read_only) return failure::write_refused;
  if (!file->held.empty() && file->held_at + static_cast<std::int64_t>(file->held.size()) != file->position)
    pass_on_held_writes();
  if (file->held.empty()) file->held_at = file->position;
  file->held.insert(file->held.end(), bytes, bytes + count);
  file->position += count;
  if (file->held.size() >= held_write_limit) pass_on_held_writes();
  return 0;
}

int cut_file(native_handle handle, std::int64_t length) {
  open_entry* file = file_of(handle);
  if (file == nullptr) return failure::write_refused;
  pass_on_held_writes();
  if (calls_in_use.size(file->disk_file) <= static_cast<double>(length)) return 0;
  if (file->access == file_access::read_only) return failure::write_refused;
  calls_in_use.truncate(file->disk_file, static_cast<double>(length));
  return 0;
}

// The page's files are in memory: nothing blocks, nothing fails to close.
bool is_pipe(const std::string&) { return false; }
bool is_regular_file(native_handle) { return true; }

int close_file(native_handle handle) {
  pass_on_held_writes();
  if (open_entry* file = file_of(handle)) *file = open_entry{};
  return 0;
}

}  // namespace norvi::files
