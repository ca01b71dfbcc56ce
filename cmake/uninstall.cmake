# Removes what the install of one build tree put in place, by its manifest,
# which names each file under the prefix it was installed with, and then the
# directories that the install made, where they are empty; DESTDIR, when the
# install had one, must be given again.
#   [DESTDIR=...] cmake -DMANIFEST=BUILD/install_manifest.txt -P cmake/uninstall.cmake
if(NOT EXISTS "${MANIFEST}")
    message(FATAL_ERROR "no install manifest at '${MANIFEST}': nothing was installed from this build tree")
endif()
file(STRINGS "${MANIFEST}" installed)
set(directories)
foreach(file IN LISTS installed)
    set(path "$ENV{DESTDIR}${file}")
    if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
        list(APPEND directories "${path}")
    elseif(EXISTS "${path}" OR IS_SYMLINK "${path}")
        message(STATUS "Removing: ${path}")
        # A descriptor held open on a set-ID file outlives the name: the
        # file loses its set-ID and execute bits first, as dpkg does.
        if(NOT IS_SYMLINK "${path}")
            file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE)
        endif()
        file(REMOVE "${path}")
    else()
        message(STATUS "Already gone: ${path}")
    endif()
endforeach()
# A directory sorts before what it holds; reversed, each comes after.
list(SORT directories)
list(REVERSE directories)
foreach(path IN LISTS directories)
    file(GLOB left LIST_DIRECTORIES true "${path}/*" "${path}/.*")
    if(left)
        message(STATUS "Kept, not empty: ${path}")
    else()
        message(STATUS "Removing: ${path}")
        file(REMOVE_RECURSE "${path}")
    endif()
endforeach()
