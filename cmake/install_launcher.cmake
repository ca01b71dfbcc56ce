# Runs at install time. The group is checked before anything is installed,
# and the launcher is made whole under a temporary name and then renamed over
# the old one, so a failed install leaves an existing one as it was. chown
# clears the set-ID bits, so the group comes first and the mode last.
dorvane_install_directory("${DORVANE_BINDIR}" bindir)
set(installed "${bindir}/${DORVANE_NAME}")
set(launcher "$ENV{DESTDIR}${installed}")
get_filename_component(dir "${launcher}" DIRECTORY)
set(staged "${dir}/.${DORVANE_NAME}.new")

foreach(setting IN ITEMS DORVANE_GROUP DORVANE_CALLERS)
    if(NOT ${setting} STREQUAL "")
        execute_process(COMMAND getent group "${${setting}}" RESULT_VARIABLE known OUTPUT_QUIET ERROR_QUIET)
        if(NOT known EQUAL 0)
            message(FATAL_ERROR "${setting} names no group on this system: '${${setting}}'; nothing was installed")
        endif()
    endif()
endforeach()

function(put_in_place)
    file(MAKE_DIRECTORY "${dir}")
    file(REMOVE "${staged}")
    file(COPY_FILE "${DORVANE_BUILT}" "${staged}" RESULT failed)
    if(failed)
        message(FATAL_ERROR "could not copy the launcher to ${staged}: ${failed}")
    endif()
    # The callers' group gets in through an access control list, and only
    # it: the mode leaves others out. The list comes after the mode, which
    # would otherwise change its mask.
    if(DORVANE_GROUP STREQUAL "")
        set(steps "chmod;0755")
    elseif(DORVANE_CALLERS STREQUAL "")
        set(steps "chown;root:${DORVANE_GROUP};chmod;2755")
    else()
        set(steps "chown;root:${DORVANE_GROUP};chmod;2750;setfacl;--modify=group:${DORVANE_CALLERS}:r-x")
    endif()
    while(steps)
        list(POP_FRONT steps command argument)
        execute_process(COMMAND ${command} ${argument} "${staged}" RESULT_VARIABLE failed ERROR_VARIABLE why)
        if(NOT failed EQUAL 0)
            file(REMOVE "${staged}")
            message(FATAL_ERROR "${command} ${argument} ${launcher} failed: ${why}an existing launcher was left as it was")
        endif()
    endwhile()
    # Whoever holds the old launcher open (an O_PATH descriptor will do) can
    # still execute it through /proc once it is renamed over: it loses its
    # set-ID and execute bits first, as dpkg does with a set-ID file.
    if(EXISTS "${launcher}" AND NOT IS_SYMLINK "${launcher}" AND NOT IS_DIRECTORY "${launcher}")
        file(CHMOD "${launcher}" PERMISSIONS OWNER_READ OWNER_WRITE)
    endif()
    file(RENAME "${staged}" "${launcher}")
endfunction()

message(STATUS "Installing: ${launcher}")
put_in_place()
# The manifest names files without DESTDIR, as CMake's own entries do.
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${installed}")
if(DORVANE_GROUP STREQUAL "" AND DEFINED ENV{DESTDIR})
    message(STATUS "Installed ${launcher} without set-group-ID (mode 0755), as staged for packaging: the group comes from the package's install script")
elseif(DORVANE_GROUP STREQUAL "")
    message(STATUS "Installed ${launcher} without set-group-ID (mode 0755): set DORVANE_GROUP to install it set-group-ID")
elseif(DORVANE_CALLERS STREQUAL "")
    message(STATUS "Installed ${launcher} as root:${DORVANE_GROUP}, mode 2755")
else()
    message(STATUS "Installed ${launcher} as root:${DORVANE_GROUP}, mode 2750, which only the group ${DORVANE_CALLERS} may run")
endif()
