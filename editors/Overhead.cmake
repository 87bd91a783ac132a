# rq6overhead: the top-view records, the correction maths and world boxes, the canvas and the side profiles.
find_package(Qt5 COMPONENTS Core Gui Widgets REQUIRED)
add_library(rq6overhead STATIC
  ${CMAKE_CURRENT_LIST_DIR}/OverheadGeometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OverheadCanvas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OverheadSideProfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OverheadGroundLevel.cpp)
set_target_properties(rq6overhead PROPERTIES AUTOMOC ON)
target_include_directories(rq6overhead PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(rq6overhead PUBLIC rq6shell Qt5::Core Qt5::Gui Qt5::Widgets)

# rq6overheaddialog: the top-view annotation dialog over the canvas and the two embedded editors.
add_library(rq6overheaddialog STATIC
  ${CMAKE_CURRENT_LIST_DIR}/OverheadEditorParts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OverheadDepthEditor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OverheadClassSelector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OverheadAnnotateDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OverheadToolDock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OverheadAnnotateEditing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OverheadCorrectionPanel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OverheadBatchBounds.cpp)
set_target_properties(rq6overheaddialog PROPERTIES AUTOMOC ON)
find_package(PCL 1.13 REQUIRED COMPONENTS common)
target_include_directories(rq6overheaddialog PRIVATE ${PCL_INCLUDE_DIRS})
target_compile_definitions(rq6overheaddialog PRIVATE ${PCL_DEFINITIONS})
target_link_libraries(rq6overheaddialog PUBLIC rq6overhead rq6editors rq6stockeditors rq6render rq6resultreaders)

# rq6overheadworld: the window's side of the top-view editor without widgets (world points, raster, boxes from the
# parameters, write-back into documents and poses).
find_package(PCL 1.13 REQUIRED COMPONENTS common)
add_library(rq6overheadworld STATIC ${CMAKE_CURRENT_LIST_DIR}/OverheadWorld.cpp)
target_include_directories(rq6overheadworld PRIVATE ${PCL_INCLUDE_DIRS})
target_compile_definitions(rq6overheadworld PRIVATE ${PCL_DEFINITIONS})
target_link_libraries(rq6overheadworld PUBLIC rq6overhead rq6volume rq6stockdoc rq6shell)
