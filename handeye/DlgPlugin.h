#pragma once
// The base of the tool windows that the main window hosts. A tool hands its host clouds, images and messages through
// these signals and takes the host's current coloured cloud through onReceivedCloud2, so the host needs to know
// nothing else of the tool.
#include "libs/pointcloud/Types.h"
#include "live/LiveMetaTypes.h" // declares the cloud pointer as a meta-type

#include <QDialog>
#include <QMetaType>
#include <QString>
#include <QStringList>

namespace cv {
class Mat;
}

class DlgPlugin : public QDialog {
    Q_OBJECT

public:
    explicit DlgPlugin(QWidget *parent = nullptr);
    ~DlgPlugin() override;

    // Registers the cloud pointer under the names the signal signatures use; safe to call more than once.
    static void registerMetaTypes();

signals:
    // An empty name stands for the tool's default source in the host's 3D view.
    void sigShowCloud(pcl::PointCloud<pcl::PointXYZRGB>::Ptr, QString);
    // The image is valid only during the emission: hosts connect directly, on the same thread.
    void sigShowImage(cv::Mat &);
    // A finished, translated line for the host's log.
    void sigShowMessage(QString, int level = 1);
    // The same line as its Chinese source and the texts for %1, %2, …, for hosts that re-translate it.
    void sigShowTranslatedMessage(QString source, QStringList arguments, int level = 1);

public slots:
    virtual void onReceivedCloud2(pcl::PointCloud<pcl::PointXYZRGB>::Ptr cloud2);
};
