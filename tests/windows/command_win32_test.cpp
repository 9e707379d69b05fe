// The Win32 command seam against the real system (run under Windows or
// Wine): the choice of interpreter from COMSPEC and PATH, the success flag and
// the command text as the interpreter gets it.
#include <windows.h>

#include <string>

#include "small_check.h"
#include "scratch_files.h"
#include "host/command.h"

namespace {

using norvi::windows_test::enter_fresh_folder;
using norvi::windows_test::exists;
using norvi::windows_test::read_whole_file;

using norvi::host::run_command;

std::string environment_value(const char* name) {
  char value[32768];
  const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

std::string full_path(const std::string& name) {
  char path[MAX_PATH];
  GetFullPathNameA(name.c_str(), MAX_PATH, path, nullptr);
  return path;
}

// The environment as the process found it, put back after every case.
const std::string original_comspec = environment_value("COMSPEC");
const std::string original_path = environment_value("PATH");

void restore_environment() {
  SetEnvironmentVariableA("COMSPEC", original_comspec.c_str());
  SetEnvironmentVariableA("PATH", original_path.c_str());
}

// Runs an echo into the named file; true when the interpreter wrote it.
bool echo_ran(const std::string& marker) {
  DeleteFileA(marker.c_str());
  return run_command("echo ran>" + marker) == 1 && read_whole_file(marker) == "ran\r\n";
}

void comspec_runs_the_command() {
  CHECK(!original_comspec.empty());
  CHECK(echo_ran("comspec.txt"));
}

void exit_code_minus_one_counts_as_not_run() {
  CHECK_EQ(run_command("exit 0"), 1);
  CHECK_EQ(run_command("exit 7"), 1);
  CHECK_EQ(run_command("exit -1"), 0);
  CHECK_EQ(run_command("no-such-program-anywhere >nul 2>&1"), 1);
}

void trailing_blanks_removed_leading_kept() {
  DeleteFileA("blanks.txt");
  CHECK_EQ(run_command(">blanks.txt echo abc   "), 1);
  CHECK_EQ(read_whole_file("blanks.txt"), std::string("abc\r\n"));
  // Blanks inside the text and a trailing tab stay.
  CHECK_EQ(run_command(">blanks.txt echo a  b\t  "), 1);
  CHECK_EQ(read_whole_file("blanks.txt"), std::string("a  b\t\r\n"));
}

void fallback_when_comspec_unset() {
  SetEnvironmentVariableA("COMSPEC", nullptr);
  CHECK(echo_ran("unset.txt"));
  restore_environment();
}

void fallback_when_comspec_names_a_missing_file() {
  SetEnvironmentVariableA("COMSPEC", "C:\\no-such-folder\\cmd.exe");
  CHECK(echo_ran("missing-folder.txt"));
  SetEnvironmentVariableA("COMSPEC", full_path("no-such-interpreter.exe").c_str());
  CHECK(echo_ran("missing-file.txt"));
  restore_environment();
}

// Found, but not a program: final, the fallback is not tried.
void no_fallback_when_comspec_is_no_program() {
  const HANDLE file = CreateFileA("not-a-program.exe", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(file, "just some text\r\n", 16, &written, nullptr);
  CloseHandle(file);
  SetEnvironmentVariableA("COMSPEC", full_path("not-a-program.exe").c_str());
  DeleteFileA("no-program.txt");
  CHECK_EQ(run_command("echo ran>no-program.txt"), 0);
  CHECK(!exists("no-program.txt"));
  restore_environment();
}

// The variable's name is matched without regard to case: a COMSPEC spelt
// otherwise is still the one used, so a useless one gives 0.
void comspec_name_matched_without_case() {
  SetEnvironmentVariableA("COMSPEC", nullptr);
  SetEnvironmentVariableA("ComSpec", full_path("not-a-program.exe").c_str());
  CHECK_EQ(run_command("exit 0"), 0);
  SetEnvironmentVariableA("ComSpec", nullptr);
  restore_environment();
}

void fallback_searches_path_in_order() {
  SetEnvironmentVariableA("COMSPEC", nullptr);
  const std::string folders = "C:\\no-such-folder;;" + original_path;
  SetEnvironmentVariableA("PATH", folders.c_str());
  CHECK(echo_ran("path-order.txt"));
  SetEnvironmentVariableA("PATH", "C:\\no-such-folder;C:\\");
  CHECK_EQ(run_command("exit 0"), 0);
  SetEnvironmentVariableA("PATH", nullptr);
  CHECK_EQ(run_command("exit 0"), 0);
  restore_environment();
}

// The system's interpreter here takes no such long lines; this program stands
// in for it ("<this program> /c <text>" ends at once with 0).
void overlong_command_line_not_run() {
  char own_path[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, own_path, MAX_PATH);
  SetEnvironmentVariableA("COMSPEC", own_path);
  const std::size_t room = 32763 - (std::string(own_path).size() + 4);
  CHECK_EQ(run_command(std::string(room, 'x')), 1);
  CHECK_EQ(run_command(std::string(room + 1, 'x')), 0);
  // Trailing blanks do not count.
  CHECK_EQ(run_command(std::string(room, 'x') + "     "), 1);
  restore_environment();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "/c") return 0;  // standing in for an interpreter
  enter_fresh_folder("command-seam");
  return norvi::small_test::run_cases({
      {"COMSPEC runs the command", comspec_runs_the_command},
      {"exit code -1 counts as not run", exit_code_minus_one_counts_as_not_run},
      {"trailing blanks removed, leading kept", trailing_blanks_removed_leading_kept},
      {"fallback when COMSPEC unset", fallback_when_comspec_unset},
      {"fallback when COMSPEC names a missing file", fallback_when_comspec_names_a_missing_file},
      {"no fallback when COMSPEC is no program", no_fallback_when_comspec_is_no_program},
      {"COMSPEC name matched without case", comspec_name_matched_without_case},
      {"fallback searches PATH in order", fallback_searches_path_in_order},
      {"overlong command line not run", overlong_command_line_not_run},
  });
}
