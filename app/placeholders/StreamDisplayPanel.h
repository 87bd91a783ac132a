#pragma once

#include <QWidget>

// Stands in for the live view's stream panel until the real one joins: it keeps only the four view switches that
// the main window's frame drives and declares the panel's two signals.
class StreamDisplayPanel : public QWidget {
    Q_OBJECT

public:
    explicit StreamDisplayPanel(QWidget *parent = nullptr);

    bool isViewEnabled(int view) const;
    void setViewEnabled(int view, bool on);

signals:
    void rgbCameraSelectionChanged(int cameraIndex);
    void cloudEnginesRecreated();

private:
    bool m_enabled[4] = {false, false, false, false};
};
