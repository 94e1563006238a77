// SPDX-License-Identifier: GPL-3.0-or-later
// The machinery of the pinned pictures (tests/ref): the tables of pixelHash
// values, the pictures written and read red first, and the difference picture
// that says where and by how much a new image moved. The reference renders
// and the pinned masks share it; tests/ref/README.md says how they are used
// and updated.
#pragma once

#include "support/pixel_hash.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace reference {

namespace fs = std::filesystem;

// Where the pins live, and whether this run rewrites them (SOFTLUNE_UPDATE_REFS=1).
inline fs::path refDir() { return fs::path(SOFTLUNE_SOURCE_DIR) / "tests/ref"; }
inline bool updating() {
    const char* flag = std::getenv("SOFTLUNE_UPDATE_REFS");
    return flag != nullptr && std::string(flag) == "1";
}
// The folder in the test's working folder (build/<preset>/tests/…) a run writes into.
inline fs::path outputDir(const char* leaf) { return fs::current_path() / leaf; }
// A name with its slashes as dashes, for a file.
inline std::string fileName(const std::string& name) {
    std::string s = name;
    for (char& c : s)
        if (c == '/') c = '-';
    return s;
}

// Images are red first; picture files are blue first.
inline cv::Mat swapRedBlue(const cv::Mat& m) {
    if (m.empty() || (m.channels() != 3 && m.channels() != 4)) return m;
    cv::Mat swapped;
    cv::cvtColor(m, swapped, m.channels() == 4 ? cv::COLOR_RGBA2BGRA : cv::COLOR_RGB2BGR);
    return swapped;
}

// The temporary file and the rename, so an interrupted update leaves the old file.
inline void writeAtomically(const fs::path& path, const std::string& bytes) {
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary);
        out << bytes;
        ASSERT_TRUE(out.good()) << "cannot write " << temporary;
    }
    fs::rename(temporary, path);
}

inline void writePicture(const fs::path& path, const cv::Mat& image) {
    std::vector<uint8_t> png;
    ASSERT_TRUE(cv::imencode(".png", swapRedBlue(image), png, {cv::IMWRITE_PNG_COMPRESSION, 9})) << path;
    writeAtomically(path, std::string(png.begin(), png.end()));
}

inline cv::Mat readPicture(const fs::path& path) {
    return swapRedBlue(cv::imread(path.string(), cv::IMREAD_UNCHANGED));
}

// "name hash" a line; '#' starts a comment line.
inline std::map<std::string, std::string> readTable(const fs::path& path) {
    std::map<std::string, std::string> refs;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, hash;
        if (fields >> name >> hash) refs[name] = hash;
    }
    return refs;
}

// Where and by how much two pictures of one size and type differ.
struct PictureDifference {
    int pixels = 0;    // pixels with any byte changed
    int largest = 0;   // the largest change of one byte
    cv::Rect box;      // around the changed pixels
    cv::Mat picture;   // the change, times 16, three channels red first
};

inline PictureDifference differenceOf(const cv::Mat& expected, const cv::Mat& actual) {
    PictureDifference d;
    cv::Mat diff;
    cv::absdiff(expected, actual, diff);
    std::vector<cv::Mat> channels;
    cv::split(diff, channels);
    cv::Mat changed = cv::Mat::zeros(diff.size(), CV_8UC1);
    for (const cv::Mat& c : channels) cv::max(changed, c, changed);
    double largest = 0;
    cv::minMaxLoc(changed, nullptr, &largest);
    d.largest = static_cast<int>(largest);
    d.pixels = cv::countNonZero(changed);
    if (d.pixels > 0) d.box = cv::boundingRect(changed);
    if (channels.size() > 3) channels.resize(3);   // the fourth byte would hide the picture
    while (channels.size() < 3) channels.push_back(channels.front());
    cv::merge(channels, d.picture);
    d.picture *= 16;
    return d;
}

// Writes the difference picture as <leaf>-diff.png into ref-mismatch/ and
// says where and how much.
inline std::string describeDifference(const cv::Mat& expected, const cv::Mat& actual, const std::string& leaf) {
    if (expected.size() != actual.size() || expected.type() != actual.type())
        return "the reference is " + std::to_string(expected.cols) + "x" + std::to_string(expected.rows) + " of type " +
               std::to_string(expected.type()) + ", the new image " + std::to_string(actual.cols) + "x" +
               std::to_string(actual.rows) + " of type " + std::to_string(actual.type());
    const PictureDifference d = differenceOf(expected, actual);
    if (d.pixels == 0) return "the pixels are the same";
    fs::create_directories(outputDir("ref-mismatch"));
    const fs::path diffPath = outputDir("ref-mismatch") / (leaf + "-diff.png");
    cv::imwrite(diffPath.string(), swapRedBlue(d.picture));
    std::ostringstream s;
    s << d.pixels << " pixels differ, by up to " << d.largest << ", within x " << d.box.x << ".."
      << d.box.x + d.box.width - 1 << " y " << d.box.y << ".." << d.box.y + d.box.height - 1
      << "; difference (x16): " << diffPath.string();
    return s.str();
}

}   // namespace reference
