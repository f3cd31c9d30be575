# cmake --install: the kivra executable in bin/, its application library in a
# private folder beside it (found through the executable's RUNPATH), and the
# launcher, icons and metainfo (assets/desktop). CPack turns the same tree into
# a Debian package: scripts/package.sh.
include(GNUInstallDirs)
set(KIVRA_PRIVATE_LIBDIR lib/kivra)
set_target_properties(kivra PROPERTIES INSTALL_RPATH "$ORIGIN/../${KIVRA_PRIVATE_LIBDIR}")
install(TARGETS kivra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kivra_app LIBRARY DESTINATION ${KIVRA_PRIVATE_LIBDIR})

set(CPACK_PACKAGE_NAME kivra)
set(CPACK_PACKAGE_VENDOR "The Kivra developers")
set(CPACK_PACKAGE_CONTACT "The Kivra developers <kivra@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "authoring tool for 360-degree virtual tours")
set(CPACK_PACKAGE_DESCRIPTION
    "Kivra turns a folder of equirectangular panorama photos into a web tour: add panoramas and media, place hotspots with actions, draw a tour map, build small walkable 3D scenes, preview the tour and export the files to upload to any web host.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # kivra_<version>_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies are computed from the binaries by dpkg-shlibdeps; what no
# binary links to is listed by hand: the fonts of the user interface, the SVG
# plug-in that draws the style sheet's pictures, and the
# plug-ins that read more picture formats and run on more display servers.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${KIVRA_PRIVATE_LIBDIR})
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-inter, fonts-material-design-icons-iconfont, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-image-formats-plugins, qt6-qpa-plugins, xdg-utils")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
