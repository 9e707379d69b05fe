// The connection table: which unit is bound to which open file, and the
// buffered reading and writing of each connection.
#include "files/connection.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <new>
#include <thread>
#include <utility>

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
// The order of the last connection made; only the worker connects.
std::uint64_t last_order = 0;

// What the exit path has closed: taken out of the table but never freed, for
// the worker may still hold it. A chain through the connections themselves,
// so that closing needs no memory.
std::unique_ptr<connection> retired;
bool closed_for_exit = false;

// How long the exit path lets a write finish on a file that may block for
// good (a FIFO whose reader has stopped) before it leaves it as it is: the
// process ends all the same. A write on a file on a disk always returns and
// is waited for.
constexpr auto exit_wait_for_blocking_write = std::chrono::milliseconds(250);
// How often the exit path looks whether that call has ended.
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
// for reading and writing, then reading only, then writing only. A pipe
// skips the first: with a writing end of its own the program would never
// see the end of what the pipe's writer sends. The number of the last
// attempt's failure is returned.
int open_connection(connection& unit) {
  constexpr file_access attempts[] = {file_access::read_write, file_access::read_only,
                                      file_access::write_only};
  const bool create_new = !file_exists(unit.name);
  const bool pipe = !create_new && is_pipe(unit.name);
  int number = 0;
  for (std::size_t attempt = pipe ? 1 : 0; attempt < std::size(attempts); ++attempt) {
    number = open_file(unit.name, create_new, attempts[attempt], unit.handle);
    if (number == 0) {
      unit.access = attempts[attempt];
      unit.cut = create_new;
      unit.regular = is_regular_file(unit.handle);
      return 0;
    }
  }
  return number;
}

// The worker meets a connection that the exit path has taken over: the
// process is ending, and the run must not go on. It stays here until the end.
[[noreturn]] void stop_worker(std::unique_lock<connection_lock>& guard) {
  guard.unlock();
  host::park_thread();
}

// A failure the worker will not report itself: the exit path does.
void leave_failure_to_exit_path(connection& unit, int number, operation_kind kind) {
  if (number == 0 || unit.pending_failure != 0) return;
  unit.pending_failure = number;
  unit.pending_kind = kind;
}

// A system call of the worker on the connection, made with the lock released
// so that the exit path never waits on the worker's lock while the call
// blocks. The buffer is the worker's alone meanwhile: the exit path touches
// nothing of a connection in a call. When the call returns, settle records
// its outcome under the lock, so that an exit path waiting for the call sees
// the connection as the call left it; then the worker stops if the
// connection was taken over meanwhile, leaving a failure of the call to the
// exit path.
template <typename Call, typename Settle>
int outside_lock(std::unique_lock<connection_lock>& guard, connection& unit, operation_kind kind, Call call,
                 Settle settle) {
  unit.in_call = true;
  guard.unlock();
  const int number = call();
  guard.lock();
  unit.in_call = false;
  settle(number);
  if (unit.taken_over.load(std::memory_order_relaxed)) {
    leave_failure_to_exit_path(unit, number, kind);
    stop_worker(guard);
  }
  return number;
}

// Gives up what the buffer holds after it has been written, or after the
// write failed, so that a failed buffer is not written a second time when the
// files are closed after the report.
void settle_written_buffer(connection& unit, int number) {
  if (number == 0)
    unit.offset += unit.held.load(std::memory_order_relaxed);
  else
    unit.bytes_lost = true;
  unit.held.store(0, std::memory_order_relaxed);
  unit.dirty.store(false, std::memory_order_relaxed);
}

// The worker writes the buffer out.
int write_buffer(std::unique_lock<connection_lock>& guard, connection& unit, operation_kind kind) {
  return outside_lock(
      guard, unit, kind, [&] { return write_file(unit.handle, unit.buffer.get(), unit.held.load()); },
      [&](int number) { settle_written_buffer(unit, number); });
}

// The exit path takes a connection over where it stands, so that the worker
// stops at its next operation on it that takes the lock (at the latest when
// its buffer fills), or as soon as a call under way returns. Such a call is
// waited for on a file on a disk, which always returns; on a file that may
// block for good, a write is given a moment and then left. What is to be
// written out is settled here: the bytes that held counts now, which a record
// still being appended lies beyond, and which stay as they are, since the
// worker moves bytes only under the lock.
void take_over(connection& unit) {
  std::unique_lock guard(unit.lock);
  if (unit.finished) return;
  unit.taken_over.store(true, std::memory_order_relaxed);
  unit.closed.store(true, std::memory_order_relaxed);
  if (unit.in_call && (unit.regular || unit.dirty.load(std::memory_order_relaxed))) {
    // The worker takes the lock again when its call ends; it is let in
    // between the looks.
    const auto give_up = std::chrono::steady_clock::now() + exit_wait_for_blocking_write;
    while (unit.in_call && (unit.regular || std::chrono::steady_clock::now() < give_up)) {
      guard.unlock();
      std::this_thread::sleep_for(exit_poll_step);
      guard.lock();
    }
  }
  // The call was the worker's own close: there is nothing left to write out.
  if (unit.finished) return;
  unit.left_in_call = unit.in_call;
  // held first: the dirty flag of the record it counts is set before it.
  const int held = unit.held.load(std::memory_order_acquire);
  unit.held_at_exit = unit.cut && held > 0 && unit.dirty.load(std::memory_order_relaxed) ? held : 0;
}

// How the exit path left one connection.
struct exit_outcome {
  int failure = 0;  // to be reported, with its kind
  operation_kind kind = operation_kind::close;
  bool came_short = false;  // the file lacks bytes that were given to it
};

// The exit path closes a connection it has taken over, in place: the worker
// may still hold it, so it is not freed. Only a file already cut gets its
// remainder (an uncut one has been given nothing), and only while no file
// before it came short; a file left inside a call keeps its handle, which is
// the worker's.
exit_outcome close_in_place(connection& unit, bool write_out) {
  std::unique_lock guard(unit.lock);
  exit_outcome outcome;
  outcome.failure = std::exchange(unit.pending_failure, 0);
  outcome.kind = unit.pending_kind;
  outcome.came_short = unit.bytes_lost;
  if (unit.finished) return outcome;
  unit.finished = true;
  if (unit.left_in_call) {
    outcome.came_short = outcome.came_short || unit.dirty.load(std::memory_order_relaxed);
    return outcome;
  }
  if (unit.held_at_exit > 0 && !write_out) outcome.came_short = true;
  int written = 0;
  if (unit.held_at_exit > 0 && write_out)
    written = write_file(unit.handle, unit.buffer.get(), unit.held_at_exit);
  const int closing = close_file(unit.handle);
  if (outcome.failure == 0 && (written != 0 || closing != 0)) {
    outcome.failure = written != 0 ? written : closing;
    outcome.kind = operation_kind::close;
  }
  if (written != 0) outcome.came_short = true;
  return outcome;
}

// The worker closes its own connection: the remainder is written out and the
// handle closed, neither with the lock held. A failure of either is left in
// the connection for whoever frees its place to report.
void close_by_worker(connection& unit) {
  std::unique_lock guard(unit.lock);
  if (unit.taken_over.load(std::memory_order_relaxed)) stop_worker(guard);
  int number = 0;
  if (unit.cut && unit.dirty.load(std::memory_order_relaxed))
    number = write_buffer(guard, unit, operation_kind::close);
  unit.closed.store(true, std::memory_order_relaxed);
  outside_lock(
      guard, unit, operation_kind::close, [&] { return close_file(unit.handle); },
      [&](int closing) {
        unit.finished = true;
        leave_failure_to_exit_path(unit, number != 0 ? number : closing, operation_kind::close);
      });
}

// Frees the place of a connection the worker has closed and hands its
// failure to the worker. The exit path holds the table lock while it works,
// so nothing it holds is freed; a connection it has retired meanwhile is
// gone from its place, and the exit path has reported its failure: the run
// is over.
exit_outcome free_place(int place, const connection& closing, std::string& name) {
  exit_outcome outcome;
  {
    std::lock_guard guard(table_lock);
    if (table[place].get() == &closing) {
      connection& unit = *table[place];
      {
        std::lock_guard unit_guard(unit.lock);
        outcome.failure = std::exchange(unit.pending_failure, 0);
        outcome.kind = unit.pending_kind;
      }
      name = std::move(unit.name);
      table[place].reset();
      return outcome;
    }
  }
  host::park_thread();
}

// The start of every write operation, with the lock taken: the old content
// is cut the first time.
void begin_write_locked(std::unique_lock<connection_lock>& guard, connection& unit) {
  if (unit.taken_over.load(std::memory_order_relaxed)) stop_worker(guard);
  if (unit.cut) return;
  const int number = outside_lock(
      guard, unit, operation_kind::write, [&] { return cut_file(unit.handle, unit.offset); },
      [&](int result) { unit.cut = result == 0; });
  if (number == 0) return;
  guard.unlock();
  report_failure(number, operation_kind::write, unit.name);
}

// Reads until the block is full or a read returns no bytes.
int read_whole_block(connection& unit, int& count) {
  count = 0;
  while (count < buffer_size) {
    int got = 0;
    const int number = read_file(unit.handle, unit.buffer.get() + count, buffer_size - count, got);
    if (number != 0) return number;
    if (got == 0) break;
    count += got;
  }
  return 0;
}

// The connections of the table in the order of connecting, with their
// number.
int connections_in_order(connection* (&ordered)[connection_table_size]) {
  int count = 0;
  for (std::unique_ptr<connection>& place : table) {
    if (!place) continue;
    int at = count++;
    for (; at > 0 && ordered[at - 1]->order > place->order; --at) ordered[at] = ordered[at - 1];
    ordered[at] = place.get();
  }
  return count;
}

// Takes a connection the exit path has closed out of its place, for good.
void retire(const connection& unit) {
  for (std::unique_ptr<connection>& place : table) {
    if (place.get() != &unit) continue;
    place->next_retired = std::move(retired);
    retired = std::move(place);
    return;
  }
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
  made->order = ++last_order;
  table[place] = std::move(made);
  return *table[place];
}

void begin_write(connection& unit) {
  std::unique_lock guard(unit.lock);
  begin_write_locked(guard, unit);
}

void put_bytes(connection& unit, const unsigned char* bytes, std::size_t count) {
  std::unique_lock guard(unit.lock);
  if (unit.taken_over.load(std::memory_order_relaxed)) stop_worker(guard);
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
      const int number = write_buffer(guard, unit, operation_kind::write);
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
  if (unit_.taken_over.load(std::memory_order_relaxed)) stop_worker(guard);
  unsigned char* const bytes = unit_.buffer.get();
  const int number = outside_lock(
      guard, unit_, operation_kind::write, [&] { return write_file(unit_.handle, bytes, buffer_size); },
      [&](int result) {
        if (result != 0) {
          settle_written_buffer(unit_, result);
          return;
        }
        const int beyond = unit_.held.load(std::memory_order_relaxed) - buffer_size;
        std::memcpy(bytes, bytes + buffer_size, static_cast<std::size_t>(beyond));
        unit_.offset += buffer_size;
        unit_.held.store(beyond, std::memory_order_relaxed);
        unit_.dirty.store(beyond > 0, std::memory_order_relaxed);
      });
  if (number == 0) return;
  guard.unlock();
  report_failure(number, operation_kind::write, unit_.name);
}

int read_block(connection& unit) {
  std::unique_lock guard(unit.lock);
  if (unit.taken_over.load(std::memory_order_relaxed)) stop_worker(guard);
  int count = 0;
  const int number = outside_lock(
      guard, unit, operation_kind::read, [&] { return read_whole_block(unit, count); },
      [&](int result) {
        unit.place = 0;
        unit.held.store(result == 0 ? count : 0, std::memory_order_relaxed);
        unit.offset += count;
      });
  if (number != 0) {
    guard.unlock();
    report_failure(number, operation_kind::read, unit.name);
  }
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
  close_by_worker(*found);
  std::string name;
  const exit_outcome closed = free_place(place, *found, name);
  if (closed.failure != 0) report_failure(closed.failure, closed.kind, name);
}

void close_all_files() {
  exit_outcome failed;
  const connection* failed_unit = nullptr;
  {
    std::lock_guard guard(table_lock);
    closed_for_exit = true;
    connection* ordered[connection_table_size];
    const int count = connections_in_order(ordered);
    // All are taken over before any is closed, from the last connected to
    // the first. The worker appends without the lock, so only this order keeps
    // the files beginnings of one run: a record of a later file that the exit
    // path sees was appended after the same record of an earlier one, which
    // the exit path then sees as well.
    for (int at = count - 1; at >= 0; --at) take_over(*ordered[at]);
    bool earlier_came_short = false;
    for (int at = 0; at < count; ++at) {
      const exit_outcome outcome = close_in_place(*ordered[at], !earlier_came_short);
      earlier_came_short = earlier_came_short || outcome.came_short;
      retire(*ordered[at]);
      if (outcome.failure != 0) {
        failed = outcome;
        failed_unit = ordered[at];
        break;  // the later files stay as they are
      }
    }
  }
  if (failed_unit != nullptr) report_closing_failure(failed.failure, failed.kind, failed_unit->name);
}

void forget_closed_files() {
  std::lock_guard guard(table_lock);
  while (retired) retired = std::move(retired->next_retired);
  closed_for_exit = false;
}

}  // namespace norvi::files
