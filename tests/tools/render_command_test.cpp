// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/source_limit.h"
#include "engine/image_bridge.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/graphics/codecs.h"
#include "platform/testing/codec_module_path.h"
#include "platform/testing/log_capture.h"
#include "support/crafted_photos.h"
#include "support/masking_state_scope.h"
#include "support/test_support.h"
#include "tools/render_command.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Drives the softlune-render command in-process through runRenderCommand and checks its exit
// status, its stdout and stderr text, and the files it writes or leaves untouched. runCommand
// wraps each call in a LogCapture so engine log lines stay out of the captured stderr, while
// runUncaptured lets them through to show what a terminal would get. The RenderCommand fixture
// resets the main run loop and the global sourceLimit and sourceLimitIndex before and after each
// test, because a --limit run changes them, and writes a 96 x 64 striped photo.png into a fresh
// TempDir. Most tests are tables pairing arguments with an expected status and message.
struct Outcome {
    int status;
    std::string out, err;
};

// Without a log capture: what the command itself lets through to the terminal.
Outcome runUncaptured(const std::vector<std::string>& args) {
    // Both streams are captured before the call and read back right after it, one
    // CaptureStdout/GetCapturedStdout pair and one CaptureStderr/GetCapturedStderr pair per run,
    // so repeated calls in a loop each get only their own output.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = runRenderCommand(args);
    Outcome o{status, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    return o;
}

// Same steps as runUncaptured, but the LogCapture lives until the function returns, so it covers
// the call and both stream reads; engine log output during the run is kept out of o.err.
Outcome runCommand(const std::vector<std::string>& args) {
    LogCapture log;   // the engine's log lines are not the command's messages
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = runRenderCommand(args);
    Outcome o{status, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    return o;
}

// Per-test fixture: members are built in order, so state exists before dir and is destroyed after
// it; dir is a fresh folder for each test.
struct RenderCommand : ::testing::Test {
    MaskingStateScope state;
    void SetUp() override {
        MainRunLoop::shared().reset();
        sourceLimit = 816;   // the start-up limit; a test with --limit changes it
        // Set together with sourceLimit, so the index 2 and the 816 points stay a matching pair at
        // the start of every test.
        sourceLimitIndex = 2;
        // Every test starts with this 96 x 64 photo (width 96, height 64), which is why masks
        // elsewhere are made as cv::Mat(64, 96, ...).
        cv::imwrite(dir.file("photo.png"), stripesPhoto(96, 64));
    }
    // Restores the same pair as SetUp, so a test whose --limit moved sourceLimit (to 640 for index
    // 0) cannot leak that value into the next test.
    void TearDown() override {
        sourceLimit = 816;
        sourceLimitIndex = 2;
        MainRunLoop::shared().reset();
    }
    // Loads as 3-channel colour, so PNG masks and renders compare channel by channel with the
    // photo whatever their stored format.
    cv::Mat readBack(const std::string& path) { return cv::imread(path, cv::IMREAD_COLOR); }
    TempDir dir;
};

}   // namespace

// Usage errors exit with 2 and add a second --help line; input or output failures exit with 1 and
// print one line, all on stderr with the program prefix.
TEST_F(RenderCommand, BadInputGetsOneMessageAndAnErrorStatus) {
    // 97 wide against the photo's 96, so the mask-size case fails on width only.
    cv::imwrite(dir.file("wide.png"), cv::Mat(64, 97, CV_8UC3, cv::Scalar::all(255)));
    const std::string photo = dir.file("photo.png"), out = dir.file("out.png");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // Notable cases: "--" ends option parsing, so "-x.png" and even "--verbose" after it are taken
    // as photo names; --limit accepts only indices 0 to 5, rejecting 6 and -1; a preset given as a
    // relative path is still an unknown preset; a missing output folder is reported as "cannot
    // write" with status 1.
    const std::vector<Case> kCases = {
        {{"--bogus", "-o", out}, 2, "unknown option --bogus"},
        {{photo}, 2, "no output file (-o OUT)"},
        {{photo, "-o"}, 2, "-o needs a file name"},
        {{photo, "-o", dir.file("out.gif")}, 2, "must end in .png, .jpg or .jpeg"},
        {{photo, photo, "-o", out}, 2, "more than one photo"},
        {{photo, "--size", "Huge", "-o", out}, 2, "unknown size 'Huge'"},
        {{photo, "--sharpness", "normal", "-o", out}, 2, "unknown sharpness 'normal'"},
        {{photo, "--limit", "6", "-o", out}, 2, "--limit takes a size index 0 to 5"},
        {{photo, "--limit", "-1", "-o", out}, 2, "--limit takes a size index 0 to 5"},
        {{photo, "--preset", "preset99", "-o", out}, 2, "unknown preset 'preset99'"},
        {{photo, "--preset", "../Presets/preset01", "-o", out}, 2, "unknown preset"},
        {{dir.file("missing.jpg"), "-o", out}, 1, "cannot read the photo"},
        {{"--", "-x.png", "-o", out}, 1, "cannot read the photo -x.png: there is no such file"},
        {{"-o", out, "--", "--verbose"}, 1, "cannot read the photo --verbose: there is no such file"},
        {{photo, "--", "-x.png", "-o", out}, 2, "more than one photo"},
        {{photo, "--mask", dir.file("missing.png"), "-o", out}, 1, "cannot read the mask"},
        {{photo, "--mask", dir.file("wide.png"), "-o", out},
         1,
         "the mask is 97 x 64, the photo 96 x 64: they must be the same size"},
        {{photo, "--mask", photo, "-o", dir.file("no/such/folder/out.png")}, 1, "cannot write"},
        {{photo, "--mask", photo, "--matte", photo, "-o", out}, 2, "--mask and --matte exclude each other"},
        {{photo, "--matte", dir.file("missing.png"), "-o", out}, 1, "cannot read the matte"},
        {{photo, "--save-mask", dir.file("mask.tif"), "-o", out}, 2, "the mask file must end in"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.message);
        Outcome o = runCommand(c.args);
        EXPECT_EQ(o.status, c.status);
        // rfind with position 0 only matches at the start, so this checks that stderr begins with
        // the program name.
        EXPECT_EQ(o.err.rfind("softlune-render: ", 0), 0u) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        const size_t lines = std::count(o.err.begin(), o.err.end(), '\n');
        EXPECT_EQ(lines, c.status == 2 ? 2u : 1u) << o.err;   // usage errors add the --help hint
        // No failing case may print to stdout or leave the output file behind.
        EXPECT_TRUE(o.out.empty());
        EXPECT_FALSE(fs::exists(out));
    }
}

// Red in the mask marks where the effect goes and black where the photo stays as it was; the
// output format follows the -o ending, case ignored.
TEST_F(RenderCommand, RendersThroughTheMaskAndWritesByTheEnding) {
    cv::Mat mask(64, 96, CV_8UC3, cv::Scalar(0, 0, 0));
    // Right half from x = 48 to 96 is red (0, 0, 255 in OpenCV's BGR order); the left half stays
    // black.
    mask(cv::Rect(48, 0, 48, 64)).setTo(cv::Scalar(0, 0, 255));   // red on the right half (BGR file)
    cv::imwrite(dir.file("mask.png"), mask);
    Outcome o = runCommand({dir.file("photo.png"), "--mask", dir.file("mask.png"), "--sharpness", "Sharp", "--size",
                            "Small", "-o", dir.file("out.png")});
    ASSERT_EQ(o.status, 0) << o.err;
    cv::Mat photo = readBack(dir.file("photo.png")), result = readBack(dir.file("out.png"));
    ASSERT_EQ(result.size(), photo.size());
    // reshape(1) flattens the channels so countNonZero, which takes one channel, sees every byte;
    // two regions are the same only if no byte differs.
    auto same = [](const cv::Mat& a, const cv::Mat& b) { return cv::countNonZero(a.reshape(1) != b.reshape(1)) == 0; };
    // Under the black half the render must equal the photo exactly.
    EXPECT_TRUE(same(result(cv::Rect(0, 0, 48, 64)), photo(cv::Rect(0, 0, 48, 64))));
    EXPECT_FALSE(same(result(cv::Rect(48, 0, 48, 64)), photo(cv::Rect(48, 0, 48, 64))));

    // Second run with no mask and an upper-case .JPG ending; the header bytes read back below show
    // it was encoded as JPEG, not PNG.
    o = runCommand({dir.file("photo.png"), "--preset", "preset_bokeh00", "-o", dir.file("out.JPG")});
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<uint8_t> head(3);
    std::ifstream(dir.file("out.JPG"), std::ios::binary).read(reinterpret_cast<char*>(head.data()), 3);
    EXPECT_EQ(head, (std::vector<uint8_t>{0xFF, 0xD8, 0xFF}));
}

// The photo and its mask are limited together: --limit 0 sets 640 points.
TEST_F(RenderCommand, LimitsThePhotoAndItsMaskFirst) {
    // An 800 x 500 photo with a mask of the same size, both above the 640 points of index 0.
    cv::imwrite(dir.file("big.png"), stripesPhoto(800, 500));
    cv::imwrite(dir.file("bigmask.png"), cv::Mat(500, 800, CV_8UC3, cv::Scalar(0, 0, 255)));
    Outcome o =
        runCommand({dir.file("big.png"), "--mask", dir.file("bigmask.png"), "--limit", "0", "-o", dir.file("out.png")});
    ASSERT_EQ(o.status, 0) << o.err;
    // 800 x 500 scaled by 640 / 800 = 0.8 gives 640 x 400, so the aspect ratio is kept and the
    // longer side sets the scale.
    EXPECT_EQ(readBack(dir.file("out.png")).size(), cv::Size(640, 400));
    // The command changes the global limit itself; TearDown puts back 816.
    EXPECT_EQ(sourceLimit, 640);
}

// With no photo argument the command renders a sample from the bundle, still within the start-up
// 816-point limit.
TEST_F(RenderCommand, WithoutAPhotoRendersTheBundledSample) {
    Outcome o = runCommand({"--preset", "preset01", "-o", dir.file("sample.png")});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(readBack(dir.file("sample.png")).size(), cv::Size(640, 427));   // within the 816 points
}

TEST_F(RenderCommand, ListsTheBundlesPresets) {
    Outcome o = runCommand({"--list-presets"});
    EXPECT_EQ(o.status, 0);
    // One line a preset file of the bundle.
    const auto presets = fs::directory_iterator(fs::path(NSBundle::mainBundle().bundlePath()) / "Presets");
    // Counts only .json files in the bundle's Presets folder, so other files there do not change
    // the expected line count.
    EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'),
              std::count_if(fs::begin(presets), fs::end(presets),
                            [](const fs::directory_entry& e) { return e.path().extension() == ".json"; }));
    // Name, title and kind in columns, from the preset files.
    EXPECT_EQ(o.out.rfind("preset00        No Effect   none\npreset01        Flat Blur   blur\n", 0), 0u) << o.out;
    EXPECT_NE(o.out.find("\npreset04        Motion ←    blur\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\npreset_bokeh00  Bokeh True  bokeh\n"), std::string::npos);
    EXPECT_NE(o.out.find("\npreset_bokeh06  Hearts      bokeh\n"), std::string::npos);
    EXPECT_NE(o.out.find("\npreset_star01   Star 01     stars\n"), std::string::npos);
    EXPECT_NE(o.out.find("\npreset_turb13   Turbul 13   turbulence\n"), std::string::npos);
    // --help succeeds with status 0 and prints the usage on stdout, not stderr.
    Outcome help = runCommand({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: softlune-render", 0), 0u);
    // Damage is told per format, as the README's table says, not "rendered as far as it can be read" for all.
    EXPECT_NE(help.out.find("as the README's table says"), std::string::npos) << help.out;
}

// A HEIC photo's portrait matte becomes the mask: effect on the background
// (matte 0), none on the person (matte 255).
TEST_F(RenderCommand, HeicMatteMasksThePhotoItself) {
    REQUIRE_TEST_DATA("fixtures/portrait/astronaut-matte.heic");
    Outcome o = runCommand({testDataPath("fixtures/portrait/astronaut-matte.heic"), "--save-mask", dir.file("mask.png"),
                            "-o", dir.file("out.png")});
    ASSERT_EQ(o.status, 0) << o.err;
    cv::Mat mask = cv::imread(dir.file("mask.png"), cv::IMREAD_COLOR);
    // The matte fixture is read as one grey channel to compare with the red channel of the saved
    // mask.
    cv::Mat matte = cv::imread(testDataPath("fixtures/portrait/astronaut-matte.png"), cv::IMREAD_GRAYSCALE);
    ASSERT_EQ(mask.size(), matte.size());
    std::vector<cv::Mat> bgr;
    cv::split(mask, bgr);
    // Red against the inverted matte: the half-size matte is scaled up, so only edges may differ.
    cv::Mat diff;
    // The mask's red is 255 minus the matte, so a person at matte 255 gives red 0 (sharp) and
    // background at 0 gives red 255 (effect).
    cv::absdiff(bgr[2], 255 - matte, diff);
    // Fewer than 1 in 50 pixels may differ by more than 64, allowing for the scaled-up matte's
    // soft edges.
    EXPECT_LT(cv::countNonZero(diff > 64), matte.rows * matte.cols / 50);
    EXPECT_EQ(cv::countNonZero(bgr[0]) + cv::countNonZero(bgr[1]), 0);   // green and blue stay 0

    // The same matte given beside the plain photo gives the same mask but for edges.
    o = runCommand({testDataPath("samples/astronaut.png"), "--matte",
                    testDataPath("fixtures/portrait/astronaut-matte.png"), "--save-mask", dir.file("mask2.png"), "-o",
                    dir.file("out2.png")});
    ASSERT_EQ(o.status, 0) << o.err;
    cv::Mat again = cv::imread(dir.file("mask2.png"), cv::IMREAD_COLOR);
    cv::absdiff(again, mask, diff);
    EXPECT_LT(cv::countNonZero(diff.reshape(1) > 64), matte.rows * matte.cols / 50);
}

// Without a mask or a matte the subject is found: with the model from the
// user's data folder, detection and GrabCut make a mask of the photo's size.
TEST_F(RenderCommand, DetectionMasksAPhotoWithoutAMatte) {
    // The model files are copied into a temporary data folder under softlune/models, the place the
    // command looks for them through XDG_DATA_HOME.
    REQUIRE_TEST_DATA("fixtures/tiny-ssd/MobileNetSSD_deploy.caffemodel");
    TempDir data;
    fs::create_directories(data.file("softlune/models"));
    for (const char* f : {"MobileNetSSD_deploy.prototxt", "MobileNetSSD_deploy.caffemodel"})
        fs::copy_file(testDataPath(std::string("fixtures/tiny-ssd/") + f),
                      data.file(std::string("softlune/models/") + f));
    // The old value is saved and put back before any ASSERT can return from the test, so a failing
    // render still leaves the environment as it was.
    const char* old = std::getenv("XDG_DATA_HOME");
    std::string previous = old ? old : "";
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    Outcome o = runCommand(
        {testDataPath("samples/astronaut.png"), "--save-mask", dir.file("mask.png"), "-o", dir.file("out.png")});
    if (old)
        setenv("XDG_DATA_HOME", previous.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    ASSERT_EQ(o.status, 0) << o.err;
    // This text on stdout would mean the detection model did not load and the mask did not come
    // from detection.
    EXPECT_EQ(o.out.find("cant load dnn model!!!"), std::string::npos);
    cv::Mat mask = cv::imread(dir.file("mask.png"), cv::IMREAD_COLOR);
    // The sample astronaut photo is 512 x 512, and the saved mask must match the photo's size.
    ASSERT_EQ(mask.size(), cv::Size(512, 512));
    std::vector<cv::Mat> bgr;
    cv::split(mask, bgr);
    EXPECT_GT(cv::countNonZero(bgr[2] == 0), 0);     // a sharp subject
    EXPECT_GT(cv::countNonZero(bgr[2] == 255), 0);   // and an effect around it
}

// The engine's nine log lines a render ran into the progress bar; they show
// only when asked for.
TEST_F(RenderCommand, TheLogShowsOnlyWithVerbose) {
    // An all-red mask puts the effect on the whole photo, so the engine runs its full preset pass
    // and logs it.
    cv::imwrite(dir.file("mask.png"), cv::Mat(64, 96, CV_8UC3, cv::Scalar(0, 0, 255)));
    const std::vector<std::string> args = {dir.file("photo.png"), "--mask", dir.file("mask.png"), "-o",
                                           dir.file("out.png")};
    // Uncaptured, so any engine log line would reach stderr; "ProcessPreset>>>" is the marker
    // looked for in that log.
    Outcome quiet = runUncaptured(args);
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err.find("ProcessPreset>>>"), std::string::npos) << quiet.err;
    std::vector<std::string> verbose = args;
    verbose.push_back("--verbose");
    Outcome loud = runUncaptured(verbose);
    ASSERT_EQ(loud.status, 0) << loud.err;
    EXPECT_NE(loud.err.find("ProcessPreset>>>"), std::string::npos) << loud.err;
}

// An output that cannot be written is refused before masking and rendering,
// and nothing is written beside it.
TEST_F(RenderCommand, AnUnwritableOutputIsRefusedBeforeTheWork) {
    // Each target is on disk but cannot take a file: a folder named .png, a link to /dev/null, a
    // link to that folder, a link to itself, and a FIFO.
    fs::create_directory(dir.file("folder.png"));
    fs::create_symlink("/dev/null", dir.file("null.png"));
    fs::create_symlink("folder.png", dir.file("to-folder.png"));
    fs::create_symlink("loop.png", dir.file("loop.png"));
    ASSERT_EQ(::mkfifo(dir.file("fifo.png").c_str(), 0600), 0);
    const std::string photo = dir.file("photo.png"), mask = dir.file("mask.png");
    // 252 "n" characters plus ".png" make a 256-byte name, one more than the 255 the command
    // allows.
    const std::string longName = dir.file(std::string(252, 'n') + ".png");   // 256 bytes
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> kCases = {
        {{photo, "--save-mask", mask, "-o", dir.file("none/out.png")}, "there is no folder"},
        {{photo, "--save-mask", mask, "-o", dir.file("folder.png")}, "it is a folder"},
        {{photo, "--save-mask", dir.file("none/mask.png"), "-o", dir.file("out.png")}, "there is no folder"},
        {{photo, "-o", dir.file("null.png")}, "cannot write " + dir.file("null.png") + ": it is not a plain file"},
        {{photo, "-o", dir.file("fifo.png")}, "cannot write " + dir.file("fifo.png") + ": it is not a plain file"},
        {{photo, "-o", dir.file("to-folder.png")}, "it is a folder"},
        {{photo, "--save-mask", dir.file("null.png"), "-o", dir.file("out.png")}, "it is not a plain file"},
        {{photo, "-o", dir.file("loop.png")}, "too many levels of symbolic links"},
        {{photo, "-o", longName}, "cannot write " + longName + ": its name is 256 bytes, more than the 255"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.message);
        // Used to check that neither the photo read nor the render logged anything, showing the
        // output was refused first.
        LogCapture log;
        Outcome o = runCommand(c.args);
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_FALSE(log.contains("cannot read image")) << "refused before the photo is read";
        EXPECT_FALSE(log.contains("ProcessPreset>>>"));
        // The fixture writes no mask.png, so its absence shows the --save-mask target in these
        // cases was not created either.
        EXPECT_FALSE(fs::exists(dir.file("mask.png")));
        EXPECT_FALSE(fs::exists(dir.file("out.png")));
    }
}

// A render or mask written over an input would replace the user's file, the
// mask saved over the output would be lost: refused before the work, by path
// or by the file itself (through a symbolic link or a hard link).
TEST_F(RenderCommand, NothingIsWrittenOverAnInputNorTheMaskOverTheOutput) {
    // Every case must fail with status 1 and an exact message, and leave the photo, the mask and
    // before.png byte for byte as they were.
    const std::string photo = dir.file("photo.png"), out = dir.file("out.png"), mask = dir.file("mask.png");
    cv::imwrite(mask, cv::Mat(64, 96, CV_8UC3, cv::Scalar(0, 0, 255)));
    fs::create_directory(dir.file("sub"));
    // Symbolic and hard links to the photo and the mask, so the same file can be named in another
    // way; a hard link has another path but the same file.
    fs::create_symlink(photo, dir.file("link.png"));
    fs::create_hard_link(photo, dir.file("hard.png"));
    fs::create_symlink(mask, dir.file("mask-link.png"));
    fs::create_hard_link(mask, dir.file("mask-hard.png"));
    // An existing file at the output, so one case names an -o that is already there under a
    // different spelling ("./before.png").
    dir.write("before.png", "an earlier render");
    // Snapshots read before the loop, compared after each case.
    const std::string photoBytes = readWholeFile(photo), maskBytes = readWholeFile(mask);
    const std::string ownFile = ": the mask needs a file of its own\n",
                      ownRender = ": the render needs a file of its own\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;   // after "softlune-render: "
    };
    const std::vector<Case> kCases = {
        {"mask onto -o",
         {photo, "--save-mask", out, "-o", out},
         "--save-mask " + out + " is the output file (-o)" + ownFile},
        {"mask onto -o spelt otherwise",
         {photo, "--save-mask", dir.file("sub/../out.png"), "-o", out},
         "--save-mask " + dir.file("sub/../out.png") + " is the output file (-o)" + ownFile},
        {"mask onto an -o that exists",
         {photo, "--save-mask", dir.file("before.png"), "-o", dir.file("./before.png")},
         "--save-mask " + dir.file("before.png") + " is the output file (-o)" + ownFile},
        {"mask onto the photo",
         {photo, "--save-mask", photo, "-o", out},
         "--save-mask " + photo + " is the photo" + ownFile},
        {"mask onto a link to the photo",
         {photo, "--save-mask", dir.file("link.png"), "-o", out},
         "--save-mask " + dir.file("link.png") + " is the photo" + ownFile},
        {"mask onto a hard link of the photo",
         {dir.file("hard.png"), "--save-mask", photo, "-o", out},
         "--save-mask " + photo + " is the photo" + ownFile},
        {"mask onto --mask",
         {photo, "--mask", mask, "--save-mask", mask, "-o", out},
         "--save-mask " + mask + " is the mask (--mask)" + ownFile},
        {"mask onto --matte",
         {photo, "--matte", mask, "--save-mask", mask, "-o", out},
         "--save-mask " + mask + " is the matte (--matte)" + ownFile},
        {"-o onto the photo", {photo, "-o", photo}, "-o " + photo + " is the photo" + ownRender},
        {"-o onto a link to the photo",
         {photo, "-o", dir.file("link.png")},
         "-o " + dir.file("link.png") + " is the photo" + ownRender},
        {"-o onto a hard link of the photo",
         {dir.file("hard.png"), "-o", photo},
         "-o " + photo + " is the photo" + ownRender},
        {"-o onto --mask", {photo, "--mask", mask, "-o", mask}, "-o " + mask + " is the mask (--mask)" + ownRender},
        {"-o onto a link to --mask",
         {photo, "--mask", mask, "-o", dir.file("mask-link.png")},
         "-o " + dir.file("mask-link.png") + " is the mask (--mask)" + ownRender},
        {"-o onto a hard link of --mask",
         {photo, "--mask", dir.file("mask-hard.png"), "-o", mask},
         "-o " + mask + " is the mask (--mask)" + ownRender},
        {"-o onto --matte", {photo, "--matte", mask, "-o", mask}, "-o " + mask + " is the matte (--matte)" + ownRender},
        {"-o onto a link to --matte",
         {photo, "--matte", mask, "-o", dir.file("mask-link.png")},
         "-o " + dir.file("mask-link.png") + " is the matte (--matte)" + ownRender},
        {"-o onto a hard link of --matte",
         {photo, "--matte", dir.file("mask-hard.png"), "-o", mask},
         "-o " + mask + " is the matte (--matte)" + ownRender},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Outcome o = runCommand(c.args);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, "softlune-render: " + c.err);
        EXPECT_FALSE(log.contains("cannot read image")) << "refused before the photo is read";
        EXPECT_FALSE(fs::exists(out));
        EXPECT_EQ(readWholeFile(photo), photoBytes);
        EXPECT_EQ(readWholeFile(mask), maskBytes);
        EXPECT_EQ(readWholeFile(dir.file("before.png")), "an earlier render");
        // directory_iterator skips "." and "..", so this counts only names starting with a dot;
        // none may be left in the folder.
        EXPECT_EQ(std::count_if(fs::directory_iterator(dir.path()), fs::directory_iterator(),
                                [](const fs::directory_entry& e) { return e.path().filename().string()[0] == '.'; }),
                  0);
    }
    // A mask of its own beside the output is written.
    Outcome o = runCommand({photo, "--mask", mask, "--save-mask", dir.file("sub/mask.png"), "-o", out});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(fs::exists(dir.file("sub/mask.png")));
    EXPECT_TRUE(fs::exists(out));
}

// Neither file there yet: the mask still may not take the render's name by
// another spelling, and two names in one folder are two files.
TEST_F(RenderCommand, AMaskOntoAnOutputYetToBeWrittenIsRefusedByAnyName) {
    // Here neither the output nor the mask exists yet, so the check cannot compare files on disk
    // and must compare names.
    fs::create_directory(dir.file("sub"));
    fs::create_symlink("out.png", dir.file("to-out.png"));   // names the output before it exists
    // Moves the working folder into dir for the test and moves it back in the destructor, even
    // when an ASSERT returns early.
    struct WorkingFolder {
        fs::path before = fs::current_path();
        explicit WorkingFolder(const fs::path& to) { fs::current_path(to); }
        ~WorkingFolder() { fs::current_path(before); }
    } inDir(dir.path());
    const std::string own = " is the output file (-o): the mask needs a file of its own\n";
    // Four spellings of the same output: with "./", through sub/.., as an absolute path, and
    // through a link whose target is not yet there.
    for (const std::string& mask :
         {std::string("./out.png"), std::string("sub/../out.png"), dir.file("out.png"), std::string("to-out.png")}) {
        SCOPED_TRACE(mask);
        LogCapture log;
        Outcome o = runCommand({"photo.png", "-o", "out.png", "--save-mask", mask});
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, "softlune-render: --save-mask " + mask + own);
        EXPECT_FALSE(log.contains("cannot read image")) << "refused before the photo is read";
        EXPECT_FALSE(fs::exists("out.png"));
    }
    // A different name in the same folder is a file of its own, so this run succeeds and both
    // relative paths land in dir.
    Outcome o = runCommand({"photo.png", "-o", "out.png", "--save-mask", "mask.png"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(readBack("out.png").size(), cv::Size(96, 64));
    EXPECT_EQ(readBack("mask.png").size(), cv::Size(96, 64));
}

// -o and --save-mask onto a symbolic link write the file it names, beside
// that file, and the link stays.
TEST_F(RenderCommand, AnOutputThatIsALinkIsWrittenThrough) {
    // real/out.png already exists and out.png links to it by a relative path; mask.png links by an
    // absolute path to a file not yet made.
    fs::create_directory(dir.file("real"));
    dir.write("real/out.png", "an earlier render");
    fs::create_symlink("real/out.png", dir.file("out.png"));
    fs::create_symlink(dir.file("real/mask.png"), dir.file("mask.png"));   // not there yet
    Outcome o = runCommand({dir.file("photo.png"), "--save-mask", dir.file("mask.png"), "-o", dir.file("out.png")});
    ASSERT_EQ(o.status, 0) << o.err;
    // The links stay links after the run, so the command wrote through them rather than replacing
    // them.
    EXPECT_TRUE(fs::is_symlink(dir.file("out.png")));
    EXPECT_TRUE(fs::is_symlink(dir.file("mask.png")));
    EXPECT_EQ(readBack(dir.file("real/out.png")).size(), cv::Size(96, 64));
    EXPECT_EQ(readBack(dir.file("real/mask.png")).size(), cv::Size(96, 64));
    std::vector<std::string> names;
    // Only the two target files end up in real, so nothing else is left beside them.
    for (const auto& e : fs::directory_iterator(dir.file("real"))) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"mask.png", "out.png"}));
}

// Every photo, mask or matte that cannot be read says why, as its user can
// act on it.
TEST_F(RenderCommand, AnUnreadableInputSaysWhy) {
    // Each file is unreadable for a different reason, and each reason has its own wording in the
    // message.
    dir.write("empty.png", "");
    dir.write("words.png", "no picture here\n");
    fs::create_symlink("loop.png", dir.file("loop.png"));
    fs::create_directory(dir.file("folder.png"));
    ASSERT_EQ(::mkfifo(dir.file("fifo.png").c_str(), 0600), 0);
    dir.write("locked.png", readWholeFile(dir.file("photo.png")));
    // With all permissions removed only a non-root user is refused, hence the geteuid check below.
    fs::permissions(dir.file("locked.png"), fs::perms::none);
    const std::string notAnImage = "it is not a JPEG, PNG, WebP, TIFF or HEIC image";
    struct Case {
        std::string file, reason;
    };
    std::vector<Case> kCases = {
        {dir.file("missing.png"), "there is no such file"},
        {dir.file("empty.png"), "it is empty"},
        {dir.file("words.png"), notAnImage},
        {"/proc/self/status", notAnImage},
        {dir.file("loop.png"), "there are too many levels of symbolic links"},
        {dir.file("folder.png"), "it is a folder"},
        {dir.file("fifo.png"), "it is not a plain file"},
        {dir.file("photo.png/x.png"), "a part of its path is not a folder"},
        {"", "no file is named (the name is empty)"},
    };
    // Root reads whatever the permissions say; the process tests try it as another user.
    if (::geteuid() != 0) kCases.push_back({dir.file("locked.png"), "permission denied"});
    // Every reason is tried as the photo, as --mask and as --matte; only the role words in the
    // message change.
    const std::string photo = dir.file("photo.png"), out = dir.file("out.png");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.file + ": " + c.reason);
        const std::pair<std::string, std::vector<std::string>> roles[] = {
            {"the photo", {c.file, "-o", out}},
            {"the mask", {photo, "--mask", c.file, "-o", out}},
            {"the matte", {photo, "--matte", c.file, "-o", out}},
        };
        for (const auto& [role, args] : roles) {
            SCOPED_TRACE(role);
            Outcome o = runCommand(args);
            EXPECT_EQ(o.status, 1);
            // The whole stderr must be this one line: prefix, role, file name and reason.
            EXPECT_EQ(o.err, "softlune-render: cannot read " + role + " " + c.file + ": " + c.reason + "\n");
            EXPECT_FALSE(fs::exists(out));
        }
    }
}

// A star preset whose sprite is missing or unreadable renders without it, and
// says so in one line though the log is hidden.
TEST_F(RenderCommand, AMissingOrBrokenSpriteIsAWarning) {
    // A bundle holding only the star preset and an empty STARS folder, so the sprite's presence is
    // controlled by each case.
    TempDir bundle;
    fs::create_directories(bundle.file("Presets"));
    fs::create_directories(bundle.file("STARS"));
    fs::copy_file(builtBundlePath("Presets/preset_star01.json"), bundle.file("Presets/preset_star01.json"));
    // The cases below depend on the command reading presets and sprites from this folder while
    // scoped is alive.
    ScopedBundle scoped(bundle.path());
    cv::imwrite(dir.file("mask.png"), cv::Mat(64, 96, CV_8UC3, cv::Scalar(0, 0, 255)));
    const std::vector<std::string> args = {dir.file("photo.png"), "--mask", dir.file("mask.png"), "--preset",
                                           "preset_star01",       "-o",     dir.file("out.png")};
    struct Case {
        const char* name;
        std::optional<std::string> sprite;
        std::string err;
    };
    // Order matters: the sprite is absent in the first case, then written as text, then
    // overwritten with the real sprite, which gives no warning.
    const Case kCases[] = {
        {"missing", std::nullopt,
         "softlune-render: warning: star sprite star01 is missing from the bundle; the render goes on without it\n"},
        {"not a picture", "not a picture",
         "softlune-render: warning: star sprite star01 cannot be read; the render goes on without it\n"},
        {"a sprite", readWholeFile(builtBundlePath("STARS/star01.png")), ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.sprite) bundle.write("STARS/star01.png", *c.sprite);
        // Removed first so the exists check below shows that this run wrote the file.
        fs::remove(dir.file("out.png"));
        Outcome o = runUncaptured(args);   // the log hidden, as without --verbose
        EXPECT_EQ(o.status, 0);
        // Compared exactly: one warning line even though the engine log is not shown, and nothing
        // for a good sprite.
        EXPECT_EQ(o.err, c.err);
        EXPECT_TRUE(fs::exists(dir.file("out.png")));
    }
}

// A photo too large is refused with its size; a photo cut short renders with
// a warning.
TEST_F(RenderCommand, DamagedAndOversizedPhotos) {
    cv::Mat noise(64, 96, CV_8UC3);
    cv::randu(noise, 0, 255);
    cv::imwrite(dir.file("whole.jpg"), noise);
    const std::string bytes = readWholeFile(dir.file("whole.jpg"));
    // The first two thirds of the bytes: a JPEG cut short, which still renders but with a warning.
    dir.write("cut.jpg", bytes.substr(0, bytes.size() * 2 / 3));
    std::string bomb = bytes;   // a JPEG claiming 20000 x 20000 pixels
    // Finds the baseline start-of-frame marker; after it come two length bytes, one precision
    // byte, then height and width as two big-endian bytes each.
    const size_t sof = bomb.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    // 20000 >> 8 is 78 and 20000 & 0xFF is 32 (78 x 256 + 32 = 20000), written into both height
    // and width.
    bomb[sof + 5] = bomb[sof + 7] = static_cast<char>(20000 >> 8);
    bomb[sof + 6] = bomb[sof + 8] = static_cast<char>(20000 & 0xFF);
    dir.write("bomb.jpg", bomb);
    cv::imwrite(dir.file("mask.png"), cv::Mat(64, 96, CV_8UC3, cv::Scalar(0, 0, 255)));

    Outcome big = runCommand({dir.file("bomb.jpg"), "-o", dir.file("out.png")});
    EXPECT_EQ(big.status, 1);
    // Refused from the header's size alone, and the message gives the size read from it.
    EXPECT_NE(big.err.find("cannot read the photo " + dir.file("bomb.jpg") + ": the photo is 20000 x 20000 pixels"),
              std::string::npos)
        << big.err;

    Outcome cut = runCommand({dir.file("cut.jpg"), "--mask", dir.file("mask.png"), "-o", dir.file("out.png")});
    EXPECT_EQ(cut.status, 0) << cut.err;
    // The cut photo still renders with status 0, with a warning line on stderr.
    EXPECT_NE(cut.err.find("softlune-render: warning: the photo is damaged"), std::string::npos) << cut.err;
    ASSERT_TRUE(fs::exists(dir.file("out.png")));
}

// Without the codec module a JPEG photo or output is bad input, with the
// command's usual message; a plain PNG photo still renders to PNG.
TEST_F(RenderCommand, WithoutTheCodecModuleOnlyPlainPngWorks) {
    cv::imwrite(dir.file("photo.jpg"), stripesPhoto(96, 64));
    const std::string missing = dir.file("none/libsoftlune_codecs.so");
    // Points the codec module at a path that does not exist, so only what works without the module
    // is left.
    useCodecModuleAtForTesting(missing);
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const std::vector<Case> kCases = {
        {{dir.file("photo.jpg"), "-o", dir.file("out.png")}, 1, "cannot read the photo"},
        {{dir.file("photo.png"), "--size", "Small", "-o", dir.file("out.jpg")}, 1, "cannot write"},
        {{dir.file("photo.png"), "--size", "Small", "-o", dir.file("out.png")}, 0, ""},
    };
    // One capture across all three runs, to count how many times the failed load is logged.
    LogCapture log;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.message);
        Outcome o = runUncaptured(c.args);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    }
    // The empty path is set back before the checks below, so a failing check cannot leave the
    // missing module path set.
    useCodecModuleAtForTesting("");
    const std::vector<std::string> lines = log.lines();
    // Three runs, yet the load failure must appear exactly once in the log.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) {
                                return line.find("cannot load the image codec module " + missing + ": ") !=
                                       std::string::npos;
                            }),
              1);
    // The third case, a PNG to a PNG, wrote a 96 x 64 render even without the module.
    EXPECT_TRUE(readBack(dir.file("out.png")).size() == cv::Size(96, 64));
}
