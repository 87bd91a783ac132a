/*
 * Resets a real panel through LiveViewState and the surfaces made from it, checking that both
 * image views are emptied and the worker callback runs once per reset.
 */
#include "live/StreamDisplayPanel.h"
#include "live/StreamPanelSurfaces.h"
#include "live/ZoomableImageView.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace rq6ui;

namespace {

TEST(StreamPanelReset, ClearsBothImageViewsAndQueuesTheWorkerClearing) {
    StreamDisplayPanel panel;
    for (int view : {0, 1}) panel.setViewEnabled(view, true);
    // Both views need a picture first, otherwise finding them empty afterwards would prove
    // nothing.
    QImage frame(8, 6, QImage::Format_RGB888);
    frame.fill(Qt::red);
    panel.setViewImage(0, frame, QString());
    panel.setViewImage(1, frame, QString());
    panel.imageView(0)->setMarker(2, 3);
    ASSERT_FALSE(panel.imageView(0)->image().isNull());
    ASSERT_FALSE(panel.imageView(1)->image().isNull());

    LiveViewState state;
    int workerClears = 0;
    state.resetStreamViews(streamPanelSurfaces(&panel, [&] { ++workerClears; }));
    EXPECT_TRUE(panel.imageView(0)->image().isNull());
    EXPECT_TRUE(panel.imageView(1)->image().isNull());
    EXPECT_EQ(workerClears, 1);
    // The epoch moves from 0 to 1 with this first reset.
    EXPECT_EQ(state.depthDisplayEpoch, 1u);

    // Without a panel only the worker is asked.
    state.resetStreamViews(streamPanelSurfaces(nullptr, [&] { ++workerClears; }));
    EXPECT_EQ(workerClears, 2);
}

} // namespace
