// SPDX-License-Identifier: GPL-3.0-or-later
#include "masking/detection.h"

#include "engine/engine_job_check.h"
#include "engine/image_bridge.h"
#include "masking/box_processing.h"
#include "platform/media/median_filter.h"

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

std::vector<Detection> detections;

// The list itself is a static: constructed at load and destroyed at exit by
// the runtime. This only makes sure every run starts with it empty.
void initDetections() { detections.clear(); }

namespace {

[[maybe_unused]] const bool detectionsInitialised = (initDetections(), true);

const char* const kModelName = "MobileNetSSD_deploy";
const float kConfidenceThreshold = 0.2f;

// A model file is outside data: its coordinates may be NaN or huge. Truncation
// toward zero, saturated far beyond any photo so that the box arithmetic that
// follows cannot overflow.
int truncCoordinate(float v) {
    const float limit = 268435456.0f;   // 2^28
    if (!(v == v)) return 0;
    if (v > limit) return static_cast<int>(limit);
    if (v < -limit) return -static_cast<int>(limit);
    return static_cast<int>(v);
}

uint32_t truncClass(float v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0f) return 4294967295u;
    return static_cast<uint32_t>(v);
}

void reportUnusableModel() {
    std::fputs("cant load dnn model!!!\n", stdout);
    std::fflush(stdout);
}

std::string userModelFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is invalid and ignored, as the XDG rules say.
    if (data && data[0] == '/') return std::string(data) + "/softlune/models";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/share/softlune/models";
    return {};
}

}   // namespace

// A model the user installed wins over the bundle's, and the bundle is asked
// (and says it has none) only when the user has none.
std::string detectionModelPath(const std::string& type) {
    if (std::string folder = userModelFolder(); !folder.empty()) {
        std::string path = folder + "/" + kModelName + "." + type;
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) return path;
    }
    if (auto inBundle = bundleResourcePath(kModelName, type)) return *inBundle;
    return {};
}

std::vector<Detection> detectionsFromNetworkOutput(const cv::Mat& output, int cols, int rows, float threshold) {
    std::vector<Detection> found;
    if (output.dims != 4 || output.size[3] != 7 || output.type() != CV_32F || !output.isContinuous()) return found;
    // The third and fourth dimensions read as N rows of 7 values.
    cv::Mat table(output.size[2], 7, CV_32F, const_cast<uchar*>(output.ptr()));
    const float c = static_cast<float>(cols), r = static_cast<float>(rows);
    for (int i = 0; i < table.rows; ++i) {
        const float* row = table.ptr<float>(i);
        float confidence = row[2];
        if (!(confidence > threshold)) continue;   // equal to the threshold, or NaN, is dropped
        Detection d;
        d.confidence = confidence;
        d.classId = truncClass(row[1]);
        d.box.x = truncCoordinate(row[3] * c);
        d.box.y = truncCoordinate(row[4] * r);
        d.box.width = truncCoordinate(row[5] * c) - d.box.x;
        d.box.height = truncCoordinate(row[6] * r) - d.box.y;
        found.push_back(d);
    }
    return found;
}

std::vector<Detection> runDetectionNetwork(const cv::Mat& image, const std::string& weightsPath,
                                           const std::string& descriptionPath, float threshold) {
    // Without weights OpenCV would build the network from the description
    // alone, with no trained values: that is no usable model either.
    if (weightsPath.empty() || descriptionPath.empty()) {
        reportUnusableModel();
        return {};
    }
    try {
        cv::dnn::Net net = cv::dnn::readNetFromCaffe(descriptionPath, weightsPath);
        if (net.empty()) {
            reportUnusableModel();
            return {};
        }
        if (image.empty() || image.type() != CV_8UC4) return {};
        cv::Mat resized;
        cv::resize(image, resized, cv::Size(300, 300), 0, 0, cv::INTER_LINEAR);
        // OpenCV 4 keeps a fourth channel in the blob, which the network's first
        // convolution refuses; three channels give the blue, green, red planes.
        cv::Mat rgb;
        cv::cvtColor(resized, rgb, cv::COLOR_RGBA2RGB);
        const float scale = 1.0f / 255.0f;
        cv::Mat blob = cv::dnn::blobFromImage(rgb, scale, cv::Size(), cv::Scalar(), true, true);
        net.setInput(blob, "data");
        cv::Mat output = net.forward("detection_out");
        if (output.dims != 4 || output.size[3] != 7) {
            reportUnusableModel();
            return {};
        }
        return detectionsFromNetworkOutput(output, image.cols, image.rows, threshold);
    } catch (const std::exception&) {
        // A corrupt or foreign model file: OpenCV throws while reading or running it.
        reportUnusableModel();
        return {};
    }
}

UIImagePtr medianFilterImage(const UIImagePtr& photo) {
    GPUImagePicture source(photo);
    auto filter = std::make_shared<GPUImageMedianFilter>();
    source.addTarget(filter);
    filter->useNextFrameForImageCapture();
    source.processImage();
    return filter->imageFromCurrentFramebuffer();
}

cv::Mat detectObjects(const UIImagePtr& photo) {
    if (!photo) return cv::Mat();
    EngineJobCheck oneAtATime("detectObjects");
    UIImagePtr filtered = medianFilterImage(photo);
    cv::Mat matrix = matFromUIImage(filtered);
    std::string weights = detectionModelPath("caffemodel");
    std::string description = detectionModelPath("prototxt");
    std::vector<Detection> raw = runDetectionNetwork(matrix, weights, description, kConfidenceThreshold);
    CGSize size = photo->size();
    detections = postProcessDetections(raw, static_cast<float>(size.width), static_cast<float>(size.height));
    return matrix;
}

void setSingleDetection(float x, float y, float width, float height) {
    Detection d;
    d.box = cv::Rect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(width), static_cast<int>(height));
    detections.assign(1, d);
}
