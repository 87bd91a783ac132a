#pragma once
// The centre of the main window: the plain colour image, the result image, the depth cloud and the result cloud,
// each in a titled box, laid out side by side or two by two as the main window switches them on, under a bar that
// names the 3D engine and picks the camera whose colour image is shown. It holds no stream logic.
#include <QWidget>

#include <array>

class CloudEngineInterface;
namespace rq6ui {
class ElidingLabel;
struct SaveFailure;
}
class QComboBox;
class QGroupBox;
class QLabel;
class QSplitter;
class QGridLayout;
class ZoomableImageView;

class StreamDisplayPanel : public QWidget {
    Q_OBJECT

public:
    // Views by index: 0 plain colour image, 1 result image, 2 depth cloud, 3 result cloud.
    explicit StreamDisplayPanel(QWidget *parent = nullptr);

    CloudEngineInterface *cloudEngine(int view) const;
    ZoomableImageView *imageView(int view) const;
    bool isViewEnabled(int view) const;
    void setViewEnabled(int view, bool on);
    void setViewImage(int view, const QImage &image, const QString &tooltip);

    int pointSize() const;
    int downsampleLeafSize() const;
    // Stored and applied to every view; false (the views keep the stored value) when the store could not be written.
    bool setPointSize(int pixels, rq6ui::SaveFailure *notKept = nullptr);
    bool setDownsampleLeafSize(int millimetres, rq6ui::SaveFailure *notKept = nullptr);

    void ensureRgbCameraOption(int cameraIndex);
    void clearRgbCameraOptions();

    // A short note on a line of its own above the view, at its right (for example that its picture stopped), so that
    // it covers none of the view's controls; empty hides it.
    void setViewNotice(int view, const QString &text);
    QString viewNotice(int view) const;

signals:
    void rgbCameraSelectionChanged(int camera_index);
    // For listeners that hand clouds to new engines; the engines are made once, so it is never emitted today.
    void cloudEnginesRecreated();

private:
    struct StreamView {
        QGroupBox *box = nullptr;
        ZoomableImageView *imageView = nullptr;
        CloudEngineInterface *engine = nullptr;
        QWidget *engineWidget = nullptr;
        QLabel *notice = nullptr;
        bool enabled = false;
    };

    QWidget *buildEngineBar();
    void retranslate();
    void relayoutViews();
    int cameraIndexAt(int item) const;
    static bool validView(int view) { return view >= 0 && view < 4; }

    std::array<StreamView, 4> m_views;
    // Elided with its whole text as a tool tip when a wide right dock leaves the views little room.
    rq6ui::ElidingLabel *m_engineLabel = nullptr;
    QLabel *m_rgbCameraLabel = nullptr;
    QComboBox *m_rgbCameraSelector = nullptr;
    QWidget *m_container = nullptr;
    QGridLayout *m_grid = nullptr;
    QSplitter *m_outer = nullptr;
    QSplitter *m_upper = nullptr;
    QSplitter *m_lower = nullptr;
    QLabel *m_placeholder = nullptr;
    bool m_userChoseRgbCamera = false;
};

// Gives every widget of the splitter the same share of its length.
void equalizeSplitter(QSplitter *splitter);
