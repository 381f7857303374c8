# Read by cpack before it builds a package: a Debian package built without dpkg-shlibdeps
# would name none of the program's libraries in its Depends and fail to start once installed.
if(CPACK_GENERATOR STREQUAL "DEB")
    find_program(CORVANE_DPKG_SHLIBDEPS dpkg-shlibdeps)
    if(NOT CORVANE_DPKG_SHLIBDEPS)
        message(FATAL_ERROR "dpkg-shlibdeps is missing, so the package's dependencies cannot be "
                            "found: run scripts/install-deps.sh package")
    endif()
endif()
