# The browser build (Emscripten): norvi.js and norvi.wasm, run in a Web Worker
# of the page in web/page. Included by CMakeLists.txt when EMSCRIPTEN is set.
#
# The run waits for the page (the editor, the report boxes, the end-of-run
# question) by suspending the WebAssembly stack (Asyncify), so no threads and
# no shared memory are needed: the page is served by any static file server.

# One thread: no pthreads, so the threads library is an empty target.
if(NOT TARGET Threads::Threads)
  add_library(Threads::Threads INTERFACE IMPORTED)
endif()
set(NORVI_STATIC_LINK OFF)
set(NORVI_TESTS OFF)
set(NORVI_BENCH OFF)

# What this C++ library lacks of C++20, supplied before any source is read.
add_compile_options("SHELL:-include ${PROJECT_SOURCE_DIR}/web/compat/web_compat.h")

set(NORVI_WEB_PAGE_FILES index.html norvi-page.js norvi-worker.js norvi-plot.js norvi.css)

function(norvi_web_executable target)
  target_link_options(${target} PRIVATE
    -sASYNCIFY=1
    -sASYNCIFY_STACK_SIZE=65536
    -sENVIRONMENT=worker
    -sALLOW_MEMORY_GROWTH=1
    -sMAXIMUM_MEMORY=4GB
    -sEXIT_RUNTIME=0
    -sFILESYSTEM=0
    "-sEXPORTED_RUNTIME_METHODS=[\"callMain\"]")
  # The page beside the program: norvi.js, norvi.wasm and these files are the
  # whole of the folder that is served.
  set(page_dir ${NORVI_WEB_OUTPUT_DIR})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${page_dir})
  set(copied)
  foreach(file ${NORVI_WEB_PAGE_FILES})
    add_custom_command(OUTPUT ${page_dir}/${file}
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/web/page/${file} ${page_dir}/${file}
      DEPENDS ${PROJECT_SOURCE_DIR}/web/page/${file})
    list(APPEND copied ${page_dir}/${file})
  endforeach()
  add_custom_command(OUTPUT ${page_dir}/example-norvi.d
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/examples/norvi.d ${page_dir}/example-norvi.d
    DEPENDS ${PROJECT_SOURCE_DIR}/examples/norvi.d)
  add_custom_target(${target}_page ALL DEPENDS ${copied} ${page_dir}/example-norvi.d)
endfunction()

if(NOT NORVI_WEB_OUTPUT_DIR)
  set(NORVI_WEB_OUTPUT_DIR ${CMAKE_BINARY_DIR}/page)
endif()

# norvi-point's solver for the page: norvi-point.js and norvi-point.wasm, a
# module of its own beside norvi's (no Asyncify, no worker needed; the
# default stack of 5 MB holds the widest precision's numbers). The page
# creates it with createNorviPoint() and calls
#   _norvi_point_solve(known, value, gamma, branch, radians)
# (C strings in, a JSON object out: norvi-point's --format json record).
function(norvi_point_web_module target)
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE norvi_point_front)
  target_link_options(${target} PRIVATE
    -sMODULARIZE=1
    -sEXPORT_NAME=createNorviPoint
    -sENVIRONMENT=web,worker,node
    -sALLOW_MEMORY_GROWTH=1
    -sFILESYSTEM=0
    "-sEXPORTED_FUNCTIONS=[\"_norvi_point_solve\"]"
    "-sEXPORTED_RUNTIME_METHODS=[\"ccall\",\"cwrap\"]")
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${NORVI_WEB_OUTPUT_DIR})
endfunction()
