// The connection table: which unit is bound to which open file, and the
// buffered reading and writing of each connection.
#include "files/connection.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "host/failure.h"
#include "host/window.h"

namespace norvi::files {
namespace {

// A place holds a connection or is free (null). The exit path holds this lock
// while it closes, so that nothing is freed under it. Reports are never
// made with this lock or a connection's lock held: a report may keep its
// thread for good while the exit path closes the files from another thread.
std::mutex table_lock;
std::unique_ptr<connection> table[connection_table_size];

// What the exit path has closed: taken out of the table but never freed, for
// the worker may still hold it. A chain through the connections themselves,
// so that closing needs no memory.
std::unique_ptr<connection> retired;
bool closed_for_exit = false;

// How long the exit path lets a write that is under way finish, so that the
// bytes after it still reach the file. A write blocked longer (a FIFO whose
// reader has stopped) is left as it is: the process ends all the same.
constexpr auto exit_wait_for_write = std::chrono::milliseconds(250);
// How often the exit path looks whether that write has ended.
constexpr auto exit_poll_step = std::chrono::microseconds(200);

std::string_view trimmed_name(std::string_view text) {
  text = text.substr(0, std::min(text.size(), file_name_limit));
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

int place_of(std::int32_t unit) {
  for (int place = 0; place < connection_table_size; ++place)
    if (table[place] && table[place]->unit == unit) return place;
  return -1;
}

int first_free_place() {
  for (int place = 0; place < connection_table_size; ++place)
    if (!table[place]) return place;
  return -1;
}

// The connection with its name and buffer, or null when memory is short.
std::unique_ptr<connection> new_connection(std::int32_t unit, std::string_view name) {
  std::unique_ptr<connection> made(new (std::nothrow) connection);
  if (!made) return nullptr;
  made->buffer.reset(new (std::nothrow) unsigned char[buffer_size + record_room]);
  if (!made->buffer) return nullptr;
  try {
    made->name.assign(name);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  made->unit = unit;
  return made;
}

// An existing file is opened as it is, a missing one created; each is tried
// for reading and writing, then reading only, then writing only. The number
// of the last attempt's failure is returned.
int open_connection(connection& unit) {
  const bool create_new = !file_exists(unit.name);
  int number = 0;
  for (file_access access : {file_access::read_write, file_access::read_only, file_access::write_only}) {
    number = open_file(unit.name, create_new, access, unit.handle);
    if (number == 0) {
      unit.access = access;
      unit.cut = create_new;
      return 0;
    }
  }
  return number;
}

// The worker meets a connection that the exit path has closed: the process
// is ending, and the run must not go on. It stays here until the end.
[[noreturn]] void stop_worker(std::unique_lock<connection_lock>& guard) {
  guard.unlock();
  host::park_thread();
}

// A system call of the worker on the connection, made with the lock released
// so that the exit path never waits on it without bound. The buffer is the
// worker's alone meanwhile: the exit path does not touch a connection in a
// call. Afterwards the worker stops if the connection was closed meanwhile.
template <typename Call>
int outside_lock(std::unique_lock<connection_lock>& guard, connection& unit, Call call) {
  unit.in_call = true;
  guard.unlock();
  const int number = call();
  guard.lock();
  unit.in_call = false;
  if (unit.closed.load(std::memory_order_relaxed)) stop_worker(guard);
  return number;
}

// Gives up what the buffer holds after it has been written, or after the
// write failed, so that a failed buffer is not written a second time when the
// files are closed after the report.
void settle_written_buffer(connection& unit, int number) {
  if (number == 0) unit.offset += unit.held.load(std::memory_order_relaxed);
  unit.held.store(0, std::memory_order_relaxed);
  unit.dirty.store(false, std::memory_order_relaxed);
}

// The worker writes the buffer out.
int write_buffer(std::unique_lock<connection_lock>& guard, connection& unit) {
  const int number =
      outside_lock(guard, unit, [&] { return write_file(unit.handle, unit.buffer.get(), unit.held.load()); });
  settle_written_buffer(unit, number);
  return number;
}

// The exit path takes a connection over where it stands and marks it
// closed, so that the worker stops at its next operation on it that takes the
// lock (at the latest when its buffer fills). A write under way is given a
// moment to finish. What is to be written out is settled here: the bytes
// that held counts now, which a record still being appended lies beyond, and
// which stay as they are, since the worker moves bytes only under the lock.
void take_over(connection& unit) {
  std::unique_lock guard(unit.lock);
  if (unit.finished) return;
  if (unit.in_call && unit.dirty.load(std::memory_order_relaxed)) {
    // The worker takes the lock again when its call ends; it is let in
    // between the looks.
    const auto give_up = std::chrono::steady_clock::now() + exit_wait_for_write;
    while (unit.in_call && std::chrono::steady_clock::now() < give_up) {
      guard.unlock();
      std::this_thread::sleep_for(exit_poll_step);
      guard.lock();
    }
  }
  unit.closed.store(true, std::memory_order_relaxed);
  unit.left_in_call = unit.in_call;
  // held first: the dirty flag of the record it counts is set before it.
  const int held = unit.held.load(std::memory_order_acquire);
  unit.held_at_exit = unit.cut && held > 0 && unit.dirty.load(std::memory_order_relaxed) ? held : 0;
}

// The exit path closes a connection it has taken over, in place: the worker
// may still hold it, so it is not freed. Only a file already cut gets its
// remainder (an uncut one has been given nothing). Returns the failure
// number of that write, 0 if none.
int close_in_place(connection& unit) {
  std::unique_lock guard(unit.lock);
  if (unit.finished) return 0;
  unit.finished = true;
  // Still inside a read or write: the handle is the worker's, and left open.
  if (unit.left_in_call) return 0;
  int number = 0;
  if (unit.held_at_exit > 0) number = write_file(unit.handle, unit.buffer.get(), unit.held_at_exit);
  close_file(unit.handle);
  return number;
}

// The worker closes its own connection: the remainder is written out, the
// handle closed, and the place freed. Returns the failure number of the
// write, 0 if none.
int close_by_worker(connection& unit) {
  std::unique_lock guard(unit.lock);
  if (unit.closed.load(std::memory_order_relaxed)) stop_worker(guard);
  int number = 0;
  if (unit.cut && unit.dirty.load(std::memory_order_relaxed)) number = write_buffer(guard, unit);
  unit.closed.store(true, std::memory_order_relaxed);
  unit.finished = true;
  close_file(unit.handle);
  return number;
}

// Frees the place of a connection the worker has closed. The exit path
// holds the table lock while it works, so nothing it holds is freed.
void free_place(int place, std::string& name) {
  std::lock_guard guard(table_lock);
  name = std::move(table[place]->name);
  table[place].reset();
}

// The start of every write operation, with the lock taken: the old content
// is cut the first time.
void begin_write_locked(std::unique_lock<connection_lock>& guard, connection& unit) {
  if (unit.closed.load(std::memory_order_relaxed)) stop_worker(guard);
  if (unit.cut) return;
  const int number = outside_lock(guard, unit, [&] { return cut_file(unit.handle, unit.offset); });
  if (number == 0) {
    unit.cut = true;
    return;
  }
  guard.unlock();
  report_failure(number, operation_kind::write, unit.name);
}

}  // namespace

// The lock is held by the other thread: the exit path closing this
// connection (which may write out its buffer), or the worker forming a record.
void connection_lock::wait_until_taken() {
  constexpr int spins = 64;
  constexpr int yields = 64;
  for (int attempt = 0;; ++attempt) {
    // Looked at with a load first, so that waiting does not keep taking the
    // cache line from the holder.
    if (!taken_.load(std::memory_order_relaxed) && !taken_.exchange(true, std::memory_order_acquire)) return;
    if (attempt < spins) continue;
    if (attempt < spins + yields)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

connection& connect_file(std::int32_t unit, std::string_view name_text) {
  const std::string_view name = trimmed_name(name_text);
  // Connecting a connected unit again replaces its connection.
  disconnect_file(unit);
  std::unique_ptr<connection> made = new_connection(unit, name);
  if (!made) report_failure(failure::out_of_memory, operation_kind::general);
  bool table_full;
  {
    std::lock_guard guard(table_lock);
    table_full = first_free_place() < 0;
  }
  if (table_full) report_failure(failure::connection_table_full, operation_kind::open, name);
  // Opened without any lock held: opening a FIFO may wait for its other end.
  const int number = open_connection(*made);
  if (number != 0) report_failure(number, operation_kind::open, name);
  std::lock_guard guard(table_lock);
  const int place = first_free_place();  // only the worker connects: still free
  table[place] = std::move(made);
  return *table[place];
}

void begin_write(connection& unit) {
  std::unique_lock guard(unit.lock);
  begin_write_locked(guard, unit);
}

void put_bytes(connection& unit, const unsigned char* bytes, std::size_t count) {
  std::unique_lock guard(unit.lock);
  if (unit.closed.load(std::memory_order_relaxed)) stop_worker(guard);
  while (count > 0) {
    const int held = unit.held.load(std::memory_order_relaxed);
    const std::size_t room = static_cast<std::size_t>(buffer_size - held);
    const std::size_t taken = std::min(room, count);
    std::memcpy(unit.buffer.get() + held, bytes, taken);
    unit.held.store(held + static_cast<int>(taken), std::memory_order_relaxed);
    unit.dirty.store(true, std::memory_order_relaxed);
    bytes += taken;
    count -= taken;
    if (unit.held.load(std::memory_order_relaxed) == buffer_size) {
      const int number = write_buffer(guard, unit);
      if (number != 0) {
        guard.unlock();
        report_failure(number, operation_kind::write, unit.name);
      }
    }
  }
}

void put_bytes(connection& unit, std::string_view bytes) {
  put_bytes(unit, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

void direct_put::begin_under_lock() {
  std::unique_lock guard(unit_.lock);
  begin_write_locked(guard, unit_);
}

// The first buffer_size bytes go out; what was formed beyond them stays. A
// failed write gives up all of it, as put_bytes does, so that nothing of it
// is written when the files are closed after the report.
void direct_put::write_full_buffer() {
  std::unique_lock guard(unit_.lock);
  if (unit_.closed.load(std::memory_order_relaxed)) stop_worker(guard);
  unsigned char* const bytes = unit_.buffer.get();
  const int number = outside_lock(guard, unit_, [&] { return write_file(unit_.handle, bytes, buffer_size); });
  if (number != 0) {
    settle_written_buffer(unit_, number);
    guard.unlock();
    report_failure(number, operation_kind::write, unit_.name);
  }
  const int beyond = unit_.held.load(std::memory_order_relaxed) - buffer_size;
  std::memcpy(bytes, bytes + buffer_size, static_cast<std::size_t>(beyond));
  unit_.offset += buffer_size;
  unit_.held.store(beyond, std::memory_order_relaxed);
  unit_.dirty.store(beyond > 0, std::memory_order_relaxed);
}

int read_block(connection& unit) {
  std::unique_lock guard(unit.lock);
  if (unit.closed.load(std::memory_order_relaxed)) stop_worker(guard);
  int count = 0;
  const int number = outside_lock(
      guard, unit, [&] { return read_file(unit.handle, unit.buffer.get(), buffer_size, count); });
  unit.place = 0;
  if (number != 0) {
    unit.held.store(0, std::memory_order_relaxed);
    guard.unlock();
    report_failure(number, operation_kind::read, unit.name);
  }
  unit.held.store(count, std::memory_order_relaxed);
  unit.offset += count;
  return count;
}

void disconnect_file(std::int32_t unit) {
  int place;
  bool ending;
  connection* found = nullptr;
  {
    std::lock_guard guard(table_lock);
    place = place_of(unit);
    ending = closed_for_exit;
    if (place >= 0) found = table[place].get();
  }
  // Gone from the table because the exit path closed it: the run is over.
  if (found == nullptr && ending) host::park_thread();
  if (found == nullptr) return;
  const int number = close_by_worker(*found);
  std::string name;
  free_place(place, name);
  if (number != 0) report_failure(number, operation_kind::close, name);
}

void close_all_files() {
  int number = 0;
  const connection* failed = nullptr;
  {
    std::lock_guard guard(table_lock);
    closed_for_exit = true;
    // All are taken over before any is closed, from the last place to the
    // first. The worker appends without the lock, so only this order keeps
    // the files beginnings of one run: a row of the plot data (after the
    // listing in the table) that the exit path sees was appended after the
    // same row of the listing, which the exit path then sees as well.
    for (int place = connection_table_size - 1; place >= 0; --place)
      if (table[place]) take_over(*table[place]);
    for (std::unique_ptr<connection>& place : table) {
      if (!place) continue;
      number = close_in_place(*place);
      place->next_retired = std::move(retired);
      retired = std::move(place);
      if (number != 0) {
        failed = retired.get();
        break;  // the later files stay as they are
      }
    }
  }
  if (failed != nullptr) report_close_failure(number, failed->name);
}

void forget_closed_files() {
  std::lock_guard guard(table_lock);
  while (retired) retired = std::move(retired->next_retired);
  closed_for_exit = false;
}

}  // namespace norvi::files
