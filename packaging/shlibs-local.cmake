# Run by CPack once the components are staged, before dpkg-shlibdeps: tells
# it that libtarvikd.so.1 comes from libtarvikd1, which is built beside the
# program rather than installed (debian/shlibs.local, read from the
# directory dpkg-shlibdeps runs in, and not packaged).
file(WRITE "${CPACK_TEMPORARY_DIRECTORY}/demo/debian/shlibs.local" "${CPACK_TARVIK_SHLIBS_LOCAL}\n")
