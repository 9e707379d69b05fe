// File connections: units bound to named files, each with one 1024-byte
// buffer, cut at the first write and kept at closing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "files/file_system.h"

namespace norvi::files {

inline constexpr int connection_table_size = 61;
inline constexpr int buffer_size = 1024;
inline constexpr std::size_t file_name_limit = 259;

struct connection {
  std::int32_t unit = 0;
  std::string name;  // as used to open the file
  native_handle handle = 0;
  file_access access = file_access::read_write;
  bool cut = false;          // old content gone (or the file was created)
  bool dirty = false;        // buffer holds bytes not yet written
  bool end_of_file = false;  // a read returned no bytes
  // buffer_size bytes, and one more for the line feed the value reader adds
  // after a short last block.
  std::unique_ptr<unsigned char[]> buffer;
  int held = 0;             // bytes in the buffer
  int place = 0;            // next byte of the buffer to read or write
  std::int64_t offset = 0;  // file offset at the end of what was last read or written
  std::mutex lock;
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

// Reads the next block of at most buffer_size bytes into the buffer (held =
// count, place = 0) and returns the count, 0 at the end of the file.
int read_block(connection& unit);

// Writes out what is buffered, closes the file (keeping it) and frees the unit.
void disconnect_file(std::int32_t unit);

// Disconnects every connection still present, from the first place of the
// table to the last; the exit path calls it once at every end.
void close_all_files();

}  // namespace norvi::files
