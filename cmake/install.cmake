# Installs the program, its desktop entry and its hicolor icons (the Linux form of the program
# file's resources).
include(GNUInstallDirs)

# The desktop entry repeats the product name and description; keep it true to config/app.json.
file(READ "${ORVANE_CONFIG_DIR}/${ORVANE_DESKTOP_ENTRY}" _desktop_entry)
foreach(line "Name=${ORVANE_PRODUCT_NAME}" "Comment=${ORVANE_DESCRIPTION}" "Exec=${ORVANE_INTERNAL_NAME}"
             "Icon=${ORVANE_INTERNAL_NAME}")
  string(FIND "${_desktop_entry}" "\n${line}\n" _at)
  if(_at EQUAL -1)
    message(FATAL_ERROR "config/${ORVANE_DESKTOP_ENTRY} lacks the line \"${line}\" of config/app.json")
  endif()
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ORVANE_CONFIG_DIR}/${ORVANE_DESKTOP_ENTRY}")

install(TARGETS orvane-tool RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${ORVANE_CONFIG_DIR}/${ORVANE_DESKTOP_ENTRY}" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
foreach(size 16 32 48 64 128)
  install(FILES "${ORVANE_CONFIG_DIR}/icons/${size}x${size}.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
          RENAME "${ORVANE_INTERNAL_NAME}.png")
endforeach()
install(FILES "${ORVANE_CONFIG_DIR}/icons/128x128@2x.png"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps" RENAME "${ORVANE_INTERNAL_NAME}.png")
