# Writes SHA256SUMS into a folder of packages, in the form that
# `sha256sum -c SHA256SUMS` checks: the SHA-256 of each file named, two
# spaces, its name.
#
#   cmake -DFOLDER=<folder> -DPATTERNS="<glob>;<glob>" -P checksums.cmake
set(globs)
foreach(pattern IN LISTS PATTERNS)
  list(APPEND globs ${FOLDER}/${pattern})
endforeach()
file(GLOB packages LIST_DIRECTORIES false RELATIVE ${FOLDER} ${globs})
list(REMOVE_ITEM packages SHA256SUMS)
list(SORT packages)
set(sums "")
foreach(package IN LISTS packages)
  file(SHA256 ${FOLDER}/${package} sum)
  string(APPEND sums "${sum}  ${package}\n")
endforeach()
file(WRITE ${FOLDER}/SHA256SUMS "${sums}")
message(STATUS "Checksums: ${FOLDER}/SHA256SUMS")
