# Turns config/app.json into ${ORVANE_GENERATED_DIR}/app_config.h: the product, version, identifier,
# the main window and the 16x16 window icon become constants of the program (namespace
# orvane::config). Nothing of the configuration is read at run time.

set(_cfg_json "${ORVANE_APP_JSON}")

function(_orvane_cfg out)
  string(JSON value ERROR_VARIABLE err GET "${_cfg_json}" ${ARGN})
  if(err)
    message(FATAL_ERROR "config/app.json: ${err}")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# A C++ string literal of a configuration text (quotes and backslashes escaped).
function(_orvane_literal out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

_orvane_cfg(ORVANE_PRODUCT_NAME productName)
_orvane_cfg(ORVANE_IDENTIFIER identifier)
_orvane_cfg(ORVANE_INTERNAL_NAME internalName)
_orvane_cfg(ORVANE_DESCRIPTION description)
_orvane_cfg(ORVANE_AUTHOR authors 0)
_orvane_cfg(ORVANE_FRONTEND_DIST build frontendDist)
string(JSON _window_count LENGTH "${_cfg_json}" app windows)
if(NOT _window_count EQUAL 1)
  message(FATAL_ERROR "config/app.json must declare exactly one window")
endif()
foreach(key label url title width height minWidth minHeight devtools)
  _orvane_cfg(ORVANE_WINDOW_${key} app windows 0 ${key})
endforeach()
_orvane_cfg(ORVANE_WINDOW_ICON bundle windowIcon)
_orvane_cfg(ORVANE_DESKTOP_ENTRY bundle desktopEntry)
set(ORVANE_CONFIG_DIR "${CMAKE_CURRENT_SOURCE_DIR}/config")
# The page build's folder, named relative to the configuration's folder.
get_filename_component(ORVANE_PAGE_BUILD_DIR "${ORVANE_FRONTEND_DIST}" ABSOLUTE BASE_DIR "${ORVANE_CONFIG_DIR}")

foreach(name PRODUCT_NAME VERSION IDENTIFIER INTERNAL_NAME DESCRIPTION AUTHOR WINDOW_label WINDOW_url
             WINDOW_title)
  _orvane_literal(_lit_${name} "${ORVANE_${name}}")
endforeach()
if(ORVANE_WINDOW_devtools)
  set(_devtools true)
else()
  set(_devtools false)
endif()
string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$" _semver "${ORVANE_VERSION}")
if(NOT _semver)
  message(FATAL_ERROR "config/app.json: version \"${ORVANE_VERSION}\" is not major.minor.patch")
endif()
set(_major ${CMAKE_MATCH_1})
set(_minor ${CMAKE_MATCH_2})
set(_patch ${CMAKE_MATCH_3})

# The window icon's PNG bytes, as an array initialiser.
set(_icon_file "${ORVANE_CONFIG_DIR}/${ORVANE_WINDOW_ICON}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_icon_file}")
file(READ "${_icon_file}" _icon_hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _icon_bytes "${_icon_hex}")

file(CONFIGURE OUTPUT "${ORVANE_GENERATED_DIR}/app_config.h" @ONLY CONTENT [=[
// Generated from config/app.json by cmake/settings.cmake; edit the configuration, not this file.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvane::config {

inline constexpr std::string_view product_name = @_lit_PRODUCT_NAME@;
inline constexpr std::string_view version = @_lit_VERSION@;
inline constexpr int version_major = @_major@;
inline constexpr int version_minor = @_minor@;
inline constexpr int version_patch = @_patch@;
inline constexpr std::string_view identifier = @_lit_IDENTIFIER@;
inline constexpr std::string_view internal_name = @_lit_INTERNAL_NAME@;
inline constexpr std::string_view description = @_lit_DESCRIPTION@;
inline constexpr std::string_view author = @_lit_AUTHOR@;

inline constexpr std::string_view window_label = @_lit_WINDOW_label@;
inline constexpr std::string_view window_page = @_lit_WINDOW_url@;
inline constexpr std::string_view window_title = @_lit_WINDOW_title@;
inline constexpr int window_width = @ORVANE_WINDOW_width@;
inline constexpr int window_height = @ORVANE_WINDOW_height@;
inline constexpr int window_min_width = @ORVANE_WINDOW_minWidth@;
inline constexpr int window_min_height = @ORVANE_WINDOW_minHeight@;
inline constexpr bool window_devtools = @_devtools@;

// The 16x16 window icon as PNG.
inline constexpr std::uint8_t window_icon_png[] = {
    @_icon_bytes@
};

}  // namespace orvane::config
]=])

# Settings of the media-tool provisioning live beside these, in their own file.
include("${CMAKE_CURRENT_LIST_DIR}/provisioning_settings.cmake" OPTIONAL)
