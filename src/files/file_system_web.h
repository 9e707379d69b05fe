// The calls behind the browser's file seam: the page's disk, reached through
// the worker script, gathered in one table so that a test can put its own
// function in place of one of them to make a fault the page never makes (a
// failed read, a file created meanwhile, a refused write).
#pragma once

namespace norvi::files {

struct web_file_calls {
  int (*exists)(const char* name, int length);
  // The file's number, or -1 when create_new is set and the file exists, or
  // -2 when it is not set and the file does not.
  int (*open)(const char* name, int length, int create_new);
  double (*size)(int file);
  // The count of bytes read, or -1 when the disk cannot give them.
  int (*read)(int file, double offset, unsigned char* into, int max);
  void (*write)(int file, double offset, const unsigned char* bytes, int count);
  void (*truncate)(int file, double size);
};

// The calls in use; a test may replace entries and must restore them with
// restore_web_file_calls() afterwards.
web_file_calls& web_calls();
void restore_web_file_calls();

}  // namespace norvi::files
