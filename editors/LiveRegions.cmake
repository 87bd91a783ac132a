# rq6liveregions: rectangles and picks on the live colour view measured on the organised depth cloud and written
# into the parameter documents. No widgets.
find_package(PCL 1.13 REQUIRED COMPONENTS common)
add_library(rq6liveregions STATIC LiveRegionSelect.cpp)
target_include_directories(rq6liveregions PUBLIC ${PROJECT_SOURCE_DIR} PRIVATE ${PCL_INCLUDE_DIRS})
target_compile_definitions(rq6liveregions PRIVATE ${PCL_DEFINITIONS})
target_link_libraries(rq6liveregions PUBLIC rq6volume rq6outside
                      ${PCL_COMMON_LIBRARIES})
