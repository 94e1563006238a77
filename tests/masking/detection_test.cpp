// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/effect_params.h"
#include "engine/image_bridge.h"
#include "masking/detection.h"
#include "support/masking_state_scope.h"
#include "support/test_support.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace {

// Path without an extension; .prototxt and .caffemodel are appended for the two model files.
const char* const kTinySsd = "fixtures/tiny-ssd/MobileNetSSD_deploy";

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    // Keeps any earlier value so the destructor can restore it, or unset the variable if there was
    // none.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (previous_)
            setenv(name_, previous_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Keeps only the pointer, so the name must outlive the object; the callers pass string
    // literals.
    const char* name_;
    std::optional<std::string> previous_;
};

// A bundle of the test's own and an empty user data folder, so that a model
// installed on the machine never takes part.
class DetectionTest : public testing::Test {
protected:
    // Members start in declaration order, so both folders exist before the scopes take their
    // paths, and the scopes are undone before the folders go.
    DetectionTest() : bundleScope_(bundle_.path()), dataScope_("XDG_DATA_HOME", userData_.path()) {}

    // sub is a prefix inside the folder, such as the softlune/models/ path under the user data
    // folder.
    void installTinyModel(const TempDir& folder, const std::string& sub = "") const {
        folder.write(sub + "MobileNetSSD_deploy.prototxt", readFile(testDataPath(kTinySsd) + std::string(".prototxt")));
        folder.write(sub + "MobileNetSSD_deploy.caffemodel",
                     readFile(testDataPath(kTinySsd) + std::string(".caffemodel")));
    }

    // Runs detection and returns what went to standard output.
    std::string detect(const UIImagePtr& photo, cv::Mat* matrix = nullptr) {
        // Both streams are captured; stderr is kept in stderr_ so tests can look for lookup
        // messages.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        cv::Mat m = detectObjects(photo);
        stderr_ = testing::internal::GetCapturedStderr();
        if (matrix) *matrix = m;
        return testing::internal::GetCapturedStdout();
    }

    MaskingStateScope state_;
    TempDir bundle_, userData_;
    ScopedBundle bundleScope_;
    ScopedEnv dataScope_;
    std::string stderr_;
};

UIImagePtr greyPhoto(int cols, int rows) { return uiImageFromMat(cv::Mat(rows, cols, CV_8UC3, cv::Scalar::all(128))); }

// The fallback box is inset by 2 on every side, so 1000 × 750 gives (2, 2, 996, 746) centred at
// (500, 375).
void expectSingleFallback(int w, int h) {
    ASSERT_EQ(detections.size(), 1u);
    EXPECT_EQ(detections[0].box, cv::Rect(2, 2, w - 4, h - 4));
    EXPECT_EQ(detections[0].confidence, 0.0f);
    EXPECT_EQ(detections[0].classId, 0u);
    EXPECT_EQ(effectCentreX, w / 2.0f);
    EXPECT_EQ(effectCentreY, h / 2.0f);
}

}   // namespace

TEST(DetectionOutput, RowsBecomeRecordsAboveTheThreshold) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each row holds an unused first value, the class, the confidence, then x1, y1, x2, y2 as
    // fractions of the photo.
    const float rows[][7] = {
        {0, 15, 0.5f, 0.125f, 0.25f, 0.625f, 0.75f},
        {0, 3, 0.2f, 0.1f, 0.1f, 0.2f, 0.2f},           // equal to the threshold: dropped
        {0, 7, 0.2000001f, 0.5f, 0.5f, 0.25f, 0.75f},   // just above, right edge left of the left one
        {0, 9, nan, 0.1f, 0.1f, 0.2f, 0.2f},
        {0, -3, 0.9f, 0, 0, 1, 1},   // a negative class reads 0
        {0, 0, 0, 0, 0, 0, 0},
    };
    // A 1 × 1 × 6 × 7 blob over the rows' storage, the shape the reader expects.
    int size[] = {1, 1, 6, 7};
    cv::Mat blob(4, size, CV_32F, const_cast<float*>(&rows[0][0]));

    // Row 0 scales to x 125..625 and y 200..600, so (125, 200, 500, 400). Row 2 has x2 left of x1,
    // giving width 250 − 500 = −250. The NaN row is not above the threshold, and the zero row is
    // dropped.
    std::vector<Detection> found = detectionsFromNetworkOutput(blob, 1000, 800, 0.2f);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].confidence, 0.5f);
    EXPECT_EQ(found[0].classId, 15u);
    EXPECT_EQ(found[0].box, cv::Rect(125, 200, 500, 400));
    EXPECT_EQ(found[1].classId, 7u);
    EXPECT_EQ(found[1].box, cv::Rect(500, 400, -250, 200));
    EXPECT_EQ(found[2].classId, 0u);
    EXPECT_EQ(found[2].box, cv::Rect(0, 0, 1000, 800));

    // A last dimension of 6 is not the 7-value row shape, so nothing is read.
    int wrong[] = {1, 1, 1, 6};
    EXPECT_TRUE(detectionsFromNetworkOutput(cv::Mat(4, wrong, CV_32F, cv::Scalar(1)), 10, 10, 0.2f).empty());
}

TEST(DetectionOutput, SingleDetectionReplacesTheList) {
    MaskingStateScope state;
    detections.assign(3, Detection{0.9f, 15, cv::Rect(1, 1, 5, 5)});
    // The fractions are cut toward zero: 10.9 gives 10 and 100.7 gives 100.
    setSingleDetection(10.9f, 20.2f, 100.7f, 50.5f);
    ASSERT_EQ(detections.size(), 1u);
    EXPECT_EQ(detections[0].box, cv::Rect(10, 20, 100, 50));
    EXPECT_EQ(detections[0].confidence, 0.0f);
    EXPECT_EQ(detections[0].classId, 0u);
}

TEST(MedianFilter, RemovesSpecklesAndComesOutUpright) {
    // Stored 8 × 6 with a 3 × 3 red block at the top left and one white speck;
    // "Right" shows it turned a quarter clockwise, the block at the top right.
    cv::Mat stored(6, 8, CV_8UC3, cv::Scalar::all(0));
    // The red block is 3 × 3, so at least 5 of its 9 neighbours are red and the median keeps it;
    // the lone speck has 8 black neighbours and disappears.
    stored(cv::Rect(0, 0, 3, 3)).setTo(cv::Scalar(255, 0, 0));
    stored.at<cv::Vec3b>(4, 5) = cv::Vec3b(255, 255, 255);
    UIImagePtr m = uiImageFromMat(stored);
    // The same pixels tagged as turned a quarter clockwise, so the filter must apply the
    // orientation.
    UIImagePtr photo = UIImage::imageWithCGImage(m->CGImage(), 1.0, UIImageOrientationRight);

    UIImagePtr filtered = medianFilterImage(photo);
    ASSERT_TRUE(filtered);
    // Upright, the 8-wide, 6-tall stored image shows 6 wide and 8 tall.
    EXPECT_EQ(filtered->size(), (CGSize{6, 8}));
    EXPECT_EQ(filtered->imageOrientation(), UIImageOrientationUp);
    cv::Mat out = matFromUIImage(filtered);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 6; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            // The block shows at x 3–5 and y 0–2, but (3, 2) sees only 4 red pixels among its 9,
            // one short of the median.
            bool red = x >= 3 && y < 3 && !(x == 3 && y == 2);   // the inner corner has 4 red of 9
            EXPECT_EQ(out.at<cv::Vec4b>(y, x), red ? cv::Vec4b(255, 0, 0, 255) : cv::Vec4b(0, 0, 0, 255));
        }

    // At scale 2 the filtered image has the photo's size in points.
    UIImagePtr retina =
        UIImage::imageWithCGImage(uiImageFromMat(cv::Mat(40, 60, CV_8UC3, cv::Scalar::all(9)))->CGImage(), 2.0);
    // 60 × 40 pixels at scale 2 are 30 × 20 points, and the result comes back at scale 1 with that
    // many pixels.
    UIImagePtr half = medianFilterImage(retina);
    EXPECT_EQ(half->size(), (CGSize{30, 20}));
    EXPECT_EQ(half->scale(), 1.0);
}

TEST_F(DetectionTest, NilPhotoChangesNothing) {
    setSingleDetection(1, 2, 3, 4);
    // A null photo prints nothing and leaves the earlier detection in place.
    EXPECT_TRUE(detect(nullptr).empty());
    ASSERT_EQ(detections.size(), 1u);
    EXPECT_EQ(detections[0].box, cv::Rect(1, 2, 3, 4));
}

TEST_F(DetectionTest, RedPatchBoxIsScaledToThePhoto) {
    REQUIRE_TEST_DATA(std::string(kTinySsd) + ".caffemodel");
    installTinyModel(bundle_);
    // A 1000 × 500 photo whose red top-left 200 × 100 is the top-left cell of the
    // network's 300 × 300 input: the row (−0.1, −0.2, 0.3, 0.4) becomes the
    // box (−100, −100, 400, 300), grown to (−120, −115, 440, 330), clamped.
    cv::Mat photo(500, 1000, CV_8UC3, cv::Scalar::all(128));
    photo(cv::Rect(0, 0, 200, 100)).setTo(cv::Scalar(255, 0, 0));
    cv::Mat matrix;
    EXPECT_EQ(detect(uiImageFromMat(photo), &matrix), "");
    // The matrix comes back with four channels at the photo's pixel size.
    EXPECT_EQ(matrix.type(), CV_8UC4);
    EXPECT_EQ(matrix.size(), cv::Size(1000, 500));
    ASSERT_EQ(detections.size(), 1u);
    EXPECT_EQ(detections[0].classId, 15u);
    EXPECT_NEAR(detections[0].confidence, 0.9996, 0.001);
    // Clamping (−120, −115, 440, 330) to 1 and 998 × 498 gives x 1 with right edge 320, so width
    // 319; and y 1 with bottom 215, so height 214. The centre is (1 + 319 / 2, 1 + 214 / 2) =
    // (160.5, 108).
    EXPECT_EQ(detections[0].box, cv::Rect(1, 1, 319, 214));
    EXPECT_EQ(effectCentreX, 160.5f);
    EXPECT_EQ(effectCentreY, 108.0f);
}

TEST_F(DetectionTest, ThresholdIsStrict) {
    REQUIRE_TEST_DATA(std::string(kTinySsd) + ".caffemodel");
    std::string weights = testDataPath(kTinySsd) + ".caffemodel", description = testDataPath(kTinySsd) + ".prototxt";
    cv::Mat grey(300, 300, CV_8UC4, cv::Scalar(128, 128, 128, 255));
    // This path runs the network on the given matrix and model files, with no folder lookup.
    std::vector<Detection> rows = runDetectionNetwork(grey, weights, description, 0.2f);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NEAR(rows[0].confidence, 0.69997555f, 1e-6);
    EXPECT_EQ(rows[0].box, cv::Rect(90, 60, 120, 179));
    float c = rows[0].confidence;
    // A row whose confidence equals the threshold is dropped, while the float just below keeps it,
    // so the comparison is strictly greater.
    EXPECT_TRUE(runDetectionNetwork(grey, weights, description, c).empty());
    EXPECT_EQ(runDetectionNetwork(grey, weights, description, std::nextafter(c, 0.0f)).size(), 1u);
}

TEST_F(DetectionTest, ModelFromTheUserDataFolder) {
    REQUIRE_TEST_DATA(std::string(kTinySsd) + ".caffemodel");
    // The model goes under XDG_DATA_HOME, which the fixture points at userData_.
    installTinyModel(userData_, "softlune/models/");
    EXPECT_EQ(detect(greyPhoto(300, 300)), "");
    ASSERT_EQ(detections.size(), 1u);
    EXPECT_EQ(detections[0].classId, 15u);
    // No bundle message on stderr shows the lookup stopped at the user's folder.
    EXPECT_EQ(stderr_.find("in bundle"), std::string::npos) << "the bundle is not asked: " << stderr_;
    // The user's model wins over a broken one in the bundle.
    bundle_.write("MobileNetSSD_deploy.caffemodel", "this is no caffe model");
    EXPECT_EQ(detect(greyPhoto(300, 300)), "");
    EXPECT_EQ(detections[0].classId, 15u);
}

TEST_F(DetectionTest, MissingModelGivesTheFallbackBox) {
    // The exact stdout text is checked, and stderr names the missing weights file.
    EXPECT_EQ(detect(greyPhoto(1000, 750)), "cant load dnn model!!!\n");
    EXPECT_NE(stderr_.find("Couldn't find 'MobileNetSSD_deploy.caffemodel' in bundle."), std::string::npos);
    expectSingleFallback(1000, 750);
}

TEST_F(DetectionTest, UnusableModelGivesTheFallbackBox) {
    REQUIRE_TEST_DATA(std::string(kTinySsd) + ".caffemodel");
    std::string description = readFile(testDataPath(kTinySsd) + ".prototxt");
    std::string weights = readFile(testDataPath(kTinySsd) + ".caffemodel");
    struct Case {
        const char* name;
        std::string description, weights;
    };
    // In the missing case the empty weights are never written, so the folder holds only the
    // description.
    const Case kCases[] = {
        {"corrupt weights", description, "this is no caffe model"},
        {"truncated weights", description, weights.substr(0, weights.size() / 2)},
        {"corrupt description", "layer { this is not", weights},
        {"weights missing", description, ""},
        {"empty files", "", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        ScopedBundle scope(folder.path());
        folder.write("MobileNetSSD_deploy.prototxt", c.description);
        if (!c.weights.empty()) folder.write("MobileNetSSD_deploy.caffemodel", c.weights);
        EXPECT_EQ(detect(greyPhoto(640, 480)), "cant load dnn model!!!\n");
        expectSingleFallback(640, 480);
    }
}
