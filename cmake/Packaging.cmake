# Installing and packaging: `make package` builds a .deb with the game in /usr/games, the tools in /usr/bin,
# the levels, scenes and the generated art and sound in /usr/share/games/plonkaroo, a desktop entry, the
# icon our art generator paints, manual pages made from each program's --help and the copyright file.
include(GNUInstallDirs)
set(PLONKAROO_DATADIR ${CMAKE_INSTALL_DATADIR}/games/plonkaroo)
set(PLONKAROO_GEN ${CMAKE_BINARY_DIR}/gen)

install(TARGETS plonkaroo RUNTIME DESTINATION games)
install(TARGETS plonkaroo-levels plonkaroo-data plonkaroo-server plonkaroo-pack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PLONKAROO_ASSETS}/ DESTINATION ${PLONKAROO_DATADIR}/assets)
install(DIRECTORY ${PLONKAROO_GEN}/atlas ${PLONKAROO_GEN}/Sounds DESTINATION ${PLONKAROO_DATADIR}/gen
        PATTERN "app_icon.png" EXCLUDE)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/plonkaroo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PLONKAROO_GEN}/atlas/app_icon.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
        RENAME plonkaroo.png)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/plonkaroo)

# Manual pages from --help and --version, at build time.
find_program(HELP2MAN help2man REQUIRED)
set(PLONKAROO_MAN ${PLONKAROO_GEN}/man)
set(plonkaroo_man_section 6)
set(plonkaroo_man_name "a match-3 puzzle game")
set(plonkaroo-levels_man_name "the level designer's tool for Plonkaroo")
set(plonkaroo-data_man_name "inspect and change a Plonkaroo player's saved data")
set(plonkaroo-server_man_name "the Plonkaroo cloud service")
set(plonkaroo-pack_man_name "build a Plonkaroo level-pack archive")
set(man_pages "")
foreach(program plonkaroo plonkaroo-levels plonkaroo-data plonkaroo-server plonkaroo-pack)
  set(section 1)
  if(DEFINED ${program}_man_section)
    set(section ${${program}_man_section})
  endif()
  set(page ${PLONKAROO_MAN}/${program}.${section}.gz)
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PLONKAROO_MAN}
    COMMAND ${HELP2MAN} --no-info --section=${section} --name=${${program}_man_name} --version-string=${PROJECT_VERSION}
            --output=${PLONKAROO_MAN}/${program}.${section} $<TARGET_FILE:${program}>
    COMMAND gzip -9nf ${PLONKAROO_MAN}/${program}.${section}
    DEPENDS ${program}
    COMMENT "Writing the manual page of ${program}"
    VERBATIM)
  list(APPEND man_pages ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(plonkaroo-man ALL DEPENDS ${man_pages})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME plonkaroo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Plonkaroo developers")
set(CPACK_PACKAGE_CONTACT "The Plonkaroo developers <support@plonkaroo.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "match-3 puzzle game with jellies, obstacles and boosters")
set(CPACK_PACKAGE_DESCRIPTION "Swap neighbouring jellies to make lines of three or more: lines clear, pieces
fall, new jellies drop in and cascades resolve. Levels have move limits, goals, crocodiles, spreading lava,
jumping bags and ice, boosters bought with jewels, and a bonus phase. Progress is kept on a map of levels
and can be synchronised with the game's own server, which the package includes with the level tool.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-quicksand, fonts-dejavu-core, xdg-utils")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)
