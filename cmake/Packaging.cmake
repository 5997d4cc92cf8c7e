# `make package`: a .deb of everything `make install` puts under /usr.
# Included after every add_subdirectory(), so the install rules below run
# after those of the data files.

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
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${changelog}.gz DESTINATION ${RELAYON_DOC_DIR})
install(CODE "
  set(man \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1/relayon.1\")
  if(EXISTS \"\${man}\")
    execute_process(COMMAND ${GZIP_EXECUTABLE} -9nf \"\${man}\" COMMAND_ERROR_IS_FATAL ANY)
  endif()")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME relayon)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Relayon")
set(CPACK_PACKAGE_CONTACT "Relayon maintainers <maintainers@relayon.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "publishes software releases with version info")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/dist)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://relayon.org")
# The synopsis line is the summary above; this is the long part.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Relayon reads the version of a Windows setup program, copies it under a
 versioned name, writes checksums, a signature and version files, copies
 the release to local folders and FTP, FTPS or SFTP servers, removes
 earlier versions, fills HTML templates and logs every run. It runs in a
 window or unattended from a terminal.")
# Dependencies come from the linked libraries (dpkg-shlibdeps); signing
# needs gpg, which a run without signatures does without.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnupg")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/postinst
  ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
