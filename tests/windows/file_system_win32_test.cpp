// The Win32 file seam against the real system (run under Windows or Wine):
// sharing with another holder, the read-only attribute, the open failure
// numbers, cutting and the kept file pointer.
#include <windows.h>

#include <cstdio>
#include <string>

#include "check.h"
#include "files/file_system.h"

namespace {

using norvi::files::file_access;
using norvi::files::native_handle;

constexpr file_access every_access[] = {file_access::read_write, file_access::read_only,
                                        file_access::write_only};

void write_whole_file(const std::string& name, const std::string& content) {
  const HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(file);
}

std::int64_t size_of(const std::string& name) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Another program's handle on the file, closed at the end of the case.
struct held_file {
  HANDLE handle;
  held_file(const std::string& name, DWORD access, DWORD share)
      : handle(CreateFileA(name.c_str(), access, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~held_file() { CloseHandle(handle); }
};

int open_result(const std::string& name, bool create_new, file_access access) {
  native_handle handle = 0;
  const int result = norvi::files::open_file(name, create_new, access, handle);
  if (result == 0) norvi::files::close_file(handle);
  return result;
}

void refused_when_the_holder_shares_nothing() {
  write_whole_file("shares-nothing.s", "old listing\r\n");
  const held_file holder("shares-nothing.s", GENERIC_READ | GENERIC_WRITE, 0);
  CHECK(holder.handle != INVALID_HANDLE_VALUE);
  for (const file_access access : every_access)
    CHECK_EQ(open_result("shares-nothing.s", false, access), 6414);
}

// The attempts the connection makes in turn: read-write and write-only are
// refused, read-only is granted, and the first cut or write is refused.
void only_reading_granted_then_writing_refused(const std::string& name) {
  CHECK_EQ(open_result(name, false, file_access::read_write), 6414);
  CHECK_EQ(open_result(name, false, file_access::write_only), 6414);
  native_handle handle = 0;
  CHECK_EQ(norvi::files::open_file(name, false, file_access::read_only, handle), 0);
  CHECK_EQ(norvi::files::cut_file(handle, 0), 6421);
  const unsigned char row[] = "row\r\n";
  CHECK_EQ(norvi::files::write_file(handle, row, 5), 6421);
  norvi::files::close_file(handle);
  CHECK_EQ(size_of(name), 13);
}

void holder_sharing_reading_only_leaves_reading() {
  write_whole_file("shares-reading.s", "old listing\r\n");
  const held_file holder("shares-reading.s", GENERIC_READ, FILE_SHARE_READ);
  CHECK(holder.handle != INVALID_HANDLE_VALUE);
  only_reading_granted_then_writing_refused("shares-reading.s");
}

// Wine run by root opens a read-only file for writing all the same; the case
// says so and checks nothing there.
void read_only_attribute_leaves_reading() {
  write_whole_file("read-only.s", "old listing\r\n");
  CHECK(SetFileAttributesA("read-only.s", FILE_ATTRIBUTE_READONLY));
  const HANDLE probe = CreateFileA("read-only.s", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    std::printf("  skipped: this system lets the read-only attribute be written over\n");
  } else {
    only_reading_granted_then_writing_refused("read-only.s");
  }
  SetFileAttributesA("read-only.s", FILE_ATTRIBUTE_NORMAL);
}

void open_failure_numbers() {
  write_whole_file("exists.dat", "");
  CHECK_EQ(open_result("no-such-folder\\norvi.s", true, file_access::read_write), 6416);
  CHECK_EQ(open_result("no-such-folder\\norvi.s", false, file_access::read_only), 6416);
  CHECK_EQ(open_result("missing.d", false, file_access::read_write), 6416);
  CHECK_EQ(open_result("exists.dat", true, file_access::read_write), 6415);
  CreateDirectoryA("a-folder", nullptr);
  CHECK_EQ(open_result("a-folder", false, file_access::read_write), 6414);
  CHECK_EQ(open_result("bad\"name", true, file_access::read_write), 6412);
}

void existence_and_inheritable_handle() {
  write_whole_file("exists.d", "1.0\r\n");
  CHECK(norvi::files::file_exists("exists.d"));
  CHECK(!norvi::files::file_exists("absent.d"));
  native_handle handle = 0;
  CHECK_EQ(norvi::files::open_file("created.dat", true, file_access::read_write, handle), 0);
  DWORD flags = 0;
  CHECK(GetHandleInformation(reinterpret_cast<HANDLE>(handle), &flags));
  CHECK((flags & HANDLE_FLAG_INHERIT) != 0);
  norvi::files::close_file(handle);
  CHECK(norvi::files::file_exists("created.dat"));
  CHECK_EQ(size_of("created.dat"), 0);
}

// An existing file is opened without shortening; the cut removes only what
// lies beyond the length and leaves the pointer where it was.
void cut_keeps_the_pointer_and_only_shortens() {
  write_whole_file("cut.s", "0123456789abcdef");
  native_handle handle = 0;
  CHECK_EQ(norvi::files::open_file("cut.s", false, file_access::read_write, handle), 0);
  CHECK_EQ(size_of("cut.s"), 16);
  unsigned char bytes[32] = {};
  int count = 0;
  CHECK_EQ(norvi::files::read_file(handle, bytes, 4, count), 0);
  CHECK_EQ(count, 4);
  CHECK_EQ(norvi::files::cut_file(handle, 10), 0);
  CHECK_EQ(size_of("cut.s"), 10);
  CHECK_EQ(norvi::files::cut_file(handle, 12), 0);
  CHECK_EQ(size_of("cut.s"), 10);
  CHECK_EQ(norvi::files::read_file(handle, bytes, 32, count), 0);
  CHECK_EQ(std::string(reinterpret_cast<char*>(bytes), count), std::string("456789"));
  CHECK_EQ(norvi::files::read_file(handle, bytes, 32, count), 0);
  CHECK_EQ(count, 0);
  const unsigned char tail[] = "XY";
  CHECK_EQ(norvi::files::write_file(handle, tail, 2), 0);
  norvi::files::close_file(handle);
  CHECK_EQ(size_of("cut.s"), 12);
}

// Every case works in a fresh folder of its own under the current one.
void enter_fresh_folder() {
  const std::string folder = "file-seam-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64());
  CreateDirectoryA(folder.c_str(), nullptr);
  SetCurrentDirectoryA(folder.c_str());
}

}  // namespace

int main() {
  enter_fresh_folder();
  return norvi::windows_test::run_cases({
      {"refused when the holder shares nothing", refused_when_the_holder_shares_nothing},
      {"holder sharing reading only leaves reading", holder_sharing_reading_only_leaves_reading},
      {"read-only attribute leaves reading", read_only_attribute_leaves_reading},
      {"open failure numbers", open_failure_numbers},
      {"existence and inheritable handle", existence_and_inheritable_handle},
      {"cut keeps the pointer and only shortens", cut_keeps_the_pointer_and_only_shortens},
  });
}
