// File connections on real files in a fresh directory; the system-call table
// stands in only for faults that cannot be made for real.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>
#ifdef __linux__
#include <linux/fs.h>
#endif

#include "files/connection.h"
#include "files/file_system.h"
#include "files/file_system_posix.h"
#include "host/failure.h"
#include "scratch_directory.h"
#include "test_window.h"

namespace norvi::files {
namespace {

using testing::failure_number_of;
using testing::report_of;

int write_calls = 0;
ssize_t counting_write(int descriptor, const void* bytes, size_t count) {
  ++write_calls;
  return ::write(descriptor, bytes, count);
}

ssize_t short_write(int descriptor, const void* bytes, size_t count) {
  ++write_calls;
  return ::write(descriptor, bytes, count < 100 ? count : 100);
}

int injected_error = 0;
ssize_t failing_write(int, const void*, size_t) {
  errno = injected_error;
  return -1;
}
ssize_t writing_nothing(int, const void*, size_t) { return 0; }
ssize_t failing_read(int, void*, size_t) {
  errno = EIO;
  return -1;
}
int failing_open(const char*, int, mode_t) {
  errno = injected_error;
  return -1;
}
// Only the write-only attempt succeeds.
int write_only_open(const char* name, int flags, mode_t mode) {
  if ((flags & O_ACCMODE) != O_WRONLY) {
    errno = EACCES;
    return -1;
  }
  return ::open(name, flags, mode);
}

void put_text(connection& unit, const std::string& text) { put_bytes(unit, text); }

class connection_test : public testing::scratch_directory {
 protected:
  void TearDown() override {
    for (const std::string& name : immutable_) set_immutable(name, false);
    scratch_directory::TearDown();
  }

  // Makes a file that not even root may open for writing, or says why not.
  bool make_read_only(const std::string& name, std::string& why) {
    ::chmod(name.c_str(), 0444);
    if (::geteuid() == 0) {
      if (!set_immutable(name, true)) {
        why = "running as root and the file system cannot mark a file immutable";
        return false;
      }
      immutable_.push_back(name);
    }
    int descriptor = ::open(name.c_str(), O_RDWR);
    if (descriptor >= 0) {
      ::close(descriptor);
      why = "the file stays writable";
      return false;
    }
    return true;
  }

  static bool set_immutable(const std::string& name, bool on) {
#ifdef FS_IOC_SETFLAGS
    int descriptor = ::open(name.c_str(), O_RDONLY);
    if (descriptor < 0) return false;
    int flags = 0;
    bool done = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(descriptor);
    return done;
#else
    static_cast<void>(name);
    static_cast<void>(on);
    return false;
#endif
  }

  std::vector<std::string> immutable_;
};

TEST_F(connection_test, old_content_is_cut_only_at_the_first_write) {
  write_content("norvi.s", std::string(3000, 'x'));
  connection& listing = connect_file(6, "norvi.s");
  EXPECT_FALSE(listing.cut);
  EXPECT_EQ(std::filesystem::file_size("norvi.s"), 3000u);
  begin_write(listing);
  EXPECT_EQ(std::filesystem::file_size("norvi.s"), 0u);
  put_text(listing, "new\r\n");
  begin_write(listing);  // a later write cuts nothing
  put_text(listing, "more\r\n");
  disconnect_file(6);
  EXPECT_EQ(content_of("norvi.s"), "new\r\nmore\r\n");
}

TEST_F(connection_test, a_file_never_written_keeps_its_content_and_a_new_one_stays_empty) {
  write_content("norvi.dat", "old rows\r\n");
  connect_file(7, "norvi.dat");
  connection& created = connect_file(5, "norvi.d");
  EXPECT_TRUE(created.cut);
  EXPECT_EQ(read_block(created), 0);
  disconnect_file(7);
  disconnect_file(5);
  EXPECT_EQ(content_of("norvi.dat"), "old rows\r\n");
  ASSERT_TRUE(std::filesystem::exists("norvi.d"));
  EXPECT_EQ(std::filesystem::file_size("norvi.d"), 0u);
}

TEST_F(connection_test, output_goes_out_in_whole_buffers_and_the_rest_at_closing) {
  write_calls = 0;
  posix_calls().write = counting_write;
  std::string expected;
  connection& listing = connect_file(6, "norvi.s");
  begin_write(listing);
  for (int row = 0; row < 50; ++row) {
    std::string record = std::to_string(row) + std::string(48, 'r') + "\r\n";
    put_text(listing, record);
    expected += record;
  }
  ASSERT_GT(expected.size(), 2u * buffer_size);
  EXPECT_EQ(write_calls, 2);
  EXPECT_EQ(std::filesystem::file_size("norvi.s"), 2u * buffer_size);
  disconnect_file(6);
  EXPECT_EQ(write_calls, 3);
  EXPECT_EQ(content_of("norvi.s"), expected);
}

TEST_F(connection_test, a_short_write_is_completed_by_further_calls) {
  write_calls = 0;
  posix_calls().write = short_write;
  std::string expected(1500, 'b');
  connection& listing = connect_file(6, "norvi.s");
  begin_write(listing);
  put_text(listing, expected);
  disconnect_file(6);
  EXPECT_EQ(write_calls, 11 + 5);  // 1024 bytes, then the 476 left at closing
  EXPECT_EQ(content_of("norvi.s"), expected);
}

TEST_F(connection_test, input_blocks_are_read_one_call_each) {
  std::string text(1500, 'd');
  write_content("norvi.d", text);
  connection& input = connect_file(5, "norvi.d");
  EXPECT_EQ(read_block(input), buffer_size);
  EXPECT_EQ(read_block(input), 1500 - buffer_size);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(input.buffer.get()), input.held), text.substr(buffer_size));
  EXPECT_EQ(read_block(input), 0);
}

TEST_F(connection_test, a_read_only_input_file_is_connected_read_only_and_read) {
  write_content("norvi.d", "0.5\r\n");
  std::string why;
  if (!make_read_only("norvi.d", why)) GTEST_SKIP() << why;
  connection& input = connect_file(5, "norvi.d");
  EXPECT_EQ(input.access, file_access::read_only);
  ASSERT_EQ(read_block(input), 5);
  EXPECT_EQ(input.buffer[0], '0');
  disconnect_file(5);
  EXPECT_EQ(content_of("norvi.d"), "0.5\r\n");
}

TEST_F(connection_test, a_read_only_listing_is_refused_at_the_first_write) {
  write_content("norvi.s", "old listing\r\n");
  std::string why;
  if (!make_read_only("norvi.s", why)) GTEST_SKIP() << why;
  std::string report = report_of([] { begin_write(connect_file(6, "norvi.s")); });
  EXPECT_EQ(report, "F6421: WRITE(norvi.s) - write refused: access denied");
  EXPECT_EQ(content_of("norvi.s"), "old listing\r\n");
}

TEST_F(connection_test, an_empty_read_only_listing_is_refused_when_its_bytes_are_written) {
  write_content("norvi.s", "");
  std::string why;
  if (!make_read_only("norvi.s", why)) GTEST_SKIP() << why;
  connection& listing = connect_file(6, "norvi.s");
  begin_write(listing);  // nothing to cut
  put_text(listing, "rows\r\n");
  std::string report = report_of([] { disconnect_file(6); });
  EXPECT_EQ(report, "F6421: CLOSE(norvi.s) - write refused: access denied");
}

TEST_F(connection_test, a_full_disk_ends_the_run_with_6422) {
  std::filesystem::create_symlink("/dev/full", "norvi.s");
  connection& listing = connect_file(6, "norvi.s");
  begin_write(listing);
  std::string report = report_of([&] { put_text(listing, std::string(buffer_size, 'f')); });
  EXPECT_EQ(report, "F6422: WRITE(norvi.s) - disk full");
}

TEST_F(connection_test, write_faults_give_their_numbers) {
  struct write_fault {
    ssize_t (*write)(int, const void*, size_t);
    int error;
    int number;
  };
  const write_fault faults[] = {
      {failing_write, EDQUOT, failure::disk_full},
      {failing_write, EACCES, failure::write_refused},
      {failing_write, EIO, failure::write_refused},
      {writing_nothing, 0, failure::disk_full},
  };
  for (const write_fault& fault : faults) {
    connection& listing = connect_file(6, "norvi.s");
    begin_write(listing);
    injected_error = fault.error;
    posix_calls().write = fault.write;
    std::string report = report_of([&] { put_text(listing, std::string(2000, 'w')); });
    restore_posix_file_calls();
    EXPECT_EQ(failure_number_of(report), fault.number) << report;
    // The failed buffer is given up, so closing writes nothing more.
    testing::reset_test_window();
    disconnect_file(6);
    EXPECT_TRUE(testing::shown_reports().empty());
  }
}

TEST_F(connection_test, a_failed_read_ends_the_run_with_6500) {
  write_content("norvi.d", "1\r\n");
  connection& input = connect_file(5, "norvi.d");
  posix_calls().read = failing_read;
  EXPECT_EQ(report_of([&] { read_block(input); }), "F6500: READ(norvi.d) - read failed");
}

TEST_F(connection_test, open_errors_give_their_numbers) {
  const struct {
    int error;
    int number;
  } cases[] = {
      {ENOENT, failure::open_path_not_found},
      {ENOTDIR, failure::open_path_not_found},
      {ENAMETOOLONG, failure::open_path_not_found},
      {EACCES, failure::open_refused},
      {EROFS, failure::open_refused},
      {ETXTBSY, failure::open_refused},
      {EEXIST, failure::open_file_exists},
      {EMFILE, failure::open_too_many_files},
      {ENFILE, failure::open_too_many_files},
      {ENOSPC, failure::open_no_resources},
      {ENOMEM, failure::open_no_resources},
      {EINVAL, failure::open_rejected},
      {EOVERFLOW, failure::open_rejected},
  };
  posix_calls().open = failing_open;
  for (const auto& entry : cases) {
    injected_error = entry.error;
    std::string report = report_of([] { connect_file(6, "norvi.s"); });
    EXPECT_EQ(failure_number_of(report), entry.number) << report;
    EXPECT_EQ(report.substr(5, 15), ": OPEN(norvi.s)") << report;
  }
}

TEST_F(connection_test, the_last_access_that_opens_is_recorded) {
  posix_calls().open = write_only_open;
  connection& listing = connect_file(6, "norvi.s");
  EXPECT_EQ(listing.access, file_access::write_only);
  EXPECT_TRUE(listing.cut);
  EXPECT_NE(::fcntl(static_cast<int>(listing.handle), F_GETFD) & FD_CLOEXEC, 0)
      << "a command the program starts would inherit the file";
}

TEST_F(connection_test, a_directory_of_that_name_is_refused) {
  std::filesystem::create_directory("norvi.s");
  EXPECT_EQ(report_of([] { connect_file(6, "norvi.s"); }), "F6414: OPEN(norvi.s) - access denied");
}

TEST_F(connection_test, a_vanished_current_directory_gives_6416) {
  std::filesystem::create_directory("gone");
  std::filesystem::current_path("gone");
  std::filesystem::remove(directory_ / "gone");
  std::string report = report_of([] { connect_file(6, "norvi.s"); });
  std::filesystem::current_path(directory_);
  EXPECT_EQ(report, "F6416: OPEN(norvi.s) - file or path not found");
}

TEST_F(connection_test, the_table_holds_61_connections) {
  for (int unit = 1; unit <= connection_table_size; ++unit) connect_file(unit, "file" + std::to_string(unit));
  EXPECT_EQ(report_of([] { connect_file(100, "one.more"); }),
            "F6418: OPEN(one.more) - too many units connected");
  EXPECT_FALSE(std::filesystem::exists("one.more"));
  // A freed place is taken again.
  disconnect_file(30);
  EXPECT_EQ(connect_file(100, "one.more").unit, 100);
}

TEST_F(connection_test, a_unit_is_connected_at_most_once) {
  connection& first = connect_file(6, "first.s");
  begin_write(first);
  put_text(first, "kept\r\n");
  connect_file(6, "second.s");
  EXPECT_EQ(content_of("first.s"), "kept\r\n");
  disconnect_file(6);
  disconnect_file(6);  // nothing left to disconnect
  EXPECT_TRUE(std::filesystem::exists("second.s"));
}

TEST_F(connection_test, names_are_cut_at_259_characters_then_trimmed) {
  const std::string folder(200, 'a');
  std::filesystem::create_directory(folder);
  const std::string file(50, 'b');
  const std::string text = "   " + folder + "/" + file + "     " + "zzz";
  ASSERT_EQ(text.find("zzz"), file_name_limit);
  connection& unit = connect_file(6, text);
  EXPECT_EQ(unit.name, folder + "/" + file);
  EXPECT_TRUE(std::filesystem::exists(folder + "/" + file));

  std::string report = report_of([] { connect_file(7, "  missing/norvi.dat  "); });
  EXPECT_EQ(report, "F6416: OPEN(missing/norvi.dat) - file or path not found");
}

TEST_F(connection_test, a_failure_while_closing_after_a_report_stops_the_closing) {
  connection& listing = connect_file(6, "norvi.s");
  connection& plot = connect_file(7, "norvi.dat");
  begin_write(listing);
  put_text(listing, "listing\r\n");
  begin_write(plot);
  put_text(plot, "plot\r\n");
  // A first report is ending the program when the files are closed.
  report_of([] { report_failure(failure::end_of_file, operation_kind::read, "norvi.d"); });
  injected_error = ENOSPC;
  posix_calls().write = failing_write;
  files::close_all_files();
  restore_posix_file_calls();
  ASSERT_EQ(testing::shown_reports().size(), 2u);
  EXPECT_EQ(testing::shown_reports()[1], "F6422: CLOSE(norvi.s) - disk full");
  // The plot data file was not reached: still connected, its bytes unwritten.
  EXPECT_EQ(content_of("norvi.dat"), "");
  testing::reset_test_window();
  files::close_all_files();
  EXPECT_EQ(content_of("norvi.dat"), "plot\r\n");
}


// What the fake calls below report of the name and its folder.
struct stat planted_link{};
struct stat shared_folder{};
bool opened_through_link = false;
int link_status(const char*, struct stat* status) {
  *status = planted_link;
  return 0;
}
int folder_status(const char*, struct stat* status) {
  *status = shared_folder;
  return 0;
}
int recording_open(const char* name, int flags, mode_t mode) {
  opened_through_link = true;
  return ::open(name, flags, mode);
}

TEST_F(connection_test, a_link_planted_by_someone_else_in_a_shared_folder_is_not_followed) {
  const uid_t me = ::geteuid();
  const uid_t stranger = me + 1;
  const struct {
    const char* name;
    uid_t link_owner;
    uid_t folder_owner;
    mode_t folder_mode;
    bool refused;
  } cases[] = {
      {"a stranger's link in a sticky folder open to all", stranger, stranger + 1, S_ISVTX | 0777, true},
      {"my own link there", me, stranger, S_ISVTX | 0777, false},
      {"the folder owner's link there", stranger, stranger, S_ISVTX | 0777, false},
      {"a stranger's link in a folder without the sticky bit", stranger, stranger + 1, 0777, false},
      {"a stranger's link in a folder others cannot write", stranger, stranger + 1, S_ISVTX | 0755, false},
  };
  write_content("norvi.dat", "");  // where the link leads
  for (const auto& entry : cases) {
    planted_link = {};
    planted_link.st_mode = S_IFLNK | 0777;
    planted_link.st_uid = entry.link_owner;
    shared_folder = {};
    shared_folder.st_mode = S_IFDIR | entry.folder_mode;
    shared_folder.st_uid = entry.folder_owner;
    posix_calls().lstat = link_status;
    posix_calls().stat = folder_status;
    posix_calls().open = recording_open;
    opened_through_link = false;
    std::string report = report_of([] { connect_file(7, "norvi.dat"); });
    restore_posix_file_calls();
    if (entry.refused) {
      EXPECT_EQ(report, "F6414: OPEN(norvi.dat) - access denied") << entry.name;
      EXPECT_FALSE(opened_through_link) << entry.name;
    } else {
      EXPECT_EQ(report, "") << entry.name;
      EXPECT_TRUE(opened_through_link) << entry.name;
      disconnect_file(7);
    }
  }
}

int interruptions_left = 0;
ssize_t interrupted_write(int descriptor, const void* bytes, size_t count) {
  if (interruptions_left-- > 0) {
    errno = EINTR;
    return -1;
  }
  return ::write(descriptor, bytes, count);
}
ssize_t interrupted_read(int descriptor, void* into, size_t count) {
  if (interruptions_left-- > 0) {
    errno = EINTR;
    return -1;
  }
  return ::read(descriptor, into, count);
}
int failing_fstat(int, struct stat*) {
  errno = EIO;
  return -1;
}

TEST_F(connection_test, calls_interrupted_by_a_signal_are_made_again) {
  write_content("norvi.d", "0.5\r\n");
  connection& input = connect_file(5, "norvi.d");
  interruptions_left = 3;
  posix_calls().read = interrupted_read;
  EXPECT_EQ(read_block(input), 5);
  connection& listing = connect_file(6, "norvi.s");
  begin_write(listing);
  interruptions_left = 3;
  posix_calls().write = interrupted_write;
  put_text(listing, std::string(buffer_size, 'i'));
  disconnect_file(6);
  EXPECT_TRUE(testing::shown_reports().empty());
  EXPECT_EQ(content_of("norvi.s"), std::string(buffer_size, 'i'));
}

TEST_F(connection_test, a_handle_the_system_cannot_describe_is_refused_or_not_cut) {
  write_content("norvi.s", "");
  posix_calls().fstat = failing_fstat;
  EXPECT_EQ(report_of([] { connect_file(6, "norvi.s"); }), "F6414: OPEN(norvi.s) - access denied");
  restore_posix_file_calls();
  write_content("norvi.dat", "old rows\r\n");
  connection& plot = connect_file(7, "norvi.dat");
  posix_calls().fstat = failing_fstat;
  EXPECT_EQ(report_of([&] { begin_write(plot); }), "F6421: WRITE(norvi.dat) - write refused: access denied");
  restore_posix_file_calls();
  EXPECT_EQ(content_of("norvi.dat"), "old rows\r\n");
}

TEST_F(connection_test, the_file_size_limit_is_a_full_disk) {
  connection& listing = connect_file(6, "norvi.s");
  begin_write(listing);
  injected_error = EFBIG;
  posix_calls().write = failing_write;
  EXPECT_EQ(report_of([&] { put_text(listing, std::string(buffer_size, 'f')); }),
            "F6422: WRITE(norvi.s) - disk full");
}

}  // namespace
}  // namespace norvi::files
