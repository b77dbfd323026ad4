# The Debian package, made by CPack from the install rules (./package.sh):
#   wendlow_VERSION-REVISION_amd64.deb, prefix /usr.
# CPack packs exactly what `cmake --install` puts down, from the tree the tests ran
# on; debian/ and dpkg-buildpackage would build everything a second time. What only
# a Debian package holds (the copyright file, changelog.Debian.gz, man pages
# compressed, binaries stripped as dh_strip does) is done to CPack's staging tree by
# stage.cmake.

# WENDLOW_DEB_REVISION, the Debian revision, is set at the top of the project.

# The About box shows major.minor of the project's version; its last number is the
# build's release number, which the update check compares.
file(STRINGS ${PROJECT_SOURCE_DIR}/res/rc/about.rc about_version REGEX "\"Wendlow Version [0-9.]+\"")
if(NOT about_version MATCHES "\"Wendlow Version ${PROJECT_VERSION_MAJOR}\\.${PROJECT_VERSION_MINOR}\"")
  message(FATAL_ERROR "res/rc/about.rc shows another version than ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}: ${about_version}")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wendlow)
set(CPACK_PACKAGE_VENDOR Corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Corvane <wendlow@corvane.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tray-resident sender of plain-text e-mail through one SMTP server")
file(READ ${CMAKE_CURRENT_LIST_DIR}/description.txt description)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${description}")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${WENDLOW_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${WENDLOW_MAKER_HOST}/")
# The libraries come from dpkg-shlibdeps over the program and its modules. What is
# loaded, started or spoken to without being linked is named here: libssl (loaded at
# the first encrypted connection), xdg-open for links; recommended: a Secret Service
# and libsecret, through which QtKeychain reaches it, a notification server, Qt's
# Wayland platform, the certificates a server's chain is checked against.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libssl3 (>= 3.0.0), xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "gnome-keyring | libkf5wallet-bin | keepassxc, libsecret-1-0, notification-daemon, qt6-wayland, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/stage.cmake)
# What stage.cmake needs to know, in the generated CPack configuration.
set(CPACK_WENDLOW_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(CPACK_WENDLOW_MODULE_DIR ${WENDLOW_INSTALL_MODULEDIR})
set(CPACK_WENDLOW_MAN_DIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_WENDLOW_BIN_DIR ${CMAKE_INSTALL_BINDIR})
set(CPACK_WENDLOW_STRIP ${CMAKE_STRIP})
include(CPack)
