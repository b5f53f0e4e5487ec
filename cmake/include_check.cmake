# Refuses, while configuring, every include under src/, tests/, tools/ and bench/ whose path has a
# ".." component. Files added later are found (the search is redone when the set of files
# changes); an include edited into a file already there is found at the next configuring.
file(GLOB_RECURSE _orvane_include_checked RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" CONFIGURE_DEPENDS
  "${CMAKE_CURRENT_SOURCE_DIR}/src/*.h" "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h" "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/tools/*.h" "${CMAKE_CURRENT_SOURCE_DIR}/tools/*.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/bench/*.h" "${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp")
list(FILTER _orvane_include_checked EXCLUDE REGEX "/node_modules/")
set(_orvane_climbing_includes "")
foreach(file ${_orvane_include_checked})
  file(STRINGS "${CMAKE_CURRENT_SOURCE_DIR}/${file}" _lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS _lines)
    if(line MATCHES "include[ \t]*[\"<]([^\">]*)[\">]")
      if(CMAKE_MATCH_1 MATCHES "(^|/)\\.\\.(/|$)")
        string(STRIP "${line}" line)
        string(APPEND _orvane_climbing_includes "\n  ${file}: ${line}")
      endif()
    endif()
  endforeach()
endforeach()
if(_orvane_climbing_includes)
  message(FATAL_ERROR "An include may not climb out of its folder with \"..\"; name the file from "
    "its layer's include root (\"video/x.h\", \"app/x.h\") instead:${_orvane_climbing_includes}")
endif()
