# Runs at install time, before anything is installed: notes the directories
# that the install will make for its files, so that uninstall can remove them
# again (when empty) and leave those that were there before.
set(dorvane_new_directories)
foreach(relative IN LISTS DORVANE_DIRECTORIES)
    dorvane_install_directory("${relative}" dir)
    while(NOT IS_DIRECTORY "$ENV{DESTDIR}${dir}" AND NOT dir STREQUAL "/")
        list(APPEND dorvane_new_directories "${dir}")
        get_filename_component(dir "${dir}" DIRECTORY)
    endwhile()
endforeach()
list(REMOVE_DUPLICATES dorvane_new_directories)
# A second install from the same tree finds the directories that the first
# made: they stay noted, so that uninstall still removes them.
if(EXISTS "${DORVANE_MANIFEST}")
    file(STRINGS "${DORVANE_MANIFEST}" earlier)
    foreach(path IN LISTS earlier)
        if(IS_DIRECTORY "$ENV{DESTDIR}${path}" AND NOT IS_SYMLINK "$ENV{DESTDIR}${path}")
            list(APPEND dorvane_new_directories "${path}")
        endif()
    endforeach()
    list(REMOVE_DUPLICATES dorvane_new_directories)
endif()
