# Install layout and the two Debian packages (CPack's DEB generator, one
# package per component). Build them with scripts/package.sh.
#   vartekd  what a rig without a desktop needs: the program without a window,
#            the watchdog's udev rule, the system service, the manual page
#   vartek   the window program, its menu entry, metainfo and icons; depends
#            on vartekd of the same version
# Until 4.5 one package named vartek held all of it. The desktop package
# keeps that name, so an upgrade of the old package brings both, and vartekd
# takes over the old package's service unit, rule and manual page (Replaces
# and Breaks below): the unit keeps its name, vartek.service, so that its
# enable links and deb-systemd-helper's record of them stay valid.
include(GNUInstallDirs)

# udev and systemd read their packaged files from /lib on Debian 12.
set(VARTEK_UDEV_RULES_DIR "/lib/udev/rules.d" CACHE STRING "Where the udev rule is installed")
set(VARTEK_SYSTEMD_UNIT_DIR "/lib/systemd/system" CACHE STRING "Where the service unit is installed")

set(pkg ${PROJECT_SOURCE_DIR}/packaging)
set(doc ${CMAKE_INSTALL_DATADIR}/doc)

install(TARGETS vartekd RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT vartekd)
install(FILES ${pkg}/udev/60-vartek-watchdog.rules DESTINATION ${VARTEK_UDEV_RULES_DIR}
        COMPONENT vartekd)
install(FILES ${pkg}/systemd/vartek.service DESTINATION ${VARTEK_SYSTEMD_UNIT_DIR}
        COMPONENT vartekd)
install(FILES ${pkg}/appstream/vartekd.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        COMPONENT vartekd)

install(TARGETS vartek RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT vartek)
install(FILES ${pkg}/desktop/vartek.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT vartek)
install(FILES ${pkg}/appstream/vartek.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        COMPONENT vartek)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/data/icons/vartek-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME vartek.png COMPONENT vartek)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/data/icons/vartek.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT vartek)

# Debian wants the manual page and the changelog compressed, reproducibly.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(gz ${CMAKE_CURRENT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${gz})
foreach(pair "man/vartek.1|vartek.1.gz" "debian/changelog|changelog.Debian.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 target)
  add_custom_command(OUTPUT ${gz}/${target}
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${pkg}/${source} > ${gz}/${target}
    DEPENDS ${pkg}/${source} VERBATIM)
  list(APPEND vartek_gz ${gz}/${target})
endforeach()
# One page for both programs: their command lines are the same.
file(CREATE_LINK vartek.1.gz ${gz}/vartekd.1.gz SYMBOLIC)
add_custom_target(vartek_package_docs ALL DEPENDS ${vartek_gz})
install(FILES ${gz}/vartek.1.gz ${gz}/vartekd.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT vartekd)
foreach(component vartekd vartek)
  install(FILES ${gz}/changelog.Debian.gz ${pkg}/debian/copyright
          DESTINATION ${doc}/${component} COMPONENT ${component})
endforeach()

# The packages' version is the program's with a Debian revision: the split
# into two packages is 4.5-1. It goes up for new packages of the same
# program, and back to 1 with its next version.
set(vartek_deb_revision 1)
set(vartek_deb_version ${PROJECT_VERSION}-${vartek_deb_revision})
# Versions of the single package, which held what vartekd holds now.
set(vartek_before_split "vartek (<< 4.5-1~)")

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL vartekd vartek)
set(CPACK_PACKAGE_NAME vartek)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${vartek_deb_revision})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "Vartek Korda developers <vartek@example.org>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Both come from one source: lintian then finds the manual page of the
# window program in vartekd, which it depends on.
set(CPACK_DEBIAN_PACKAGE_SOURCE vartek)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries by dpkg-shlibdeps; what is run or loaded by name, by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_VARTEKD_PACKAGE_NAME vartekd)
set(CPACK_DEBIAN_VARTEKD_DESCRIPTION "host program of the Vartek Korda USB watchdog, without a window
Every second the program feeds the USB watchdog a heartbeat; health checks
(internet ping, the miner's status page, GPU load and temperature) stop that
heartbeat when the rig is sick, so the device reboots it. A reboot journal,
one file per day, says why each reboot happened.

This package is what a rig without a desktop needs: the program vartekd,
which uses no graphics library, a udev rule that gives the logged-in user and
the plugdev group the watchdog, and the system service vartek.service, which
stays off until it is enabled. The window program is in the package vartek.")
set(CPACK_DEBIAN_VARTEKD_PACKAGE_DEPENDS "iputils-ping")
# The card names come from the PCI and amdgpu tables when they are there.
set(CPACK_DEBIAN_VARTEKD_PACKAGE_RECOMMENDS "udev, pci.ids, libdrm-common")
set(CPACK_DEBIAN_VARTEKD_PACKAGE_BREAKS "${vartek_before_split}")
set(CPACK_DEBIAN_VARTEKD_PACKAGE_REPLACES "${vartek_before_split}")
set(CPACK_DEBIAN_VARTEKD_PACKAGE_CONTROL_EXTRA
    "${pkg}/debian/vartekd/postinst;${pkg}/debian/vartekd/prerm;${pkg}/debian/vartekd/postrm")

set(CPACK_DEBIAN_VARTEK_PACKAGE_NAME vartek)
set(CPACK_DEBIAN_VARTEK_DESCRIPTION "host program of the Vartek Korda USB watchdog for mining rigs
Every second the program feeds the USB watchdog a heartbeat; health checks
(internet ping, the miner's status page, GPU load and temperature) stop that
heartbeat when the rig is sick, so the device reboots it. A reboot journal,
one file per day, says why each reboot happened.

This package adds the window program vartek to vartekd: its desktop entry,
its icon in the notification area and its start with the desktop.")
set(CPACK_DEBIAN_VARTEK_PACKAGE_DEPENDS "vartekd (= ${vartek_deb_version}), qt6-qpa-plugins")
set(CPACK_DEBIAN_VARTEK_PACKAGE_RECOMMENDS "fonts-dejavu-core | fonts-liberation")
include(CPack)
