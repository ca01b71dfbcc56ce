# Runs at install time. chown clears the set-ID bits, so the group comes first
# and the mode last.
if(IS_ABSOLUTE "${DORVANE_BINDIR}")
    set(launcher "$ENV{DESTDIR}${DORVANE_BINDIR}/dorvane")
else()
    set(launcher "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${DORVANE_BINDIR}/dorvane")
endif()

if(DORVANE_GROUP STREQUAL "")
    message(STATUS "Installed ${launcher} without set-group-ID (mode 0755): set DORVANE_GROUP to install it set-group-ID")
    return()
endif()

execute_process(COMMAND getent group "${DORVANE_GROUP}"
    RESULT_VARIABLE known OUTPUT_QUIET ERROR_QUIET)
if(NOT known EQUAL 0)
    message(FATAL_ERROR "DORVANE_GROUP names no group on this system: '${DORVANE_GROUP}'")
endif()

execute_process(COMMAND chown "root:${DORVANE_GROUP}" "${launcher}"
    RESULT_VARIABLE failed ERROR_VARIABLE why)
if(NOT failed EQUAL 0)
    message(FATAL_ERROR "could not give ${launcher} to root:${DORVANE_GROUP}: ${why}")
endif()
execute_process(COMMAND chmod 2755 "${launcher}"
    RESULT_VARIABLE failed ERROR_VARIABLE why)
if(NOT failed EQUAL 0)
    message(FATAL_ERROR "could not make ${launcher} set-group-ID: ${why}")
endif()
message(STATUS "Installed ${launcher} as root:${DORVANE_GROUP}, mode 2755")
