#pragma once
// Operators over index lists, cluster lists and coloured clouds. Index lists are treated as multisets and the set
// results come back sorted ascending. They live in the global namespace so that expressions read naturally anywhere.
#include <vector>

#include <Eigen/Core>

#include "pointcloud/Types.h"

std::vector<int> operator-(const std::vector<int> &left, const std::vector<int> &right);
std::vector<int> operator-(const std::vector<int> &left, const std::vector<pcl::PointIndices> &right);
std::vector<int> operator-(const std::vector<pcl::PointIndices> &left, const std::vector<pcl::PointIndices> &right);
std::vector<int> operator-(const std::vector<pcl::PointIndices> &left, const std::vector<int> &right);
std::vector<int> &operator-=(std::vector<int> &left, const std::vector<int> &right);
std::vector<int> &operator-=(std::vector<int> &left, const std::vector<pcl::PointIndices> &right);

std::vector<int> operator&(std::vector<int> left, std::vector<int> right);
std::vector<int> operator||(std::vector<int> left, std::vector<int> right);

std::vector<pcl::PointIndices> operator+(const std::vector<pcl::PointIndices> &left,
                                         const std::vector<pcl::PointIndices> &right);
std::vector<pcl::PointIndices> &operator+=(std::vector<pcl::PointIndices> &left,
                                           const std::vector<pcl::PointIndices> &right);

// Rotation about the origin; colours are carried over.
pcl::PointCloud<pcl::PointXYZRGB> operator*(const pcl::PointCloud<pcl::PointXYZRGB> &cloud, const Eigen::Matrix3f &r);
pcl::PointCloud<pcl::PointXYZRGB> &operator*=(pcl::PointCloud<pcl::PointXYZRGB> &cloud, const Eigen::Matrix3f &r);
