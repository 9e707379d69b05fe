// The frame window's menu commands: the window and the programs that drive
// it (the Windows suite) name them from here.
#pragma once

#include <windows.h>

namespace norvi::host {

enum menu_command : UINT {
  command_exit = 100,
  command_copy,
  command_status_bar,
  command_pause,
  command_resume,
  command_cascade,
  command_tile,
  command_arrange_icons,
  command_about,
  first_child_window = 1000,
};

}  // namespace norvi::host
