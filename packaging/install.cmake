# Installation (cmake --install build [--prefix DIR]) and the Debian package
# (cpack -G DEB in the build directory). The program looks for its data files
# beside itself and in ../share/qora, so these places are fixed.
install(TARGETS qora RUNTIME DESTINATION bin)
if(TARGET qorakeep)
  install(TARGETS qorakeep RUNTIME DESTINATION bin)
endif()
install(FILES ${CMAKE_BINARY_DIR}/QORAH.MSG DESTINATION share/qora)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/PLATFORM-CHOICES.md
        DESTINATION share/doc/qora)

# The help viewer and the reference in its three forms: the text book beside
# the help file, qora(1) (its source is the page itself), the HTML page.
install(TARGETS qoraview RUNTIME DESTINATION bin)
install(FILES ${CMAKE_BINARY_DIR}/qora-reference.txt DESTINATION share/qora)
install(FILES ${CMAKE_SOURCE_DIR}/docs/qora.1 DESTINATION share/man/man1)
install(FILES ${CMAKE_BINARY_DIR}/qora-reference.html DESTINATION share/doc/qora)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qora)
set(CPACK_PACKAGE_VERSION 1.1)  # the version VER reports
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command processor for OS/2-style batch files and an interactive shell")
set(CPACK_PACKAGE_DESCRIPTION
    "QORA is a text-mode command processor in the tradition of the OS/2 shells:\n\
.BTM and .CMD batch files (REXX too), a line editor with history recall,\n\
aliases, compound commands and pipes, and the DIR/COPY/LIST/SELECT family.\n\
QORAKEEP keeps the shared alias and history lists between shells.")
set(CPACK_PACKAGE_CONTACT "QORA developers <qora@localhost>" CACHE STRING "Maintainer of the Debian package")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION shells)
set(CPACK_STRIP_FILES ON)
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
# The session host loads libvterm when it starts: no link records it.
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  if(VTERM_FOUND)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libvterm0")
  endif()
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
  if(VTERM_FOUND)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libvterm0")
  endif()
endif()
# REXX programs load the interpreter when the first one runs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libregina3")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "tmux")

# The maintainer scripts list the installed program in /etc/shells.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(QORA_INSTALLED_PROGRAM ${CPACK_PACKAGING_INSTALL_PREFIX}/bin/qora)
foreach(script postinst postrm)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${script}.in ${CMAKE_BINARY_DIR}/debian/${script} @ONLY)
  file(CHMOD ${CMAKE_BINARY_DIR}/debian/${script} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/postinst ${CMAKE_BINARY_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
