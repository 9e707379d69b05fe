// The connection table: which unit is bound to which open file, and the
// buffered reading and writing of each connection.
#include "files/connection.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "host/failure.h"

namespace norvi::files {
namespace {

// A place holds a connection or is free (null). Reports are never made with
// this lock or a connection's lock held: a report may keep its thread for
// good while the exit path closes the files from another thread.
std::mutex table_lock;
std::unique_ptr<connection> table[connection_table_size];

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
  made->buffer.reset(new (std::nothrow) unsigned char[buffer_size + 1]);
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

// Writes what the buffer holds. The bytes are given up whether or not the
// write succeeds, so that a failed buffer is not written a second time when
// the files are closed after the report.
int write_buffer(connection& unit) {
  int number = write_file(unit.handle, unit.buffer.get(), unit.held);
  if (number == 0) unit.offset += unit.held;
  unit.held = 0;
  unit.place = 0;
  unit.dirty = false;
  return number;
}

// Writes the remainder (only into a file already cut: an uncut one has been
// given nothing) and closes the file, which stays on the disk. Returns the
// failure number of the write, 0 if none.
int close_connection(connection& unit) {
  std::lock_guard guard(unit.lock);
  int number = 0;
  if (unit.cut && unit.dirty) number = write_buffer(unit);
  close_file(unit.handle);
  return number;
}

std::unique_ptr<connection> take_from_table(int place) {
  std::lock_guard guard(table_lock);
  return std::move(table[place]);
}

// The failure is reported after the connection is freed; the report returns
// only while the files are closed after a first report.
int disconnect_place(int place) {
  std::unique_ptr<connection> unit = take_from_table(place);
  if (!unit) return 0;
  int number = close_connection(*unit);
  if (number == 0) return 0;
  std::string name = std::move(unit->name);
  unit.reset();
  report_failure(number, operation_kind::close, name);
  return number;
}

// What a failed connection gives back while the program is already ending
// after a report (the only time a report returns): a buffer and no file, so
// that whatever its caller still does fails harmlessly.
connection& unconnected() {
  static connection nowhere;
  static const bool prepared = [] {
    nowhere.handle = -1;
    nowhere.cut = true;
    nowhere.buffer.reset(new (std::nothrow) unsigned char[buffer_size + 1]);
    return true;
  }();
  static_cast<void>(prepared);
  return nowhere;
}

}  // namespace

connection& connect_file(std::int32_t unit, std::string_view name_text) {
  const std::string_view name = trimmed_name(name_text);
  {
    std::unique_lock guard(table_lock);
    const int old_place = place_of(unit);
    if (old_place >= 0) {
      // Connecting a connected unit again replaces its connection.
      guard.unlock();
      disconnect_place(old_place);
    }
  }
  std::unique_ptr<connection> made = new_connection(unit, name);
  if (!made) {
    report_failure(failure::out_of_memory, operation_kind::general);
    return unconnected();
  }
  int number;
  {
    std::lock_guard guard(table_lock);
    const int place = first_free_place();
    number = place < 0 ? failure::connection_table_full : open_connection(*made);
    if (number == 0) {
      table[place] = std::move(made);
      return *table[place];
    }
  }
  report_failure(number, operation_kind::open, name);
  return unconnected();
}

void begin_write(connection& unit) {
  int number;
  {
    std::lock_guard guard(unit.lock);
    if (unit.cut) return;
    number = cut_file(unit.handle, unit.offset);
    if (number == 0) unit.cut = true;
  }
  if (number != 0) report_failure(number, operation_kind::write, unit.name);
}

void put_bytes(connection& unit, const unsigned char* bytes, std::size_t count) {
  int number = 0;
  {
    std::lock_guard guard(unit.lock);
    while (count > 0) {
      const std::size_t room = static_cast<std::size_t>(buffer_size - unit.held);
      const std::size_t taken = std::min(room, count);
      std::memcpy(unit.buffer.get() + unit.held, bytes, taken);
      unit.held += static_cast<int>(taken);
      unit.place = unit.held;
      unit.dirty = true;
      bytes += taken;
      count -= taken;
      if (unit.held == buffer_size) {
        number = write_buffer(unit);
        if (number != 0) break;
      }
    }
  }
  if (number != 0) report_failure(number, operation_kind::write, unit.name);
}

void put_bytes(connection& unit, std::string_view bytes) {
  put_bytes(unit, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

int read_block(connection& unit) {
  int number;
  int count = 0;
  {
    std::lock_guard guard(unit.lock);
    number = read_file(unit.handle, unit.buffer.get(), buffer_size, count);
    if (number == 0) {
      unit.held = count;
      unit.place = 0;
      unit.offset += count;
      if (count == 0) unit.end_of_file = true;
      return count;
    }
    unit.held = 0;
    unit.place = 0;
  }
  report_failure(number, operation_kind::read, unit.name);
  return 0;
}

void disconnect_file(std::int32_t unit) {
  int place;
  {
    std::lock_guard guard(table_lock);
    place = place_of(unit);
  }
  if (place >= 0) disconnect_place(place);
}

void close_all_files() {
  for (int place = 0; place < connection_table_size; ++place)
    if (disconnect_place(place) != 0) return;  // the later files stay as they are
}

}  // namespace norvi::files
