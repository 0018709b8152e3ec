# Run at the end of `cmake --install` (and by the uninstall script): brings the desktop entry database and the
# hicolor icon cache of the installed prefix up to date, where their tools exist. CORVALE_DATA_DIR is the data
# folder, relative to the prefix or absolute.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
if(IS_ABSOLUTE "${CORVALE_DATA_DIR}")
  set(_data "${CORVALE_DATA_DIR}")
else()
  set(_data "${CMAKE_INSTALL_PREFIX}/${CORVALE_DATA_DIR}")
endif()
find_program(_desktop_database update-desktop-database)
if(_desktop_database AND IS_DIRECTORY "${_data}/applications")
  message(STATUS "Updating the desktop entry database in ${_data}/applications")
  execute_process(COMMAND "${_desktop_database}" -q "${_data}/applications")
endif()
# GTK trusts a theme's cache over its folders, so a cache that exists must learn of the icon; where the theme has
# neither a cache nor an index, GTK reads the folders and none is made.
set(_theme "${_data}/icons/hicolor")
find_program(_icon_cache gtk-update-icon-cache)
if(_icon_cache AND (EXISTS "${_theme}/index.theme" OR EXISTS "${_theme}/icon-theme.cache"))
  message(STATUS "Updating the icon cache in ${_theme}")
  execute_process(COMMAND "${_icon_cache}" -q -t -f "${_theme}")
endif()
