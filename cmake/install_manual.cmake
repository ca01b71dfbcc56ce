# Runs at install time: copies the manual page every time, as the launcher
# is. install(FILES) would skip a page that a reconfigure rewrote within the
# second of the last install, taking it for up to date.
dorvane_install_directory("${DORVANE_MANDIR}" mandir)
set(installed "${mandir}/${DORVANE_NAME}.1")
set(page "$ENV{DESTDIR}${installed}")
get_filename_component(dir "${page}" DIRECTORY)
message(STATUS "Installing: ${page}")
file(MAKE_DIRECTORY "${dir}")
file(COPY_FILE "${DORVANE_MANUAL}" "${page}" RESULT failed)
if(failed)
    message(FATAL_ERROR "could not copy the manual page to ${page}: ${failed}")
endif()
file(CHMOD "${page}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${installed}")
