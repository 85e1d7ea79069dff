# What `cmake --install` puts under a prefix, and the Debian package CPack makes of it
# (`cpack -G DEB` in a build folder). The layout is the one set at the top of CMakeLists.txt.

install(TARGETS skanvo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
get_property(skanvo_shared_libraries GLOBAL PROPERTY SKANVO_SHARED_LIBRARIES)
install(TARGETS ${skanvo_shared_libraries} LIBRARY DESTINATION ${SKANVO_INSTALL_LIBDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/ DESTINATION ${SKANVO_INSTALL_RESOURCEDIR})

# The manual page is written from the program's own help, so it documents whatever commands the
# table holds; it is remade whenever the program is relinked.
find_program(HELP2MAN_PROGRAM help2man REQUIRED)
set(skanvo_manual ${CMAKE_BINARY_DIR}/man/skanvo.1)
add_custom_command(
  OUTPUT ${skanvo_manual}
  COMMAND ${CMAKE_COMMAND} -E env HELP2MAN=${HELP2MAN_PROGRAM}
          bash ${CMAKE_SOURCE_DIR}/packaging/skanvo-manual.sh $<TARGET_FILE:skanvo> ${skanvo_manual}
  DEPENDS skanvo ${CMAKE_SOURCE_DIR}/packaging/skanvo-manual.sh ${CMAKE_SOURCE_DIR}/packaging/skanvo.h2m
  COMMENT "Writing the manual page from skanvo's help"
  VERBATIM)
add_custom_target(skanvo_manual ALL DEPENDS ${skanvo_manual})
install(FILES ${skanvo_manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The completion script asks the installed program for its candidates, so it never goes stale.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/skanvo.bash RENAME skanvo
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME skanvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "document scanner: photos of paper pages into straightened, enhanced documents")
set(CPACK_PACKAGE_DESCRIPTION
    "Skanvo finds the page edges in photographs or image files of paper pages, straightens each page,\n"
    "enhances it, and keeps the pages as multi-page documents that can be written as PDF.")
set(CPACK_PACKAGE_CONTACT "Skanvo maintainers <maintainers@users.noreply.c-seed-83497586.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# Library packages come from the binaries (dpkg-shlibdeps); what is only opened at run time is
# named here: the fonts the page drawing asks fontconfig for.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl and Tesseract are opened at run time, so the package's library scan does not see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-open-sans, fonts-liberation2, libcurl4, libtesseract5")
include(CPack)

# The tests install the build into scratch folders and pack it (packaging/tests). Packing runs
# dpkg-shlibdeps over every binary, the longest single test: it is started first (COST) so that
# it overlaps the rest of the run.
skanvo_tests(Skanvo_packaging_tests packaging PROPERTIES TIMEOUT 1800 COST 10000)
if(TARGET Skanvo_packaging_tests)
  target_compile_definitions(Skanvo_packaging_tests PRIVATE
    SKANVO_CMAKE_COMMAND="${CMAKE_COMMAND}" SKANVO_CPACK_COMMAND="${CMAKE_CPACK_COMMAND}")
endif()
