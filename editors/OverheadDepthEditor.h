#pragma once

// The six-face box editor as the top-view dialog embeds it.

#include "editors/OverheadEditorParts.h"
#include "live/render/ColorCloudFwd.h"

class DepthBoxEditorWidget;

class OverheadDepthEditor : public OverheadBoxEditor {
public:
    explicit OverheadDepthEditor(QWidget *parent);

    QWidget *widget() override;
    void setCloud(const OverheadPointsPtr &points) override;
    void setBox(const OverheadEditorBox &box) override;
    void setPointSize(int size) override;
    void setDisplayLeafSize(int leaf) override;
    void setHint(const QString &text) override;
    void setCompactMode(bool compact) override;
    void setBoxChangedCallback(std::function<void(const OverheadEditorBox &)> callback) override;
    void setPreviewBoxes(const std::vector<OverheadEditorPreview> &boxes) override;
    void setPreviewMode(bool on) override;
    bool isDragging() const override;

    DepthBoxEditorWidget *editor() const { return m_editor; }

private:
    DepthBoxEditorWidget *m_editor;
    tarNel::ColorCloudPtr m_shownCloud;
    tarNel::ColorCloudPtr m_previousCloud;
};

// The view points as an unorganised coloured cloud (height 1), one point per profile point in order, full alpha.
// A spare cloud that nobody else holds is written over instead of allocating a new one; any other is left alone.
tarNel::ColorCloudPtr overheadColorCloud(const OverheadPointsPtr &points, tarNel::ColorCloudPtr spare = {});
