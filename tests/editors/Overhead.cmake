# The top-view editor: the maths and the canvas offscreen.
find_package(Qt5 COMPONENTS Core Widgets Test REQUIRED)
rq6_add_test(editors_overhead_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/overhead_geometry_test.cpp ${CMAKE_CURRENT_LIST_DIR}/overhead_canvas_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/overhead_profile_test.cpp ${CMAKE_CURRENT_LIST_DIR}/overhead_ground_test.cpp
  LIBS rq6overhead Qt5::Test)

# The dialog under Xvfb with Mesa, as the OpenGL tests run: it embeds the 3D editor and checks window states, which
# need a real window system. Skipped where xvfb-run is missing.
find_program(RQ6_XVFB_RUN xvfb-run)
add_executable(editors_overhead_dialog_test ${CMAKE_CURRENT_LIST_DIR}/overhead_dialog_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/overhead_depth_cloud_test.cpp)
target_link_libraries(editors_overhead_dialog_test PRIVATE rq6overheaddialog Qt5::Test GTest::gtest GTest::gtest_main
                      Threads::Threads)
set_target_properties(editors_overhead_dialog_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_include_directories(editors_overhead_dialog_test PRIVATE ${PCL_INCLUDE_DIRS})
target_compile_definitions(editors_overhead_dialog_test PRIVATE ${PCL_DEFINITIONS})
if(RQ6_XVFB_RUN)
  add_test(NAME editors_overhead_dialog_test
           COMMAND ${RQ6_XVFB_RUN} -a -s "-screen 0 1366x768x24" $<TARGET_FILE:editors_overhead_dialog_test>)
  set_tests_properties(editors_overhead_dialog_test PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;LIBGL_ALWAYS_SOFTWARE=1" TIMEOUT 300)
else()
  message(STATUS "xvfb-run not found: the top-view dialog tests are not registered")
endif()

# The batch bounds dialog at 1366x728 in the four languages, with the shipped translations, under Xvfb as above.
add_executable(editors_overhead_batch_layout_test ${CMAKE_CURRENT_LIST_DIR}/overhead_batch_layout_test.cpp)
target_include_directories(editors_overhead_batch_layout_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/app)
target_compile_definitions(editors_overhead_batch_layout_test PRIVATE RQ6_I18N_DIR="${PROJECT_SOURCE_DIR}/i18n")
target_link_libraries(editors_overhead_batch_layout_test PRIVATE rq6testsupport_LayoutFaults
                      rq6testsupport_TranslationTestEnvironment rq6overheaddialog GTest::gtest Threads::Threads)
set_target_properties(editors_overhead_batch_layout_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
if(RQ6_XVFB_RUN)
  add_test(NAME editors_overhead_batch_layout_test
           COMMAND ${RQ6_XVFB_RUN} -a -s "-screen 0 1366x768x24" $<TARGET_FILE:editors_overhead_batch_layout_test>)
  set_tests_properties(editors_overhead_batch_layout_test PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;LIBGL_ALWAYS_SOFTWARE=1" TIMEOUT 300)
endif()
# The window's side of the top-view editor: world points, raster, boxes and write-back, without widgets.
find_package(PCL 1.13 REQUIRED COMPONENTS common)
rq6_add_test(editors_overhead_world_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/overhead_world_test.cpp
  LIBS rq6overheadworld)
target_include_directories(editors_overhead_world_test PRIVATE ${PCL_INCLUDE_DIRS})

# The top-view road in the whole window against a fake center.
rq6_add_test(editors_overhead_window_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../app/TranslationTestEnvironment.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../app/WindowTestEnvironment.cpp ${CMAKE_CURRENT_LIST_DIR}/../app/TopViewCloud.cpp
    ${CMAKE_CURRENT_LIST_DIR}/overhead_window_test.cpp
  LIBS rq6window rq6fakecenter Qt5::Test TIMEOUT 240)
target_include_directories(editors_overhead_window_test PRIVATE ${PCL_INCLUDE_DIRS})
