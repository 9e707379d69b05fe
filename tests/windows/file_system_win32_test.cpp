// The Win32 file seam against the real system (run under Windows or Wine):
// sharing with another holder, the read-only attribute, the open failure
// numbers, cutting and the kept file pointer.
#include "files/file_system_win32.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "small_check.h"
#include "scratch_files.h"
#include "files/file_system.h"

namespace {

using norvi::windows_test::enter_fresh_folder;
using norvi::windows_test::write_whole_file;

using norvi::files::file_access;
using norvi::files::native_handle;

constexpr file_access every_access[] = {file_access::read_write, file_access::read_only,
                                        file_access::write_only};

std::int64_t size_of(const std::string& name) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Another program's handle on the file, closed at the end of the case.
struct held_file {
  HANDLE handle;
  held_file(const std::string& name, DWORD access, DWORD share)
      : handle(CreateFileA(name.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr)) {}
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
  const HANDLE probe = CreateFileA("read-only.s", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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

// ---------------------------------------------------------------- made faults

// The error and the bytes stored per call of the stand-in write call.
DWORD made_write_error = NO_ERROR;
DWORD bytes_stored_per_call = 0;
int write_calls = 0;

BOOL WINAPI write_with_fault(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written,
                             LPOVERLAPPED overlapped) {
  ++write_calls;
  if (made_write_error != NO_ERROR) {
    *written = 0;
    SetLastError(made_write_error);
    return FALSE;
  }
  return WriteFile(file, bytes, count < bytes_stored_per_call ? count : bytes_stored_per_call, written,
                   overlapped);
}

int write_under_fault(DWORD error, DWORD stored_per_call) {
  made_write_error = error;
  bytes_stored_per_call = stored_per_call;
  write_calls = 0;
  norvi::files::win32_calls().write_file = write_with_fault;
  native_handle handle = 0;
  DeleteFileA("faulty.dat");
  norvi::files::open_file("faulty.dat", true, file_access::read_write, handle);
  const unsigned char row[] = " 5.000E-01 1.340E+00\r\n";
  const int result = norvi::files::write_file(handle, row, 22);
  norvi::files::close_file(handle);
  norvi::files::restore_win32_file_calls();
  return result;
}

void write_failures_by_error() {
  struct case_entry {
    DWORD error;
    int number;
  };
  constexpr case_entry cases[] = {
      {ERROR_DISK_FULL, 6422},      {ERROR_HANDLE_DISK_FULL, 6422}, {ERROR_ACCESS_DENIED, 6421},
      {ERROR_LOCK_VIOLATION, 6421}, {ERROR_INVALID_HANDLE, 6421},
  };
  for (const auto& each : cases) CHECK_EQ(write_under_fault(each.error, 0), each.number);
}

void write_storing_nothing_is_a_full_disk() {
  CHECK_EQ(write_under_fault(NO_ERROR, 0), 6422);
  CHECK_EQ(write_calls, 1);
}

void partial_writes_go_on_with_the_rest() {
  CHECK_EQ(write_under_fault(NO_ERROR, 5), 0);
  CHECK_EQ(write_calls, 5);
  CHECK_EQ(size_of("faulty.dat"), 22);
}

// The stand-in create call fails with the error under test.
DWORD made_open_error = NO_ERROR;

HANDLE WINAPI create_with_fault(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
  SetLastError(made_open_error);
  return INVALID_HANDLE_VALUE;
}

// The edges of every range of codes, and codes named nowhere.
void open_failures_by_error_code() {
  struct case_entry {
    DWORD error;
    int number;
  };
  constexpr case_entry cases[] = {
      {1, 6412},    {2, 6416},    {3, 6416},    {4, 6417},   {5, 6414},   {6, 6419},   {11, 6419},
      {12, 6412},   {13, 6412},   {14, 6412},   {15, 6416},  {16, 6414},  {17, 6419},  {18, 6416},
      {19, 6414},   {32, 6414},   {33, 6414},   {36, 6414},  {37, 6412},  {53, 6416},  {65, 6414},
      {67, 6416},   {80, 6415},   {82, 6414},   {83, 6414},  {84, 6412},  {87, 6412},  {89, 6419},
      {108, 6414},  {109, 6419},  {112, 6419},  {114, 6419}, {127, 6412}, {128, 6419}, {130, 6419},
      {131, 6412},  {132, 6414},  {145, 6419},  {158, 6414}, {161, 6416}, {164, 6419}, {167, 6414},
      {183, 6415},  {187, 6412},  {188, 6419},  {202, 6419}, {203, 6412}, {206, 6416}, {215, 6419},
      {1816, 6419}, {1815, 6412}, {9999, 6412},
  };
  norvi::files::win32_calls().create_file = create_with_fault;
  for (const auto& each : cases) {
    made_open_error = each.error;
    native_handle handle = 0;
    const int number = norvi::files::open_file("any.dat", true, file_access::read_write, handle);
    if (number != each.number) std::printf("    for error code %lu\n", each.error);
    CHECK_EQ(number, each.number);
  }
  norvi::files::restore_win32_file_calls();
}

// A handle whose kind the system cannot tell is closed, and the open fails.
int closed_handles = 0;

DWORD WINAPI unknown_kind(HANDLE) {
  SetLastError(ERROR_INVALID_HANDLE);
  return FILE_TYPE_UNKNOWN;
}

BOOL WINAPI counting_close(HANDLE object) {
  ++closed_handles;
  return CloseHandle(object);
}

void handle_of_unknown_kind_is_closed() {
  norvi::files::win32_calls().get_file_type = unknown_kind;
  norvi::files::win32_calls().close_handle = counting_close;
  native_handle handle = 0;
  CHECK_EQ(norvi::files::open_file("unknown-kind.dat", true, file_access::read_write, handle), 6419);
  CHECK_EQ(closed_handles, 1);
  norvi::files::restore_win32_file_calls();
}

BOOL WINAPI read_with_fault(HANDLE, LPVOID, DWORD, LPDWORD got, LPOVERLAPPED) {
  *got = 0;
  SetLastError(ERROR_IO_DEVICE);
  return FALSE;
}

void failed_read_is_6500() {
  write_whole_file("read.d", "1.0\r\n");
  native_handle handle = 0;
  norvi::files::open_file("read.d", false, file_access::read_only, handle);
  norvi::files::win32_calls().read_file = read_with_fault;
  unsigned char bytes[16];
  int count = 0;
  CHECK_EQ(norvi::files::read_file(handle, bytes, 16, count), 6500);
  norvi::files::restore_win32_file_calls();
  norvi::files::close_file(handle);
}

DWORD made_close_error = NO_ERROR;
BOOL WINAPI close_with_fault(HANDLE object) {
  CloseHandle(object);
  SetLastError(made_close_error);
  return FALSE;
}

// A close that fails (a network share that could not write back) is
// reported like a failed write; a file on the disk is regular, a pipe not.
void close_failures_by_error_and_the_kind_of_handle() {
  struct case_entry {
    DWORD error;
    int number;
  };
  constexpr case_entry cases[] = {{ERROR_DISK_FULL, 6422},
                                  {ERROR_HANDLE_DISK_FULL, 6422},
                                  {ERROR_ACCESS_DENIED, 6421},
                                  {ERROR_UNEXP_NET_ERR, 6421}};
  for (const auto& each : cases) {
    native_handle handle = 0;
    DeleteFileA("closed.dat");
    CHECK_EQ(norvi::files::open_file("closed.dat", true, file_access::read_write, handle), 0);
    CHECK(norvi::files::is_regular_file(handle));
    made_close_error = each.error;
    norvi::files::win32_calls().close_handle = close_with_fault;
    CHECK_EQ(norvi::files::close_file(handle), each.number);
    norvi::files::restore_win32_file_calls();
  }
  HANDLE reading = nullptr;
  HANDLE writing = nullptr;
  CHECK(CreatePipe(&reading, &writing, nullptr, 0));
  CHECK(!norvi::files::is_regular_file(reinterpret_cast<native_handle>(reading)));
  CHECK_EQ(norvi::files::close_file(reinterpret_cast<native_handle>(reading)), 0);
  CloseHandle(writing);
}

// Every case works in a fresh folder of its own under the current one.
}  // namespace

int main() {
  enter_fresh_folder("file-seam");
  return norvi::small_test::run_cases({
      {"refused when the holder shares nothing", refused_when_the_holder_shares_nothing},
      {"holder sharing reading only leaves reading", holder_sharing_reading_only_leaves_reading},
      {"read-only attribute leaves reading", read_only_attribute_leaves_reading},
      {"open failure numbers", open_failure_numbers},
      {"existence and inheritable handle", existence_and_inheritable_handle},
      {"cut keeps the pointer and only shortens", cut_keeps_the_pointer_and_only_shortens},
      {"write failures by error", write_failures_by_error},
      {"write storing nothing is a full disk", write_storing_nothing_is_a_full_disk},
      {"partial writes go on with the rest", partial_writes_go_on_with_the_rest},
      {"open failures by error code", open_failures_by_error_code},
      {"handle of unknown kind is closed", handle_of_unknown_kind_is_closed},
      {"failed read is 6500", failed_read_is_6500},
      {"close failures by error and the kind of handle", close_failures_by_error_and_the_kind_of_handle},
  });
}
