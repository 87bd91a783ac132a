#pragma once

#include <QDialog>

class QComboBox;
class QSpinBox;

namespace rq6ui {

// The modal "点云渲染设置" dialog: point size and the display-only voxel down-sampling of the cloud views. It only
// edits the two values; the caller reads them after OK and hands them to the stream panel.
class CloudRenderSettingsDialog : public QDialog {
    Q_OBJECT

public:
    // `leafSize` 0 means down-sampling off.
    CloudRenderSettingsDialog(int pointSize, int leafSize, QWidget *parent);

    int pointSize() const;
    // The leaf size to store: 0 while the off entry is chosen, whatever the edge spin box still shows.
    int leafSize() const;

private:
    QSpinBox *pointSpin = nullptr;
    QComboBox *modeCombo = nullptr;
    QSpinBox *leafSpin = nullptr;
};

// The operation-log line written after OK (no severity prefix).
QString cloudRenderSettingsLogLine(int pointSize, int leafSize);

} // namespace rq6ui
