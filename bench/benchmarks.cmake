# Each bench/*_bench.cpp is one program, built only with -DORVANE_BENCHMARKS=ON and run by hand;
# benchmarks print figures and are never part of the test run. The list is read on every
# configuring (the check of unlisted sources knows it); the rest only when the benchmarks are built.
orvane_list(BENCH_SOURCES bench/probe_command_bench.cpp bench/smart_copy_render_bench.cpp)
if(NOT ORVANE_BENCHMARKS)
  return()
endif()
set(BENCH_SUPPORT tests/support/https_mirror.cpp tests/support/media_fixtures.cpp)
# The media fixtures write a CMYK JPEG with libjpeg.
find_package(JPEG REQUIRED)
foreach(bench_source ${BENCH_SOURCES})
  get_filename_component(bench_name "${bench_source}" NAME_WE)
  add_executable(${bench_name} "${bench_source}" ${BENCH_SUPPORT})
  target_include_directories(${bench_name} PRIVATE tests)
  target_link_libraries(${bench_name} PRIVATE orvane_app orvane_pinned_tool_digests fmt::fmt JPEG::JPEG)
  target_compile_definitions(${bench_name} PRIVATE ORVANE_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    ORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  orvane_warnings(${bench_name})
  set_target_properties(${bench_name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
endforeach()
