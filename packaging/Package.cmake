# Install layout and the Debian package (CPack's DEB generator). Build it
# with scripts/package.sh.
include(GNUInstallDirs)

# udev and systemd read their packaged files from /lib on Debian 12.
set(VARTEK_UDEV_RULES_DIR "/lib/udev/rules.d" CACHE STRING "Where the udev rule is installed")
set(VARTEK_SYSTEMD_UNIT_DIR "/lib/systemd/system" CACHE STRING "Where the service unit is installed")

set(pkg ${PROJECT_SOURCE_DIR}/packaging)
install(TARGETS vartek RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${pkg}/udev/60-vartek-watchdog.rules DESTINATION ${VARTEK_UDEV_RULES_DIR})
install(FILES ${pkg}/systemd/vartek.service DESTINATION ${VARTEK_SYSTEMD_UNIT_DIR})
install(FILES ${pkg}/desktop/vartek.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${pkg}/appstream/vartek.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/data/icons/vartek-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME vartek.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/data/icons/vartek.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Debian wants the manual page and the changelog compressed, reproducibly.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(gz ${CMAKE_CURRENT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${gz})
foreach(pair "man/vartek.1|vartek.1.gz" "debian/changelog|changelog.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 target)
  add_custom_command(OUTPUT ${gz}/${target}
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${pkg}/${source} > ${gz}/${target}
    DEPENDS ${pkg}/${source} VERBATIM)
  list(APPEND vartek_gz ${gz}/${target})
endforeach()
add_custom_target(vartek_package_docs ALL DEPENDS ${vartek_gz})
install(FILES ${gz}/vartek.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${gz}/changelog.gz ${pkg}/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vartek)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vartek)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "Vartek Korda developers <vartek@example.org>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "host program of the Vartek Korda USB watchdog for mining rigs")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Every second the program feeds the USB watchdog a heartbeat; health checks
(internet ping, the miner's status page) stop that heartbeat when the rig is
sick, so the device reboots it. A reboot journal, one file per day, says why
each reboot happened.

The package installs the program with a desktop entry, a udev rule that
gives the logged-in user and the plugdev group the watchdog, and the system
service vartek.service, which stays off until it is enabled.")
# Libraries by dpkg-shlibdeps; what is run or loaded by name, by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, iputils-ping")
# The card names come from the PCI and amdgpu tables when they are there.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev, pci.ids, libdrm-common, fonts-dejavu-core | fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${pkg}/debian/postinst;${pkg}/debian/prerm;${pkg}/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
