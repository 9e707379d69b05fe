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
set(NORVI_TESTS OFF)
set(NORVI_BENCH OFF)

# What this C++ library lacks of C++20, supplied before any source is read.
add_compile_options("SHELL:-include ${PROJECT_SOURCE_DIR}/web/compat/web_compat.h")
# The floors' libraries optimized as one: a run at a million points takes
# about a sixth less time (bench/README.md).
add_compile_options(-flto)
add_link_options(-flto)

# The page's own files, copied as they are; index.html is filled in with the
# version and the page's policy, and scripts/finish_web_page.py adds the
# service worker's list and the single-file page once gnuplot is built.
set(NORVI_WEB_PAGE_FILES norvi-page.js norvi-store.js norvi-plot.js norvi-point-panel.js norvi-worker.js gnuplot-worker.js
  norvi.css norvi.webmanifest norvi-icon-192.png norvi-icon-512.png THIRD-PARTY.txt sw.js)
# What the page may load and run: its own files only, WebAssembly compiled
# from them, no inline script, style or handler.
set(NORVI_PAGE_POLICY "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; object-src 'none'; base-uri 'none'; form-action 'none'")
set(NORVI_VERSION ${PROJECT_VERSION})

function(norvi_web_executable target)
  target_link_options(${target} PRIVATE
    -sASYNCIFY=1
    -sASYNCIFY_STACK_SIZE=65536
    -sENVIRONMENT=worker
    -sALLOW_MEMORY_GROWTH=1
    -sMAXIMUM_MEMORY=4GB
    # malloc says when memory cannot be had, so that the run ends with its
    # report rather than the module aborting.
    -sABORTING_MALLOC=0
    -sEXIT_RUNTIME=0
    -sFILESYSTEM=0
    "-sEXPORTED_RUNTIME_METHODS=[\"callMain\"]"
    # No eval: the page's policy allows none.
    -sDYNAMIC_EXECUTION=0)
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
  foreach(example norvi.d norvi.gnu)
    add_custom_command(OUTPUT ${page_dir}/example-${example}
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/examples/${example} ${page_dir}/example-${example}
      DEPENDS ${PROJECT_SOURCE_DIR}/examples/${example})
    list(APPEND copied ${page_dir}/example-${example})
  endforeach()
  # The licence; what the page bundles is in its own THIRD-PARTY.txt.
  add_custom_command(OUTPUT ${page_dir}/LICENSE.txt
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${page_dir}/LICENSE.txt
    DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
  list(APPEND copied ${page_dir}/LICENSE.txt)
  configure_file(${PROJECT_SOURCE_DIR}/web/page/index.html ${page_dir}/index.html @ONLY)
  add_custom_target(${target}_page ALL DEPENDS ${copied})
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
    "-sEXPORTED_FUNCTIONS=[\"_norvi_point_solve\",\"_norvi_point_text\"]"
    # No eval: the page's policy allows none.
    -sDYNAMIC_EXECUTION=0
    "-sEXPORTED_RUNTIME_METHODS=[\"ccall\",\"cwrap\"]")
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${NORVI_WEB_OUTPUT_DIR})
endfunction()
