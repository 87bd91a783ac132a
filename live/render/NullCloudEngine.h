#pragma once
// The engine of a view on a machine without usable OpenGL: a label saying so, and every drawing request ignored.
#include "live/render/CloudEngineInterface.h"

#include <QMetaObject>

class QLabel;

class NullCloudEngine : public CloudEngineInterface {
public:
    // The label is a child of `parent`; this record deletes itself when the label goes, so callers that keep only the
    // interface pointer leak nothing.
    explicit NullCloudEngine(QWidget *parent);
    ~NullCloudEngine() override;

    QWidget *widget() override;
    void resetView() override {}
    void refresh() override {}
    std::vector<std::string> cloudNames() const override { return {}; }
    void setCloud(tarNel::ColorCloudPtr, const QString &) override {}
    void clear() override {}
    void removeCloud(const QString &, bool) override {}
    void setOverlayText(const QString &) override {}
    void setStatsCallback(std::function<void(const QString &)>) override {}
    tarNel::ColorCloudPtr currentCloud() const override { return {}; }
    void setCameraPose(const QVector3D *, const QVector3D *, const QVector3D *) override {}
    void setDownsampleLeafSize(int leafSize) override { downsampleLeafSize = leafSize; }
    void setPointSize(float pixels) override { pointSize = clampPointSize(pixels); }

private:
    QLabel *m_label = nullptr;
    QMetaObject::Connection m_labelGone;
};
