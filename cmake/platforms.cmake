# Every porting knob of norvi in one place: which systems and processors it
# builds for, and which files each takes.
#
# A file behind a seam is named <name>_<suffix>.cpp. A build takes the files
# whose suffix its system lists in NORVI_PLATFORM_SUFFIXES, and the
# floating-point control fp_control_<processor>.cpp of its processor; it
# leaves every other file with a known suffix. The window host,
# window_<host>.cpp, is built apart (the tests put a stand-in in its place).
#
# A new system: a branch below giving its suffixes and its window host, and
# the files of any suffix of its own (a POSIX system other than Linux needs
# its posix_system_<system>.cpp, see src/host/posix_system.h). A new
# processor: its name in NORVI_PROCESSORS and its fp_control_<processor>.cpp,
# and in NORVI_PROCESSORS_WITH_128_BIT_ARITHMETIC when that list says so.

# Every suffix a file may have; a file of another suffix is platform-free.
set(NORVI_ALL_PLATFORM_SUFFIXES posix linux win32 web)
set(NORVI_PROCESSORS x86_64 wasm)

if(WIN32)
  set(NORVI_PLATFORM_SUFFIXES win32)
  set(NORVI_WINDOW_HOST win32)
elseif(EMSCRIPTEN)
  set(NORVI_PLATFORM_SUFFIXES web)
  set(NORVI_WINDOW_HOST web)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(NORVI_PLATFORM_SUFFIXES posix linux)
  set(NORVI_WINDOW_HOST posix)
else()
  message(FATAL_ERROR "norvi has no platform files for ${CMAKE_SYSTEM_NAME}: see cmake/platforms.cmake")
endif()

# The processor, by the names systems give it.
if(EMSCRIPTEN)
  set(NORVI_PROCESSOR wasm)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(NORVI_PROCESSOR x86_64)
else()
  set(NORVI_PROCESSOR ${CMAKE_SYSTEM_PROCESSOR})
endif()
if(NOT NORVI_PROCESSOR IN_LIST NORVI_PROCESSORS)
  message(FATAL_ERROR "norvi has no floating-point control for the processor ${CMAKE_SYSTEM_PROCESSOR}: "
                      "see cmake/platforms.cmake")
endif()

# The processors on which the compiler's 128-bit integer products and shifts
# by a variable count are a few instructions: a 64 by 64 into 128-bit
# multiplication, double-word shifts. Elsewhere (WebAssembly) each of them is
# a call of the compiler's runtime, and the exact arithmetic of the power
# forms them from 32- and 64-bit steps instead (src/flow/wide_integer.h);
# the results are the same bits either way. Add a processor here when its
# compiler multiplies 64 by 64 bits into 128 inline. Measured on the
# relations' powers (bench/README.md): in WebAssembly the word forms take a
# power from 117 to 59 ns (the calls were a third of the run), on x86_64
# they would take it from 32 to 49 ns.
set(NORVI_PROCESSORS_WITH_128_BIT_ARITHMETIC x86_64)
if(NORVI_PROCESSOR IN_LIST NORVI_PROCESSORS_WITH_128_BIT_ARITHMETIC)
  add_compile_definitions(NORVI_NATIVE_128_BIT_ARITHMETIC=1)
else()
  add_compile_definitions(NORVI_NATIVE_128_BIT_ARITHMETIC=0)
endif()

# Of the given sources, those this build takes, into out.
function(norvi_platform_sources out)
  set(kept)
  foreach(source ${ARGN})
    get_filename_component(name ${source} NAME_WE)
    set(take ON)
    foreach(suffix ${NORVI_ALL_PLATFORM_SUFFIXES})
      if(name MATCHES "_${suffix}$" AND NOT suffix IN_LIST NORVI_PLATFORM_SUFFIXES)
        set(take OFF)
      endif()
    endforeach()
    if(name MATCHES "^window_")
      set(take OFF)
    endif()
    if(name MATCHES "^fp_control_" AND NOT name STREQUAL "fp_control_${NORVI_PROCESSOR}")
      set(take OFF)
    endif()
    if(take)
      list(APPEND kept ${source})
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()
