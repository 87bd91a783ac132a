#pragma once
// A view of a coloured cloud drawn as two images: the colours, and per pixel the nearest point. Defined in the header
// so that the libraries using it compile it into themselves.
#include <algorithm>

#include <Eigen/Core>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "pointcloud/Types.h"

namespace tarNel {

inline void put_cross(cv::Mat &image, cv::Point p, int half_size, const cv::Scalar &color, int thickness) {
    cv::line(image, cv::Point(p.x - half_size, p.y), cv::Point(p.x + half_size, p.y), color, thickness, cv::LINE_8);
    cv::line(image, cv::Point(p.x, p.y - half_size), cv::Point(p.x, p.y + half_size), color, thickness, cv::LINE_8);
}

class CloudProject {
public:
    // The column grows with the horizontal offset h, the row falls as the vertical offset v grows.
    enum PROJECT_COORD_TYPE {
        PROJECT_XY = 0,      // x right, y up
        PROJECT_XY_DOWN = 1, // x right, y down
        PROJECT_XZ = 2,      // x right, z up
        PROJECT_ZY = 3,      // z left, y down
    };

    Eigen::Vector3f center;
    int width;
    int height;
    cv::Mat image;       // CV_8UC3, B G R
    cv::Mat point_image; // CV_32FC3, x y z of the nearest point; z below 0.001 marks an empty pixel
    float resolution;    // cloud units per pixel
    PROJECT_COORD_TYPE coord_type;

    CloudProject(const ColorCloudPtr &cloud, Eigen::Vector3f center, int width, int height,
                 PROJECT_COORD_TYPE coord_type, float resolution)
        : center(center)
        , width(width)
        , height(height)
        , resolution(resolution)
        , coord_type(coord_type) {
        update(cloud);
    }

    void update(const ColorCloudPtr &cloud) {
        image.create(height, width, CV_8UC3);
        image.setTo(cv::Scalar(102, 102, 102));
        cv::rectangle(image, cv::Rect(1, 1, width - 2, height - 2), cv::Scalar(110, 110, 110), 1, cv::LINE_8);
        put_cross(image, cv::Point(width / 2, height / 2), std::min(width, height) / 50, cv::Scalar(200, 200, 200), 1);
        point_image.create(height, width, CV_32FC3);
        point_image.setTo(cv::Scalar::all(0));

        for (const pcl::PointXYZRGB &p : cloud->points) {
            const cv::Point px = pixelOf(p.x, p.y, p.z);
            if (image.empty() || !(2 < px.x && px.x < width - 2 && 2 < px.y && px.y < height - 2)) continue;
            const cv::Vec3b color(p.b, p.g, p.r);
            const cv::Point spots[3] = {px, {px.x + 1, px.y}, {px.x, px.y + 1}};
            for (const cv::Point &s : spots) image.at<cv::Vec3b>(s) = color;
            const float stored_z = point_image.at<cv::Vec3f>(px)[2];
            if (stored_z < 0.001f || stored_z > p.z) {
                const cv::Vec3f xyz(p.x, p.y, p.z);
                for (const cv::Point &s : spots) point_image.at<cv::Vec3f>(s) = xyz;
            }
        }
        drawViewMarker();
    }

    cv::Point2f project(const Eigen::Vector3f &p) const { return pixelOf(p.x(), p.y(), p.z()); }
    cv::Point2f project(const Eigen::Vector4f &p) const { return pixelOf(p.x(), p.y(), p.z()); }
    cv::Point2f project(const cv::Point3f &p) const { return pixelOf(p.x, p.y, p.z); }

private:
    // Offsets are taken to whole units first, then to whole pixels; both round half to even.
    cv::Point pixelOf(float x, float y, float z) const {
        float h = 0.f, v = 0.f;
        switch (coord_type) {
        case PROJECT_XY:
            h = x - center.x();
            v = y - center.y();
            break;
        case PROJECT_XY_DOWN:
            h = x - center.x();
            v = -(y - center.y());
            break;
        case PROJECT_XZ:
            h = x - center.x();
            v = z - center.z();
            break;
        case PROJECT_ZY:
            h = -(z - center.z());
            v = -(y - center.y());
            break;
        }
        const int column = width / 2 + cvRound(static_cast<float>(cvRound(h)) / resolution);
        const int row = height / 2 - cvRound(static_cast<float>(cvRound(v)) / resolution);
        return {column, row};
    }

    void drawViewMarker() {
        const auto arrow = [this](cv::Point from, cv::Point to, const cv::Scalar &color) {
            cv::arrowedLine(image, from, to, color, 1, cv::LINE_8, 0, 0.1);
        };
        const cv::Scalar red(0, 0, 255);
        switch (coord_type) {
        case PROJECT_XY:
            arrow({width - 36, 4}, {width - 4, 4}, red);
            arrow({width - 4, 4}, {width - 4, 36}, cv::Scalar(0, 220, 55));
            break;
        case PROJECT_XY_DOWN:
            arrow({4, 4}, {36, 4}, red);
            arrow({4, 4}, {4, 36}, cv::Scalar(0, 220, 55));
            break;
        case PROJECT_XZ:
            arrow({4, height - 4}, {36, height - 4}, red);
            arrow({4, height - 4}, {4, height - 36}, cv::Scalar(220, 11, 11));
            break;
        default:
            break;
        }
    }
};

} // namespace tarNel
