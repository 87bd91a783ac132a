# The top view's display subset against PCL's VoxelGrid (goal: within 2x) and a full point-layer redraw at 1280 x 720
# (goal: under 100 ms at 1.3 M points).
find_package(PCL 1.13 REQUIRED COMPONENTS common filters)
rq6_add_benchmark(bench_overhead_canvas SOURCES ${CMAKE_CURRENT_LIST_DIR}/OverheadCanvasBench.cpp LIBS rq6overhead
                  ${PCL_FILTERS_LIBRARIES} ${PCL_COMMON_LIBRARIES})
target_include_directories(bench_overhead_canvas PRIVATE ${PCL_INCLUDE_DIRS})
target_compile_definitions(bench_overhead_canvas PRIVATE ${PCL_DEFINITIONS})

# Ground levelling against PCL's RANSAC plane on the same samples (goals: under 50 ms, within 0.1 degrees).
find_package(PCL 1.13 REQUIRED COMPONENTS common segmentation)
rq6_add_benchmark(bench_overhead_ground_level SOURCES ${CMAKE_CURRENT_LIST_DIR}/OverheadGroundLevelBench.cpp
                  LIBS rq6overhead ${PCL_SEGMENTATION_LIBRARIES} ${PCL_COMMON_LIBRARIES})
target_include_directories(bench_overhead_ground_level PRIVATE ${PCL_INCLUDE_DIRS})
target_compile_definitions(bench_overhead_ground_level PRIVATE ${PCL_DEFINITIONS})

# The top view of four cameras at 1280 x 720: the build and one correction step against a loop that only transforms
# the points (goal: 200 ms per correction step), with the point lists' memory.
find_package(PCL 1.13 REQUIRED COMPONENTS common)
rq6_add_benchmark(bench_overhead_build SOURCES ${CMAKE_CURRENT_LIST_DIR}/OverheadBuildBench.cpp
                  LIBS rq6overheadworld rq6overheaddialog rq6boxedit ${PCL_COMMON_LIBRARIES})
target_include_directories(bench_overhead_build PRIVATE ${PCL_INCLUDE_DIRS})
target_compile_definitions(bench_overhead_build PRIVATE ${PCL_DEFINITIONS})
