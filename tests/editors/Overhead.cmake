# The top-view editor: the maths and the canvas offscreen.
find_package(Qt5 COMPONENTS Core Widgets Test REQUIRED)
rq6_add_test(editors_overhead_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/overhead_geometry_test.cpp ${CMAKE_CURRENT_LIST_DIR}/overhead_canvas_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/overhead_profile_test.cpp
  LIBS rq6overhead Qt5::Test)
