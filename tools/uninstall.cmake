# Removes what the user install put under PREFIX, as its list in the
# program folder names it:  cmake -DPREFIX=<prefix> -P uninstall.cmake
# The settings file stays, and so does the program folder while anything
# the install did not put there is left in it.
if(NOT PREFIX)
    message(FATAL_ERROR "usage: cmake -DPREFIX=<install prefix> -P uninstall.cmake")
endif()
set(program_dir "${PREFIX}/share/velnor-radio")
set(list "${program_dir}/installed-files.txt")
if(NOT EXISTS "${list}")
    message(FATAL_ERROR "nothing to remove: ${list} does not exist")
endif()
file(STRINGS "${list}" files)
foreach(file IN LISTS files)
    # Only paths inside the prefix, and never the settings file.
    if(file MATCHES "^/|(^|/)\\.\\.(/|$)" OR file MATCHES "(^|/)user_radio\\.rqt$")
        message(WARNING "left alone: ${file}")
        continue()
    endif()
    if(EXISTS "${PREFIX}/${file}" OR IS_SYMLINK "${PREFIX}/${file}")
        message(STATUS "Removing: ${PREFIX}/${file}")
        file(REMOVE "${PREFIX}/${file}")
    endif()
endforeach()
file(GLOB left LIST_DIRECTORIES true "${program_dir}/*" "${program_dir}/.*")
if(NOT left AND IS_DIRECTORY "${program_dir}")
    file(REMOVE_RECURSE "${program_dir}")
    message(STATUS "Removing: ${program_dir}")
endif()
