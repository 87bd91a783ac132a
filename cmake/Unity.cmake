# Sources that are compiled on their own although their target is built in batches (RQ6_UNITY, see Options):
# each defines a file-local helper or alias under a name that another source of its target also uses (fine for
# separate units, a clash inside one), or includes headers whose macros break the sources after it. Paths are
# relative to the project's root.
set(RQ6_UNITY_ALONE
  app/DisplayKeyboard.cpp                     # X11's macros (None, Status, Bool) break what follows
  client/CenterClient.cpp                     # Stub names another service in each file
  client/CenterTransfers.cpp
  editors/OverheadAnnotateDialog.cpp          # editorBoxOf
  maintenance/ExportDialog.cpp                # i18n and the dialogs' deadlines
  maintenance/ResultBrowserDialog.cpp
  pages/docking/Rq6BerthwiseParams.cpp        # kEdited
  tests/app/permissions_test.cpp              # test files' helpers of one name: tr, banner, run, zh...
  tests/app/window_results_test.cpp
  tests/calibration/calibration_results_dialog_test.cpp
  tests/calibration/ground_calibration_test.cpp
  tests/editors/overhead_canvas_test.cpp
  tests/handeye/SolveTest.cpp
  tests/libs/calib/CalibrateTest.cpp
  tests/live/camera_health_test.cpp
  tests/pages/berthwise_calibration_workflow_test.cpp
  tests/pages/berthwise_p3d_test.cpp
  tests/protocols/EntryRulesTest.cpp
  tests/support/SyntheticFrames.cpp
)

# Call once, after every target is defined.
function(rq6_mark_unity_alone)
  if(NOT RQ6_UNITY)
    return()
  endif()
  set(alone "")
  foreach(path IN LISTS RQ6_UNITY_ALONE)
    list(APPEND alone "${PROJECT_SOURCE_DIR}/${path}")
  endforeach()
  rq6_collect_targets("${PROJECT_SOURCE_DIR}" targets)
  foreach(target IN LISTS targets)
    get_target_property(sources ${target} SOURCES)
    get_target_property(folder ${target} SOURCE_DIR)
    if(NOT sources)
      continue()
    endif()
    foreach(source IN LISTS sources)
      get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${folder}")
      if(path IN_LIST alone)
        set_source_files_properties("${path}" DIRECTORY "${folder}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
endfunction()
