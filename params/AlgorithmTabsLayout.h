#pragma once

// Which pages the algorithm tabs show for a permission level and an algorithm type. One table, so that the window's
// arrangement and its tests read the same rules.

namespace rq6ui {

enum class AlgorithmHost { Generic, Volume, Depalletizing, Storage, Docking };

struct AlgorithmTabsLayout {
    AlgorithmHost host = AlgorithmHost::Generic;
    // The parameter-deploy page "参数下发" is shown, as the first tab.
    bool deployPageShown = false;
    bool tabBarVisible = true;
    // The log page sits in the docking editor's tabs for docking, else in the host itself.
    bool logInDockingEditor = false;
    // The extrinsic page of the type; the generic page for types without their own (docking keeps the generic page
    // current, hidden).
    int extrinsicPageType = 0;
};

AlgorithmTabsLayout algorithmTabsLayout(int permissionLevel, int algorithmType);

} // namespace rq6ui
