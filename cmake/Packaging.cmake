# Debian packages of the four programs, one per component: panora-terminal, panora-router,
# panora-plant-sim and panora-msg. In a configured build folder (scripts/check-packages.sh makes
# a release one):
#   cmake --build . --target panora panora-router panora-plant-sim panora-msg && cpack -G DEB
# Library dependencies come from dpkg-shlibdeps (package dpkg-dev); what is loaded at run time
# (the SQLite driver, the font) is listed here.
set(PANORA_PACKAGE_MAINTAINER "ZOQPanora team <panora@example.invalid>" CACHE STRING
    "Maintainer field of the Debian packages")

# `cpack` installs what the components hold without building every target first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(_staging ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${_staging})

# The terminal keeps its log in Log/ beside the program: the program lives in /usr/lib/zoqpanora
# with Log/ a link to /var/log/zoqpanora (made by the package's postinst), and /usr/bin/panora is
# a link to the program.
file(CREATE_LINK ../lib/zoqpanora/panora ${_staging}/panora SYMBOLIC)
file(CREATE_LINK /var/log/zoqpanora ${_staging}/Log SYMBOLIC)
install(TARGETS panora RUNTIME DESTINATION lib/zoqpanora COMPONENT panora-terminal)
install(FILES ${_staging}/Log DESTINATION lib/zoqpanora COMPONENT panora-terminal)
install(FILES ${_staging}/panora DESTINATION bin COMPONENT panora-terminal)
install(FILES packaging/panora-terminal.service DESTINATION lib/systemd/user COMPONENT panora-terminal)
install(FILES README.md DESTINATION share/doc/panora-terminal COMPONENT panora-terminal)

install(TARGETS panora-router RUNTIME DESTINATION bin COMPONENT panora-router)
install(FILES packaging/panora-router.service DESTINATION lib/systemd/system COMPONENT panora-router)
install(FILES docs/router.md docs/messaging.md DESTINATION share/doc/panora-router COMPONENT panora-router)
install(FILES docs/mosquitto.conf DESTINATION share/doc/panora-router/examples COMPONENT panora-router)

install(TARGETS panora-plant-sim RUNTIME DESTINATION bin COMPONENT panora-plant-sim)
install(FILES docs/plant-sim.md DESTINATION share/doc/panora-plant-sim COMPONENT panora-plant-sim)

install(TARGETS panora-msg RUNTIME DESTINATION bin COMPONENT panora-msg)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zoqpanora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ZOQPanora")
# Each package takes the first line of its component description as its summary.
set(CPACK_PACKAGE_CONTACT "${PANORA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL panora-terminal panora-router panora-plant-sim panora-msg)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_PANORA-TERMINAL_PACKAGE_NAME panora-terminal)
set(CPACK_DEBIAN_PANORA-TERMINAL_PACKAGE_SECTION x11)
# The SQLite driver of the store, the screens' font, and what the install script calls (the X
# and offscreen platform plugins come with libqt6gui6).
set(CPACK_DEBIAN_PANORA-TERMINAL_PACKAGE_DEPENDS "libqt6sql6-sqlite, fonts-roboto, adduser")
# Wayland kiosks (cage); MP3 playback of the alert.
set(CPACK_DEBIAN_PANORA-TERMINAL_PACKAGE_RECOMMENDS "qt6-wayland, gstreamer1.0-plugins-good")
set(CPACK_DEBIAN_PANORA-TERMINAL_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/terminal/postinst ${PROJECT_SOURCE_DIR}/packaging/terminal/postrm)
set(CPACK_COMPONENT_PANORA-TERMINAL_DESCRIPTION
    "ZOQPanora display terminal\nThe full-screen terminal program panora, with a systemd user unit that starts it\nin the graphical session of a kiosk account and restarts it when it crashes or\nits screen freezes.")

set(CPACK_DEBIAN_PANORA-ROUTER_PACKAGE_NAME panora-router)
set(CPACK_DEBIAN_PANORA-ROUTER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PANORA-ROUTER_PACKAGE_RECOMMENDS "mosquitto")
set(CPACK_COMPONENT_PANORA-ROUTER_DESCRIPTION
    "Router service of the Panora messaging network\npanora-router tells the clients of an MQTT broker which client answers to a\nname. With its systemd unit and an example mosquitto configuration.")

set(CPACK_DEBIAN_PANORA-PLANT-SIM_PACKAGE_NAME panora-plant-sim)
set(CPACK_DEBIAN_PANORA-PLANT-SIM_PACKAGE_DEPENDS "libqt6sql6-sqlite")
set(CPACK_COMPONENT_PANORA-PLANT-SIM_DESCRIPTION
    "Production-server simulator for ZOQPanora terminals\npanora-plant-sim plays a plant's production server on the messaging network.")

set(CPACK_DEBIAN_PANORA-MSG_PACKAGE_NAME panora-msg)
set(CPACK_COMPONENT_PANORA-MSG_DESCRIPTION
    "Command-line tool of the Panora messaging network\npanora-msg inspects, encodes, sends and listens to messages.")

include(CPack)
