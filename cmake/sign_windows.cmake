# Signs one Windows program in place with osslsigncode (Authenticode, SHA-256)
# when a certificate and its key are given, and says what it did either way.
#
#   cmake [-DCERT=<pem> -DKEY=<pem> -DOSSLSIGNCODE=<program> -DLINK=<url>]
#         -DPROGRAM=<file.exe> -P sign_windows.cmake
#
# No time stamp is asked for: that needs a time-stamping server on the
# network, and a build has none.
if(NOT CERT OR NOT KEY)
  message(STATUS "Not signed (no NORVI_SIGN_CERT and NORVI_SIGN_KEY): ${PROGRAM}")
  return()
endif()
set(link_option)
if(LINK)
  set(link_option -i ${LINK})
endif()
file(REMOVE ${PROGRAM}.signed)
execute_process(
  COMMAND ${OSSLSIGNCODE} sign -certs ${CERT} -key ${KEY} -h sha256 -n norvi ${link_option}
          -in ${PROGRAM} -out ${PROGRAM}.signed
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  file(REMOVE ${PROGRAM}.signed)
  message(FATAL_ERROR "osslsigncode could not sign ${PROGRAM}:\n${output}")
endif()
file(RENAME ${PROGRAM}.signed ${PROGRAM})
message(STATUS "Signed with ${CERT}: ${PROGRAM}")
