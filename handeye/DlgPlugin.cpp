/*
 * Registers the coloured cloud pointer as a meta-type whenever a tool window is constructed, and
 * ignores incoming clouds unless a tool overrides the slot.
 */
#include "handeye/DlgPlugin.h"

DlgPlugin::DlgPlugin(QWidget *parent) : QDialog(parent) { registerMetaTypes(); }

DlgPlugin::~DlgPlugin() = default;

void DlgPlugin::registerMetaTypes() {
    qRegisterMetaType<tarNel::ColorCloudPtr>("tarNel::ColorCloudPtr");
    qRegisterMetaType<tarNel::ColorCloudPtr>("pcl::PointCloud<pcl::PointXYZRGB>::Ptr");
}

void DlgPlugin::onReceivedCloud2(pcl::PointCloud<pcl::PointXYZRGB>::Ptr) {}
