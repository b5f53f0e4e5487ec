# The page build's files (build/ at the top; config/app.json names it "../build" from config/)
# compressed into a table of Brotli streams that is compiled into the program (orvane_page_files).
#
# Configuring never needs the page: the table is generated at build time, on every build (the
# generator rewrites its output only when the page changed), and that step fails with a clear
# message when the page has not been built.

if(NOT DEFINED ORVANE_PAGE_BUILD_DIR)
  string(JSON _page_dist GET "${ORVANE_APP_JSON}" build frontendDist)
  get_filename_component(ORVANE_PAGE_BUILD_DIR "${_page_dist}" ABSOLUTE
    BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}/config")
endif()

# A host tool: it runs on the build machine while the program is built.
orvane_list(PAGE_EMBED_SOURCES tools/page_embed/embed_page_files.cpp)
add_executable(orvane_embed_page_files ${PAGE_EMBED_SOURCES})
pkg_check_modules(BROTLI_ENC REQUIRED IMPORTED_TARGET libbrotlienc)
target_link_libraries(orvane_embed_page_files PRIVATE PkgConfig::BROTLI_ENC)

set(ORVANE_PAGE_TABLE_SOURCE "${ORVANE_GENERATED_DIR}/page_file_table.cpp")
add_custom_target(orvane_page_file_table
  COMMAND orvane_embed_page_files "${ORVANE_PAGE_BUILD_DIR}" "${ORVANE_PAGE_TABLE_SOURCE}"
  BYPRODUCTS "${ORVANE_PAGE_TABLE_SOURCE}"
  COMMENT "Embedding the page files of ${ORVANE_PAGE_BUILD_DIR}"
  VERBATIM)

add_library(orvane_page_files STATIC "${ORVANE_PAGE_TABLE_SOURCE}")
add_dependencies(orvane_page_files orvane_page_file_table)
target_include_directories(orvane_page_files PRIVATE "${ORVANE_ROOT_app}")
