# Runs at install time, first: where the install steps put their files. A
# relative directory is taken under the prefix that the install is given
# (cmake --install --prefix), which only install time knows.
function(dorvane_install_directory dir out)
    if(NOT IS_ABSOLUTE "${dir}")
        set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
    endif()
    set(${out} "${dir}" PARENT_SCOPE)
endfunction()
