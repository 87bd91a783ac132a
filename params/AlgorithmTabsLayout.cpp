/*
 * Maps an algorithm type to its host and pages, then adds what depends on the level; unlisted
 * types keep the defaults.
 */
#include "params/AlgorithmTabsLayout.h"

namespace rq6ui {

AlgorithmTabsLayout algorithmTabsLayout(int level, int type) {
    AlgorithmTabsLayout layout;
    switch (type) {
    case 1: layout.host = AlgorithmHost::Depalletizing; layout.extrinsicPageType = 1; break;
    case 3: layout.host = AlgorithmHost::Docking; layout.logInDockingEditor = true; break;
    case 5: layout.host = AlgorithmHost::Storage; layout.extrinsicPageType = 5; break;
    case 6: layout.host = AlgorithmHost::Volume; layout.extrinsicPageType = 6; break;
    default: break;
    }
    // Level 3 shows the page for every type: type 5 has it at level 3 but not at level 2.
    layout.deployPageShown = level == 3 || (level == 2 && type != 3 && type != 5);
    layout.tabBarVisible = level != 1;
    return layout;
}

} // namespace rq6ui
