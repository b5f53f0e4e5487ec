# Each bench/*_bench.cpp is one program, built only with -DORVANE_BENCHMARKS=ON and run by hand;
# benchmarks print figures and are never part of the test run.
orvane_glob(BENCH_SOURCES bench/*_bench.cpp)
orvane_glob(BENCH_SUPPORT tests/support/*.cpp)
foreach(bench_source ${BENCH_SOURCES})
  get_filename_component(bench_name "${bench_source}" NAME_WE)
  add_executable(${bench_name} "${bench_source}" ${BENCH_SUPPORT})
  target_include_directories(${bench_name} PRIVATE tests)
  target_link_libraries(${bench_name} PRIVATE orvane_lib orvane_pinned_tool_digests)
  target_compile_definitions(${bench_name} PRIVATE ORVANE_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    ORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set_target_properties(${bench_name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
endforeach()
