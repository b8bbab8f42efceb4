# Run at install time, when the prefix is final: writes tarvikd.pc from
# pc_template to pc_output. Installed to the system's own prefix, it names
# plain paths, which pkg-config knows as the system's and leaves off the
# command line; anywhere else, paths found from where the file lies, so that
# the install can be moved.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" OR CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
    set(pc_prefix "${CMAKE_INSTALL_PREFIX}")
else()
    file(RELATIVE_PATH pc_prefix "/${pc_libdir}/pkgconfig" "/")
    string(REGEX REPLACE "/$" "" pc_prefix "\${pcfiledir}/${pc_prefix}")
endif()
configure_file("${pc_template}" "${pc_output}" @ONLY)
