# Installation and packages.
#
# Linux: `cmake --install` lays out bin/norvi, the stand-ins for the editor
# and the plotting program in libexec/norvi (norvi appends that folder, found
# beside its own binary, to the PATH of its commands), the examples in
# share/doc/norvi/examples and the manual page; CPack makes a .deb and a
# source tarball from it.
#
# Windows: the target windows_packages makes norvi-<version>-win64.zip and,
# with makensis, the installer norvi-<version>-win64-setup.exe.

set(NORVI_PACKAGES_DIR ${PROJECT_BINARY_DIR}/packages)
set(NORVI_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)

if(NOT WIN32)
  string(TIMESTAMP NORVI_MANUAL_DATE "%Y-%m-%d" UTC)
  configure_file(${PROJECT_SOURCE_DIR}/docs/norvi.1.in ${NORVI_GENERATED_DIR}/norvi.1 @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/docs/norvi-point.1.in ${NORVI_GENERATED_DIR}/norvi-point.1 @ONLY)

  # The relation bin/ -> ../libexec/norvi is what the program looks for, so
  # these folders are fixed whatever the GNU directory settings say.
  install(TARGETS norvi RUNTIME DESTINATION bin)
  install(TARGETS norvi-point RUNTIME DESTINATION bin)
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/examples/bin/notepad ${PROJECT_SOURCE_DIR}/examples/bin/wgnuplot
          DESTINATION libexec/norvi)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/norvi.d ${PROJECT_SOURCE_DIR}/examples/norvi.gnu
          DESTINATION share/doc/norvi/examples)
  install(FILES ${NORVI_GENERATED_DIR}/norvi.1 ${NORVI_GENERATED_DIR}/norvi-point.1 DESTINATION share/man/man1)

  set(CPACK_PACKAGE_NAME norvi)
  set(CPACK_PACKAGE_VENDOR "norvi")
  set(CPACK_PACKAGE_CONTACT "norvi developers <norvi@localhost>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "calculator for one-dimensional isentropic flow")
  set(CPACK_PACKAGE_DESCRIPTION
      "From an initial and a final Mach number, a number of points and the ratio of
specific heats, norvi fills a table of the area, temperature, pressure and speed
ratios to the sonic state, writes it as a listing and as plot data, shows the
listing and plots it with gnuplot.")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_GENERATOR DEB)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_generator_options.cmake)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The binary is linked statically: it depends on no shared library.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS gnuplot)
  set(CPACK_SOURCE_GENERATOR TGZ)
  set(CPACK_SOURCE_PACKAGE_FILE_NAME norvi-${PROJECT_VERSION})
  set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/\\\\.git$" "/build[^/]*/" "/scratch/" "__pycache__")
  include(CPack)
  return()
endif()

# ---------------------------------------------------------------- Windows

# The icon and the version resource of norvi.exe.
enable_language(RC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/norvi.rc.in ${NORVI_GENERATED_DIR}/norvi.rc @ONLY)
target_sources(norvi PRIVATE ${NORVI_GENERATED_DIR}/norvi.rc)

set(NORVI_WINDOWS_NAME norvi-${PROJECT_VERSION}-win64)
set(NORVI_WINDOWS_STAGE ${PROJECT_BINARY_DIR}/stage/${NORVI_WINDOWS_NAME})
set(NORVI_WINDOWS_ZIP ${NORVI_PACKAGES_DIR}/${NORVI_WINDOWS_NAME}.zip)
set(NORVI_WINDOWS_SETUP ${NORVI_PACKAGES_DIR}/${NORVI_WINDOWS_NAME}-setup.exe)
# A Windows user reads README.txt in Notepad: CR LF line ends.
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in ${NORVI_GENERATED_DIR}/README.txt @ONLY
               NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/norvi.nsi.in ${NORVI_GENERATED_DIR}/norvi.nsi @ONLY)

set(NORVI_WINDOWS_FILES norvi.exe norvi.d norvi.gnu README.txt)
add_custom_command(
  OUTPUT ${NORVI_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${NORVI_WINDOWS_STAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${NORVI_WINDOWS_STAGE} ${NORVI_PACKAGES_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:norvi> ${PROJECT_SOURCE_DIR}/examples/norvi.d
          ${PROJECT_SOURCE_DIR}/examples/norvi.gnu ${NORVI_GENERATED_DIR}/README.txt ${NORVI_WINDOWS_STAGE}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${NORVI_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E chdir ${NORVI_WINDOWS_STAGE}
          ${CMAKE_COMMAND} -E tar cf ${NORVI_WINDOWS_ZIP} --format=zip ${NORVI_WINDOWS_FILES}
  DEPENDS norvi ${PROJECT_SOURCE_DIR}/examples/norvi.d ${PROJECT_SOURCE_DIR}/examples/norvi.gnu
          ${NORVI_GENERATED_DIR}/README.txt
  COMMENT "Windows zip: ${NORVI_WINDOWS_ZIP}"
  VERBATIM)
set(NORVI_WINDOWS_PACKAGES ${NORVI_WINDOWS_ZIP})

find_program(NORVI_MAKENSIS makensis)
if(NORVI_MAKENSIS)
  add_custom_command(
    OUTPUT ${NORVI_WINDOWS_SETUP}
    COMMAND ${NORVI_MAKENSIS} -V2 -NOCD ${NORVI_GENERATED_DIR}/norvi.nsi
    DEPENDS ${NORVI_WINDOWS_ZIP} ${NORVI_GENERATED_DIR}/norvi.nsi
            ${PROJECT_SOURCE_DIR}/packaging/windows/norvi.ico
    COMMENT "Windows installer: ${NORVI_WINDOWS_SETUP}"
    VERBATIM)
  list(APPEND NORVI_WINDOWS_PACKAGES ${NORVI_WINDOWS_SETUP})
else()
  message(STATUS "makensis not found: the Windows installer is not built")
endif()
add_custom_target(windows_packages DEPENDS ${NORVI_WINDOWS_PACKAGES})
