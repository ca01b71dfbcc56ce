# Runs at install time: copies the manual pages every time, as the launcher
# is. install(FILES) would skip a page that a reconfigure rewrote within the
# second of the last install, taking it for up to date.
foreach(built IN LISTS DORVANE_MANUALS)
    get_filename_component(name "${built}" NAME)
    string(REGEX REPLACE ".*[.]" "" section "${name}")
    dorvane_install_directory("${DORVANE_MANDIR}/man${section}" mandir)
    set(installed "${mandir}/${name}")
    set(page "$ENV{DESTDIR}${installed}")
    get_filename_component(dir "${page}" DIRECTORY)
    message(STATUS "Installing: ${page}")
    file(MAKE_DIRECTORY "${dir}")
    file(COPY_FILE "${built}" "${page}" RESULT failed)
    if(failed)
        message(FATAL_ERROR "could not copy the manual page to ${page}: ${failed}")
    endif()
    file(CHMOD "${page}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${installed}")
endforeach()
