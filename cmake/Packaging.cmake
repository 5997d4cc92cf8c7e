# `make package`: two .deb files of what `make install` puts under /usr.
# relayon-cli holds the unattended run and every file both programs share
# (catalogues, manual pages, completion, the documentation and examples);
# relayon holds the window and the desktop's files, and depends on it.
# Included after every add_subdirectory(), so the install rules below run
# after those of the data files.

set(RELAYON_CLI_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/relayon-cli)
set(RELAYON_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/relayon)

# Debian keeps documentation and manual pages compressed; gzip -n leaves no
# time stamp in them, so two builds of one version give the same package.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(changelog ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${changelog} @ONLY)
add_custom_command(OUTPUT ${changelog}.gz
  COMMAND ${GZIP_EXECUTABLE} -9nkf ${changelog}
  DEPENDS ${changelog}
  VERBATIM)
add_custom_target(relayon_package_docs ALL DEPENDS ${changelog}.gz)
# Debian wants the copyright and the changelog in every package's folder.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${changelog}.gz DESTINATION ${RELAYON_CLI_DOC_DIR}
        COMPONENT cli)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${changelog}.gz DESTINATION ${RELAYON_DOC_DIR}
        COMPONENT window)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${RELAYON_CLI_DOC_DIR} COMPONENT cli)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples DESTINATION ${RELAYON_CLI_DOC_DIR} COMPONENT cli
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                              WORLD_READ WORLD_EXECUTE)
install(CODE "
  foreach(man man1/relayon-cli.1 man5/relayon-task.5)
    set(page \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/\${man}\")
    if(EXISTS \"\${page}\")
      execute_process(COMMAND ${GZIP_EXECUTABLE} -9nf \"\${page}\" COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endforeach()"
  COMPONENT cli)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli window)
set(CPACK_PACKAGE_NAME relayon)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Relayon")
set(CPACK_PACKAGE_CONTACT "Relayon maintainers <maintainers@relayon.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/dist)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE relayon)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://relayon.org")
# Dependencies come from the linked libraries (dpkg-shlibdeps); signing
# needs gpg, which a run without signatures does without.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_CLI_PACKAGE_NAME relayon-cli)
set(CPACK_DEBIAN_CLI_PACKAGE_RECOMMENDS "gnupg")
set(CPACK_COMPONENT_CLI_DISPLAY_NAME "publishes software releases with version info (console)")
# The synopsis line is the summary, the rest the long part; CPack indents
# it and marks the empty line as Debian wants.
set(CPACK_DEBIAN_CLI_DESCRIPTION "publishes software releases with version info (console)
Relayon reads the version of a Windows setup program, copies it under a
versioned name, writes checksums, a signature and version files, copies
the release to local folders and FTP, FTPS or SFTP servers, removes
earlier versions, fills HTML templates and logs every run.

This package holds relayon-cli, the unattended run from a terminal or a
build machine, without the window and its display libraries.")

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME relayon)
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "relayon-cli (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_WINDOW_DESCRIPTION "publishes software releases with version info
Relayon reads the version of a Windows setup program, copies it under a
versioned name, writes checksums, a signature and version files, copies
the release to local folders and FTP, FTPS or SFTP servers, removes
earlier versions, fills HTML templates and logs every run. It runs in a
window or unattended from a terminal.

This package holds the window, its menu entry and the task file type.")
set(CPACK_DEBIAN_WINDOW_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/postinst
  ${PROJECT_SOURCE_DIR}/packaging/postrm)

include(CPack)
