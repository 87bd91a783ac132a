/*
 * Fills the window's live view state directly with a synthetic cloud, bypassing any stream.
 */
#include "TopViewCloud.h"

#include "app/Rq6MainWindow.h"
#include "live/LiveViewState.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <memory>

void giveTopViewCloud(rq6ui::Rq6MainWindow &window) {
    auto cloud = std::make_shared<tarNel::ColorCloud>();
    // The points form a slanted line at constant depth: x runs from 0 to 490, y from 0 to 343.
    for (int i = 0; i < 50; ++i) {
        pcl::PointXYZRGB p;
        p.x = float(i * 10);
        p.y = float(i * 7);
        p.z = 1000.0f;
        cloud->points.push_back(p);
    }
    window.liveViewState().rawCloudByCamera[0] = cloud;
    window.liveViewState().latestRawCloud = cloud;
    window.liveViewState().latestRawCamera = 0;
}
