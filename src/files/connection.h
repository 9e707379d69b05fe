// File connections: units bound to named files, each with one 1024-byte
// buffer, cut at the first write and kept at closing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "files/file_system.h"
#include "host/failure.h"

namespace norvi::files {

inline constexpr int connection_table_size = 61;
inline constexpr int buffer_size = 1024;
// Room after a full buffer's worth of bytes, so that a record can be formed
// in place however full the buffer is; the reader's added line feed after a
// short last block takes one byte of it.
inline constexpr int record_room = 128;
inline constexpr std::size_t file_name_limit = 259;

// The lock of a connection. Only the exit path ever contends with the worker
// for it, so it is made for the uncontended case, which it handles in two
// instructions (an exchange to take it, a store to give it up) where a
// general mutex needs two atomic operations and two calls. A thread that
// finds it held spins briefly, then yields, then sleeps in short steps, so
// that waiting for an exit path that is writing out a buffer costs next to no
// processor time.
class connection_lock {
 public:
  void lock() {
    if (taken_.exchange(true, std::memory_order_acquire)) wait_until_taken();
  }
  void unlock() { taken_.store(false, std::memory_order_release); }

 private:
  void wait_until_taken();

  std::atomic<bool> taken_{false};
};

// A connection belongs to the worker from connect_file to disconnect_file.
// The exit path may close it at any moment from another thread: it does so in
// place, under the lock, and never frees it, since the worker may still hold
// it. The lock guards the buffer and the flags but is never held across a
// system call, so the exit path can always take a connection over: a call on
// a file that may block for good (a FIFO nobody feeds or drains) cannot hold
// the end of the process.
//
// The records of a write operation on a file already cut are appended
// without the lock (direct_put): the worker is the only one to add bytes, and
// each record is handed to the exit path by one release store of held, after
// its bytes and the dirty flag. The exit path writes out the first held bytes
// that it sees and no more, so a record formed meanwhile lies beyond what it
// reads; held, dirty and closed are atomic for that reason. Everything that
// moves bytes already held, or makes a system call, takes the lock.
struct connection {
  std::int32_t unit = 0;
  std::string name;  // as used to open the file
  native_handle handle = 0;
  file_access access = file_access::read_write;
  // Every read and write of the file returns in the end (a file on a disk).
  bool regular = true;
  // Where the connection stands in the order of connecting (from 1). Records
  // reach files in that order (a row goes to the listing before the plot
  // data), and the exit path follows it: see close_all_files.
  std::uint64_t order = 0;
  bool cut = false;                // old content gone (or the file was created)
  std::atomic<bool> dirty{false};  // buffer holds bytes not yet written
  // buffer_size bytes and record_room more.
  std::unique_ptr<unsigned char[]> buffer;
  std::atomic<int> held{0};  // bytes in the buffer
  int place = 0;             // next byte of the buffer to read (a write goes on at held)
  std::int64_t offset = 0;   // file offset at the end of what was last read or written
  connection_lock lock;
  // Set while the worker is inside a system call on the handle.
  bool in_call = false;
  // Set once the exit path has taken the connection over, or the worker has
  // closed it: nothing more of the worker reaches the file.
  std::atomic<bool> closed{false};
  // Set once the exit path has taken the connection over: the worker stops
  // at its next operation on it, or as soon as its call returns. Changed
  // under the lock; atomic so that a look from outside it is well defined.
  std::atomic<bool> taken_over{false};
  // Set once the handle is closed (or left to a call that does not end).
  bool finished = false;
  // Bytes given to the connection that will never reach the file: a write
  // of the buffer failed.
  bool bytes_lost = false;
  // A failure that the worker met when the exit path had already taken the
  // connection over, or whose report the worker had not yet made when the
  // exit path closed the files: the exit path reports it.
  int pending_failure = 0;
  operation_kind pending_kind = operation_kind::close;
  // What the exit path settled when it took the connection over: the bytes
  // to write out, and whether the worker was left inside a call on the handle.
  int held_at_exit = 0;
  bool left_in_call = false;
  std::unique_ptr<connection> next_retired;  // kept after the exit path closed it
};

// Connects unit to the named file, creating it when it does not exist.
// Failures end the run with an open report naming the file.
connection& connect_file(std::int32_t unit, std::string_view name);

// Called by every write operation before its first byte: cuts the old
// content of a file that was not created by the connection.
void begin_write(connection& unit);

// Appends bytes through the buffer; each full buffer is one write call.
void put_bytes(connection& unit, const unsigned char* bytes, std::size_t count);
void put_bytes(connection& unit, std::string_view bytes);

// One write operation that forms its records straight in the buffer: it
// begins as begin_write does (under the lock, unless the file is cut already
// and still open), each record is formed at room() and counted with
// advance(), which appends it without the lock, and a buffer that fills is
// written out under the lock with one write call of buffer_size bytes, the
// lock released around the call; the bytes formed beyond it move to the
// front. A worker that finds its connection closed by the exit path stops
// there, at the latest when the buffer fills.
class direct_put {
 public:
  explicit direct_put(connection& unit) : unit_(unit) {
    if (!unit_.cut || unit_.closed.load(std::memory_order_acquire)) begin_under_lock();
  }
  direct_put(const direct_put&) = delete;
  direct_put& operator=(const direct_put&) = delete;

  // Where the next record goes: record_room bytes of room.
  char* room() const {
    return reinterpret_cast<char*>(unit_.buffer.get()) + unit_.held.load(std::memory_order_relaxed);
  }

  // Counts count bytes (at most record_room) formed at room() as put.
  void advance(int count) {
    const int held = unit_.held.load(std::memory_order_relaxed) + count;
    unit_.dirty.store(true, std::memory_order_relaxed);
    unit_.held.store(held, std::memory_order_release);
    if (held >= buffer_size) write_full_buffer();
  }

 private:
  void begin_under_lock();
  void write_full_buffer();

  connection& unit_;
};

// Reads the next block into the buffer (held = count, place = 0) and returns
// the count, 0 at the end of the file. The block is full (buffer_size bytes)
// unless the file ends in it: a read that returns fewer bytes than asked (a
// pipe, a terminal, a network file system) is followed by further reads, and
// only a read of no bytes is the end.
int read_block(connection& unit);

// The reader's side of the block read last: its bytes one at a time, from
// place up to held.
inline bool block_used_up(const connection& unit) {
  return unit.place >= unit.held.load(std::memory_order_relaxed);
}
inline unsigned char take_byte(connection& unit) { return unit.buffer[unit.place++]; }
// Makes the byte taken last the next one again; it lies in this block.
inline void give_back_byte(connection& unit) { --unit.place; }
// The byte at index of the block, which holds more than index bytes.
inline unsigned char block_byte(const connection& unit, int index) { return unit.buffer[index]; }
// A line feed after the bytes of the block, in the room after a full
// buffer's worth; a block of fewer bytes than the buffer holds has room.
inline void add_line_end(connection& unit) {
  const int held = unit.held.load(std::memory_order_relaxed);
  unit.buffer[held] = '\n';
  unit.held.store(held + 1, std::memory_order_relaxed);
}
// Leaves the rest of the block unread.
inline void pass_over_block(connection& unit) { unit.place = unit.held.load(std::memory_order_relaxed); }

// Writes out what is buffered, closes the file (keeping it) and frees the unit.
void disconnect_file(std::int32_t unit);

// Closes every connection still open; the exit path calls it once at every
// end, on whichever thread ends the process, while the worker may still be
// running. It follows the order of connecting, which is the order in which
// records reach the files: it takes every connection over from the last to
// the first, then writes out what each holds and closes it from the first to
// the last, so that whenever the process ends each file is a beginning of
// what the whole run writes to it and a later file never holds a record that
// an earlier one lacks. A call under way on a file on a disk is let finish,
// however long it takes; on a file that may block for good it is left after
// a moment, and then nothing more of the files after it is written out, as
// after a file whose buffer could not be written. A failure to write out or
// close a file is shown in a report of its own, with no question after it,
// and stops the closing there.
void close_all_files();

// Frees what close_all_files closed and opens the table for a new pass. Only
// the tests, which run many passes in one process, need it.
void forget_closed_files();

}  // namespace norvi::files
