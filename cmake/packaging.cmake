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

# Who answers for the packages: a release sets the real address. The default
# is a name and an address at a domain kept for examples, which lintian takes
# and which can reach nobody's mailbox by mistake.
set(NORVI_MAINTAINER "the norvi developers <norvi@norvi.example>"
    CACHE STRING "The packages' maintainer, \"Name <address>\"")
# The project's public page, for the .deb's Homepage and the Windows entry's
# links; none by default (the Windows entry then links the installed README).
set(NORVI_HOMEPAGE "" CACHE STRING "The project's home page (an https address), or empty")
# The copyright line of the licence, for the version resource, the installer
# and the Debian copyright file.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE NORVI_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright \\(c\\) " "" NORVI_COPYRIGHT_HOLDERS "${NORVI_COPYRIGHT}")
# Checksums of the packages in a folder, written as sha256sum writes them.
set(NORVI_CHECKSUMS_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/checksums.cmake)

if(NOT WIN32)
  string(TIMESTAMP NORVI_MANUAL_DATE "%Y-%m-%d" UTC)
  configure_file(${PROJECT_SOURCE_DIR}/docs/norvi.1.in ${NORVI_GENERATED_DIR}/norvi.1 @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/docs/norvi-point.1.in ${NORVI_GENERATED_DIR}/norvi-point.1 @ONLY)

  # The documents of a Debian package: the licence in the machine-readable
  # copyright format, and the changelog made from CHANGELOG.md.
  include(${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake)
  set(NORVI_DOC_DIR ${NORVI_GENERATED_DIR}/doc)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md
                                                                 ${PROJECT_SOURCE_DIR}/LICENSE)
  norvi_debian_changelog(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${NORVI_DOC_DIR}/changelog norvi
                         ${PROJECT_VERSION} "${NORVI_MAINTAINER}")
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE NORVI_LICENSE_TEXT)
  string(REGEX REPLACE "\n+$" "" NORVI_LICENSE_TEXT "${NORVI_LICENSE_TEXT}")
  string(REGEX REPLACE "\n\n" "\n.\n" NORVI_LICENSE_TEXT "${NORVI_LICENSE_TEXT}")
  string(REPLACE "\n" "\n " NORVI_LICENSE_TEXT " ${NORVI_LICENSE_TEXT}")
  if(NORVI_HOMEPAGE)
    set(NORVI_COPYRIGHT_SOURCE "Source: ${NORVI_HOMEPAGE}\n")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in ${NORVI_DOC_DIR}/copyright @ONLY)

  # Debian keeps manual pages and changelogs compressed (without a time or a
  # name in the gzip header, so that a build gives the same bytes).
  find_program(NORVI_GZIP gzip REQUIRED)
  set(NORVI_COMPRESSED)
  foreach(document ${NORVI_GENERATED_DIR}/norvi.1 ${NORVI_GENERATED_DIR}/norvi-point.1 ${NORVI_DOC_DIR}/changelog)
    add_custom_command(OUTPUT ${document}.gz
                       COMMAND ${NORVI_GZIP} -9 -n -k -f ${document}
                       DEPENDS ${document}
                       VERBATIM)
    list(APPEND NORVI_COMPRESSED ${document}.gz)
  endforeach()
  add_custom_target(norvi_documents ALL DEPENDS ${NORVI_COMPRESSED})

  # The relation bin/ -> ../libexec/norvi is what the program looks for, so
  # these folders are fixed whatever the GNU directory settings say.
  install(TARGETS norvi RUNTIME DESTINATION bin)
  install(TARGETS norvi-point RUNTIME DESTINATION bin)
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/examples/bin/notepad ${PROJECT_SOURCE_DIR}/examples/bin/wgnuplot
          DESTINATION libexec/norvi)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/norvi.d ${PROJECT_SOURCE_DIR}/examples/norvi.gnu
          DESTINATION share/doc/norvi/examples)
  install(FILES ${NORVI_DOC_DIR}/copyright ${NORVI_DOC_DIR}/changelog.gz ${PROJECT_SOURCE_DIR}/THIRD-PARTY
          DESTINATION share/doc/norvi)
  install(FILES ${NORVI_GENERATED_DIR}/norvi.1.gz ${NORVI_GENERATED_DIR}/norvi-point.1.gz DESTINATION share/man/man1)

  set(CPACK_PACKAGE_NAME norvi)
  set(CPACK_PACKAGE_VENDOR "norvi")
  set(CPACK_PACKAGE_CONTACT "${NORVI_MAINTAINER}")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "calculator for one-dimensional isentropic flow")
  set(CPACK_PACKAGE_DESCRIPTION
      "From an initial and a final Mach number, a number of points and the
ratio of specific heats, norvi fills a table of the area, temperature,
pressure and speed ratios to the sonic state, writes it as a listing and
as plot data, shows the listing and plots it with gnuplot.")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_GENERATOR DEB)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_generator_options.cmake)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  if(NORVI_HOMEPAGE)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${NORVI_HOMEPAGE}")
  endif()
  # Depends: the shared libraries of the binary, as dpkg-shlibdeps finds them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The plot, and the editor that the notepad stand-in chooses.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnuplot, sensible-utils")
  # The package's binary is stripped; the build keeps its own with the symbols.
  set(CPACK_STRIP_FILES ON)
  set(CPACK_SOURCE_GENERATOR TGZ)
  set(CPACK_SOURCE_PACKAGE_FILE_NAME norvi-${PROJECT_VERSION})
  # The sources only: no build, no git, and not the browser suite's npm
  # packages (npm ci brings them back).
  set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/\\\\.git$" "/build[^/]*/" "/scratch/" "__pycache__"
      "/node_modules/")
  include(CPack)
  return()
endif()

# ---------------------------------------------------------------- Windows

# The name of the copyright holders alone, for the version resource and the
# uninstall entry ("the norvi developers").
string(REGEX REPLACE "^[0-9, -]+ " "" NORVI_COPYRIGHT_HOLDERS_NAME "${NORVI_COPYRIGHT_HOLDERS}")

# The icon, the application manifest and the version resource of norvi.exe.
enable_language(RC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/norvi.exe.manifest.in
               ${NORVI_GENERATED_DIR}/norvi.exe.manifest @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/norvi.rc.in ${NORVI_GENERATED_DIR}/norvi.rc @ONLY)
target_sources(norvi PRIVATE ${NORVI_GENERATED_DIR}/norvi.rc)
set_source_files_properties(${NORVI_GENERATED_DIR}/norvi.rc PROPERTIES
                            OBJECT_DEPENDS ${NORVI_GENERATED_DIR}/norvi.exe.manifest)

set(NORVI_WINDOWS_NAME norvi-${PROJECT_VERSION}-win64)
set(NORVI_WINDOWS_STAGE ${PROJECT_BINARY_DIR}/stage/${NORVI_WINDOWS_NAME})
set(NORVI_WINDOWS_ZIP ${NORVI_PACKAGES_DIR}/${NORVI_WINDOWS_NAME}.zip)
set(NORVI_WINDOWS_SETUP ${NORVI_PACKAGES_DIR}/${NORVI_WINDOWS_NAME}-setup.exe)
# A Windows user reads the texts in Notepad: CR LF line ends.
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in ${NORVI_GENERATED_DIR}/README.txt @ONLY
               NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${NORVI_GENERATED_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/THIRD-PARTY ${NORVI_GENERATED_DIR}/THIRD-PARTY.txt @ONLY
               NEWLINE_STYLE CRLF)

# The entry's links: the project's page, or else the installed README.
if(NORVI_HOMEPAGE)
  set(NORVI_WINDOWS_ABOUT_LINK "${NORVI_HOMEPAGE}")
else()
  set(NORVI_WINDOWS_ABOUT_LINK "$INSTDIR\\README.txt")
endif()
set(NORVI_WINDOWS_HELP_LINK "${NORVI_WINDOWS_ABOUT_LINK}")

# Signing: norvi.exe, the installer and its uninstaller are signed with
# osslsigncode when a code-signing certificate and its key are given (PEM
# files; relative names are taken from the source folder); otherwise they
# stay unsigned, and the build says so.
set(NORVI_SIGN_CERT "$ENV{NORVI_SIGN_CERT}" CACHE STRING
    "Code-signing certificate (PEM) for the Windows programs")
set(NORVI_SIGN_KEY "$ENV{NORVI_SIGN_KEY}" CACHE STRING "The certificate's private key (PEM, unencrypted)")
set(NORVI_SIGN_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/sign_windows.cmake)
set(NORVI_SIGNING_STATE ${NORVI_GENERATED_DIR}/signing.txt)
if(NORVI_SIGN_CERT OR NORVI_SIGN_KEY)
  if(NOT NORVI_SIGN_CERT OR NOT NORVI_SIGN_KEY)
    message(FATAL_ERROR "Signing needs both NORVI_SIGN_CERT and NORVI_SIGN_KEY")
  endif()
  get_filename_component(NORVI_SIGN_CERT_PATH "${NORVI_SIGN_CERT}" ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
  get_filename_component(NORVI_SIGN_KEY_PATH "${NORVI_SIGN_KEY}" ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
  find_program(NORVI_OSSLSIGNCODE osslsigncode)
  if(NOT NORVI_OSSLSIGNCODE)
    message(FATAL_ERROR "Signing needs osslsigncode (Debian package osslsigncode)")
  endif()
  set(NORVI_SIGN_COMMAND ${CMAKE_COMMAND} -DCERT=${NORVI_SIGN_CERT_PATH} -DKEY=${NORVI_SIGN_KEY_PATH}
                         -DOSSLSIGNCODE=${NORVI_OSSLSIGNCODE} "-DLINK=${NORVI_HOMEPAGE}")
  set(NORVI_SIGN_INPUTS ${NORVI_SIGN_CERT_PATH} ${NORVI_SIGN_KEY_PATH})
  file(CONFIGURE OUTPUT ${NORVI_SIGNING_STATE} CONTENT "signed with ${NORVI_SIGN_CERT_PATH}\n")
  message(STATUS "Windows programs: signed with ${NORVI_SIGN_CERT_PATH}")
else()
  set(NORVI_SIGN_COMMAND ${CMAKE_COMMAND})
  set(NORVI_SIGN_INPUTS)
  file(CONFIGURE OUTPUT ${NORVI_SIGNING_STATE} CONTENT "not signed\n")
  message(STATUS "Windows programs: not signed (no NORVI_SIGN_CERT and NORVI_SIGN_KEY)")
endif()
list(JOIN NORVI_SIGN_COMMAND "\" \"" NORVI_NSIS_SIGN_COMMAND)
string(CONCAT NORVI_NSIS_UNINSTALLER_SIGNING
    "; The uninstaller, signed (or not) as norvi.exe and the installer are.\n"
    "!uninstfinalize '\"${NORVI_NSIS_SIGN_COMMAND}\" \"-DPROGRAM=%1\" -P \"${NORVI_SIGN_SCRIPT}\"' = 0")
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/norvi.nsi.in ${NORVI_GENERATED_DIR}/norvi.nsi @ONLY)

set(NORVI_WINDOWS_TEXTS README.txt LICENSE.txt THIRD-PARTY.txt)
set(NORVI_WINDOWS_FILES norvi.exe norvi-point.exe norvi.d norvi.gnu ${NORVI_WINDOWS_TEXTS})
list(TRANSFORM NORVI_WINDOWS_TEXTS PREPEND ${NORVI_GENERATED_DIR}/ OUTPUT_VARIABLE NORVI_WINDOWS_TEXT_FILES)
# The staged norvi.exe is the one that ships, and the one signed; the build's
# own stays as the linker wrote it.
add_custom_command(
  OUTPUT ${NORVI_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${NORVI_WINDOWS_STAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${NORVI_WINDOWS_STAGE} ${NORVI_PACKAGES_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:norvi> $<TARGET_FILE:norvi-point> ${PROJECT_SOURCE_DIR}/examples/norvi.d
          ${PROJECT_SOURCE_DIR}/examples/norvi.gnu ${NORVI_WINDOWS_TEXT_FILES} ${NORVI_WINDOWS_STAGE}
  COMMAND ${NORVI_SIGN_COMMAND} -DPROGRAM=${NORVI_WINDOWS_STAGE}/norvi.exe -P ${NORVI_SIGN_SCRIPT}
  COMMAND ${NORVI_SIGN_COMMAND} -DPROGRAM=${NORVI_WINDOWS_STAGE}/norvi-point.exe -P ${NORVI_SIGN_SCRIPT}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${NORVI_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E chdir ${NORVI_WINDOWS_STAGE}
          ${CMAKE_COMMAND} -E tar cf ${NORVI_WINDOWS_ZIP} --format=zip ${NORVI_WINDOWS_FILES}
  DEPENDS norvi norvi-point ${PROJECT_SOURCE_DIR}/examples/norvi.d ${PROJECT_SOURCE_DIR}/examples/norvi.gnu
          ${NORVI_WINDOWS_TEXT_FILES} ${NORVI_SIGNING_STATE} ${NORVI_SIGN_INPUTS} ${NORVI_SIGN_SCRIPT}
  COMMENT "Windows zip: ${NORVI_WINDOWS_ZIP}"
  VERBATIM)
set(NORVI_WINDOWS_PACKAGES ${NORVI_WINDOWS_ZIP})

find_program(NORVI_MAKENSIS makensis)
if(NORVI_MAKENSIS)
  add_custom_command(
    OUTPUT ${NORVI_WINDOWS_SETUP}
    COMMAND ${NORVI_MAKENSIS} -V2 -NOCD ${NORVI_GENERATED_DIR}/norvi.nsi
    COMMAND ${NORVI_SIGN_COMMAND} -DPROGRAM=${NORVI_WINDOWS_SETUP} -P ${NORVI_SIGN_SCRIPT}
    DEPENDS ${NORVI_WINDOWS_ZIP} ${NORVI_GENERATED_DIR}/norvi.nsi
            ${PROJECT_SOURCE_DIR}/packaging/windows/norvi.ico
    COMMENT "Windows installer: ${NORVI_WINDOWS_SETUP}"
    VERBATIM)
  list(APPEND NORVI_WINDOWS_PACKAGES ${NORVI_WINDOWS_SETUP})
else()
  message(STATUS "makensis not found: the Windows installer is not built")
endif()
# SHA256SUMS beside the packages, made anew whenever one of them is.
set(NORVI_WINDOWS_CHECKSUMS ${NORVI_PACKAGES_DIR}/SHA256SUMS)
add_custom_command(
  OUTPUT ${NORVI_WINDOWS_CHECKSUMS}
  COMMAND ${CMAKE_COMMAND} -DFOLDER=${NORVI_PACKAGES_DIR}
          "-DPATTERNS=${NORVI_WINDOWS_NAME}.zip$<SEMICOLON>${NORVI_WINDOWS_NAME}-setup.exe"
          -P ${NORVI_CHECKSUMS_SCRIPT}
  DEPENDS ${NORVI_WINDOWS_PACKAGES} ${NORVI_CHECKSUMS_SCRIPT}
  VERBATIM)
add_custom_target(windows_packages DEPENDS ${NORVI_WINDOWS_PACKAGES} ${NORVI_WINDOWS_CHECKSUMS})
