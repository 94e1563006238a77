// SPDX-License-Identifier: GPL-3.0-or-later
// softlune-render run as a program on hostile photo files: each is refused
// (or rendered) cleanly, within a time limit, under an address-space limit
// no photo over the size limit could be decoded in, leaving the folder as it
// was but for the render.
#include "platform/foundation/sanitizer.h"
#include "support/crafted_heic.h"
#include "support/crafted_photos.h"
#include "support/crafted_png.h"
#include "support/open_counter.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cerrno>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// softlune-render (or another program) under `timeout 20` (a hang ends as
// status 124) and, outside the sanitisers (which reserve terabytes of address
// space), `ulimit -v` of 1 GB: a normal render needs a fraction of that, a
// 32000 x 32000 decode 3 GB. The programs bound malloc's arenas and their
// pool's stacks themselves, so the limit holds on any core count. Standard
// error goes to errPath.
pid_t startProgram(const char* program, const std::vector<std::string>& args, const std::string& errPath,
                   bool limitAddressSpace = true) {
    const std::string script =
        std::string(kAddressSanitized || !limitAddressSpace ? "" : "ulimit -v 1000000 || exit 99; ") +
        "err=$1; shift; exec timeout 20 \"$@\" 2>\"$err\" >/dev/null";
    std::vector<std::string> argv = {"sh", "-c", script, "sh", errPath, program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, cargv.data(), environ), 0);
    return pid;
}

pid_t startRender(const std::vector<std::string>& args, const std::string& errPath) {
    return startProgram(SOFTLUNE_RENDER_PROGRAM, args, errPath);
}

// The exit status; peakKilobytes, when given, the largest resident size of
// the process and those it waited for.
int finish(pid_t pid, long* peakKilobytes = nullptr) {
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {}
    if (peakKilobytes) *peakKilobytes = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct ProgramRun {
    int status;
    std::string err;
    long peakKilobytes = 0;
};

ProgramRun run(const char* program, const std::vector<std::string>& args, bool limitAddressSpace = true) {
    TempDir logs;
    ProgramRun r{0, {}};
    r.status = finish(startProgram(program, args, logs.file("err"), limitAddressSpace), &r.peakKilobytes);
    r.err = readWholeFile(logs.file("err"));
    return r;
}

ProgramRun render(const std::vector<std::string>& args) { return run(SOFTLUNE_RENDER_PROGRAM, args); }

// Every file of the folder and its bytes: what was there, untouched, and no temporary file beside it.
std::map<std::string, std::string> contentsOf(const TempDir& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        files[entry.path().filename().string()] =
            entry.is_regular_file() ? readWholeFile(entry.path().string()) : "(not a file)";
    return files;
}

std::string cutShort(const std::string& bytes) { return bytes.substr(0, bytes.size() * 3 / 5); }

struct HostilePhotos : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(cv::imwrite(dir.file("photo.png"), stripesPhoto(96, 64)));
        ASSERT_TRUE(cv::imwrite(dir.file("mask.png"), cv::Mat(64, 96, CV_8UC1, cv::Scalar(255))));
    }
    // A real photo, so that the part before a cut holds whole rows.
    std::string encoded(const char* ext, const std::vector<int>& params = {}) {
        const cv::Mat photo = cv::imread(testDataPath("samples/coffee.png"), cv::IMREAD_COLOR);
        EXPECT_EQ(photo.size(), cv::Size(600, 400));
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(cv::imencode(ext, photo, bytes, params));
        return std::string(bytes.begin(), bytes.end());
    }
    // The command (as the photo and as the matte) and the editor refuse the
    // file with the reason, in a bounded address space (the command) and well
    // under 100 MB, and nothing is written. With alone, the command's
    // standard error is its refusal and nothing else.
    void expectRefusedOnEveryRoad(const std::string& file, const std::string& reason, bool alone) {
        const std::string out = dir.file("out.png");
        struct Road {
            const char* program;
            std::vector<std::string> args;
            std::string message;
        };
        std::vector<Road> roads = {
            {SOFTLUNE_RENDER_PROGRAM, {file, "-o", out}, "cannot read the photo " + file + ": " + reason},
            {SOFTLUNE_RENDER_PROGRAM,
             {dir.file("photo.png"), "--matte", file, "-o", out},
             "cannot read the matte " + file + ": " + reason},
        };
#ifdef SOFTLUNE_EDITOR_PROGRAM
        // The editor refuses a photo named as its argument before its window opens.
        roads.push_back({SOFTLUNE_EDITOR_PROGRAM, {file}, "cannot read image " + file + ": " + reason});
#endif
        for (const Road& road : roads) {
            SCOPED_TRACE(road.args.back());
            // GTK's libraries reserve more address space than the limit: the
            // editor's bound is its resident size alone.
            const bool editor = road.args.size() == 1;
            const ProgramRun r = run(road.program, road.args, !editor);
            EXPECT_EQ(r.status, 1) << r.err;
            // The decoder's words go to the log, which the editor writes to
            // standard error and the command only with --verbose.
            if (alone && !editor)
                EXPECT_EQ(r.err, "softlune-render: " + road.message + "\n");
            else
                EXPECT_NE(r.err.find(road.message), std::string::npos) << r.err;
            if (!kAddressSanitized) {
                EXPECT_LT(r.peakKilobytes, 100 * 1024);
            }
        }
        EXPECT_FALSE(fs::exists(out));
    }
    TempDir dir;
};

}   // namespace

// One case for each way a photo file once got past the limits or was
// refused where it could be shown.
TEST_F(HostilePhotos, EachIsRefusedOrRenderedCleanly) {
    {
        TempDir scratch;
        dir.write("junk.jpg", readWholeFile(jpegWithJunkBeforeFrame(scratch, "junk.jpg", "\x42", 32000, 32000)));
    }
    dir.write("slong.tif", tiffWithSizesAs(9, 30000, 30000, false, 3, 4096));
    dir.write("matte.heic", heicWithMatteClaiming(15000, 15000));
    dir.write("cut.png", cutShort(encoded(".png")));
    dir.write("cut.webp", cutShort(encoded(".webp", {cv::IMWRITE_WEBP_QUALITY, 90})));
    dir.write("cut.tif", cutShort(encoded(".tif")));
    dir.write("cut.heic", cutShort(readWholeFile(testDataPath("fixtures/portrait/plain.heic"))));
    dir.write("broken.jpg", brokenAt(encoded(".jpg"), 0.5));
    dir.write("broken.png", brokenAt(encoded(".png"), 0.5));
    dir.write("broken.tif", brokenAt(encoded(".tif", {cv::IMWRITE_TIFF_COMPRESSION, 8}), 0.5));
    ASSERT_EQ(::mkfifo(dir.file("fifo.jpg").c_str(), 0600), 0);
    const std::string plainHeic = testDataPath("fixtures/portrait/plain.heic");
    REQUIRE_TEST_DATA("fixtures/portrait/plain.heic");
    ASSERT_TRUE(cv::imwrite(dir.file("mask600.png"), cv::Mat(400, 600, CV_8UC1, cv::Scalar(255))));
    const std::string out = dir.file("out.png"), mask = dir.file("mask600.png");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::vector<Case> kCases = {
        {"JPEG with a junk byte before its frame",
         {dir.file("junk.jpg"), "-o", out},
         1,
         "cannot read the photo " + dir.file("junk.jpg") + ": the photo is 32000 x 32000 pixels"},
        {"TIFF sizes stored as signed 32-bit",
         {dir.file("slong.tif"), "-o", out},
         1,
         "the photo is 30000 x 30000 pixels"},
        {"HEIC whose portrait matte is over the limit",
         {dir.file("matte.heic"), "-o", out},
         1,
         "the portrait matte is 15000 x 15000 pixels"},
        {"--matte HEIC without a portrait matte",
         {dir.file("photo.png"), "--matte", plainHeic, "-o", out},
         1,
         "cannot read the matte " + plainHeic + ": it has no portrait matte"},
        {"a FIFO as the photo",
         {dir.file("fifo.jpg"), "-o", out},
         1,
         "cannot read the photo " + dir.file("fifo.jpg") + ": it is not a plain file"},
        {"PNG cut short",
         {dir.file("cut.png"), "--mask", mask, "-o", out},
         0,
         "warning: the photo is damaged (" + dir.file("cut.png") + "); rendering what could be read"},
        {"PNG broken part-way",
         {dir.file("broken.png"), "--mask", mask, "-o", out},
         0,
         "warning: the photo is damaged (" + dir.file("broken.png") + "); rendering what could be read"},
        {"JPEG broken part-way",
         {dir.file("broken.jpg"), "--mask", mask, "-o", out},
         0,
         "warning: the photo is damaged (" + dir.file("broken.jpg") + "); rendering what could be read"},
        {"TIFF with a broken deflate strip",
         {dir.file("broken.tif"), "--mask", mask, "-o", out},
         1,
         "cannot read the photo " + dir.file("broken.tif") + ": the photo is damaged and cannot be decoded"},
        {"WebP cut short", {dir.file("cut.webp"), "--mask", mask, "-o", out}, 0, "warning: the photo is damaged"},
        {"TIFF cut short",
         {dir.file("cut.tif"), "--mask", mask, "-o", out},
         1,
         "cannot read the photo " + dir.file("cut.tif") + ": the photo is damaged"},
        {"HEIC cut short",
         {dir.file("cut.heic"), "-o", out},
         1,
         "cannot read the photo " + dir.file("cut.heic") + ": the photo is damaged"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove(out, ec);
        const std::map<std::string, std::string> before = contentsOf(dir);
        const ProgramRun run = render(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        std::map<std::string, std::string> after = contentsOf(dir);
        if (c.status == 0) {
            EXPECT_FALSE(cv::imread(out).empty());
            after.erase("out.png");
        }
        EXPECT_EQ(after, before);   // inputs untouched, no temporary file, no output on a refusal
    }
}

// A photo swapped for a FIFO while it was read hung the command: later steps
// (header, decoder, orientation, libheif) opened the path again. Each file
// is opened once, and a swap after that open changes nothing.
TEST_F(HostilePhotos, EachFileIsOpenedOnceAndASwapAfterwardsChangesNothing) {
    REQUIRE_TEST_DATA("fixtures/portrait/astronaut-matte.heic");
    ASSERT_TRUE(cv::imwrite(dir.file("photo.jpg"), stripesPhoto(96, 64)));
    dir.write("matte.heic", readWholeFile(testDataPath("fixtures/portrait/astronaut-matte.heic")));
    struct Case {
        const char* name;
        std::vector<std::string> watched;
        std::vector<std::string> args;
    };
    const std::vector<Case> kCases = {
        {"JPEG photo and PNG mask",
         {"photo.jpg", "mask.png"},
         {dir.file("photo.jpg"), "--mask", dir.file("mask.png"), "-o", dir.file("out.png")}},
        {"HEIC photo with its matte", {"matte.heic"}, {dir.file("matte.heic"), "-o", dir.file("out.png")}},
        {"HEIC as --matte",
         {"photo.png", "matte.heic"},
         {dir.file("photo.png"), "--matte", dir.file("matte.heic"), "-o", dir.file("out.png")}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<OpenCounter>> counters;
        for (const std::string& name : c.watched) counters.push_back(std::make_unique<OpenCounter>(dir.file(name)));
        const ProgramRun run = render(c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        for (size_t i = 0; i < counters.size(); ++i) EXPECT_EQ(counters[i]->opens(), 1) << c.watched[i];
    }

    // The photo replaced by a FIFO once the command has opened it.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    OpenCounter photo(dir.file("photo.jpg"));
    TempDir logs;
    const pid_t pid = startRender({dir.file("photo.jpg"), "--mask", dir.file("mask.png"), "-o", dir.file("out.png")},
                                  logs.file("err"));
    ASSERT_TRUE(photo.waitForOpen());
    fs::rename(dir.file("fifo"), dir.file("photo.jpg"));
    EXPECT_EQ(finish(pid), 0) << readWholeFile(logs.file("err"));
}

// --matte with a HEIC takes its portrait matte, not its colour picture: the
// mask is the one the same matte gives as a grey PNG.
TEST_F(HostilePhotos, MatteFromAHeicIsItsPortraitMatte) {
    REQUIRE_TEST_DATA("fixtures/portrait/astronaut-matte.heic");
    const std::string photo = testDataPath("samples/astronaut.png");
    const ProgramRun heic = render({photo, "--matte", testDataPath("fixtures/portrait/astronaut-matte.heic"),
                                    "--save-mask", dir.file("heic-mask.png"), "-o", dir.file("a.png")});
    ASSERT_EQ(heic.status, 0) << heic.err;
    const ProgramRun png = render({photo, "--matte", testDataPath("fixtures/portrait/astronaut-matte-half.png"),
                                   "--save-mask", dir.file("png-mask.png"), "-o", dir.file("b.png")});
    ASSERT_EQ(png.status, 0) << png.err;
    const cv::Mat a = cv::imread(dir.file("heic-mask.png"), cv::IMREAD_UNCHANGED);
    const cv::Mat b = cv::imread(dir.file("png-mask.png"), cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0);
}

// A HEIC whose declared size (its ispe box) is smaller than, zero, or larger
// than its coded picture was decoded whole: 512 x 512 declared over 15000 x
// 15000 coded took 17 s and 1.6 GB. The command (photo and --matte) and the
// editor given the file refuse it before decoding, well under 100 MB.
TEST_F(HostilePhotos, HeicThatLiesAboutItsSizeIsRefusedByEachProgram) {
    using namespace crafted_heic;
    REQUIRE_TEST_DATA("fixtures/portrait/astronaut-matte.heic");
    const Fixture plain = fixture("fixtures/portrait/plain.heic");
    const Fixture matte = fixture("fixtures/portrait/astronaut-matte.heic");
    struct Case {
        const char* name;
        std::string bytes;
        std::string reason;
    };
    const Case kCases[] = {
        {"declared smaller, coded over the limit", heicLying(plain, {.photoCoded = Size{15000, 15000}}),
         "the photo is 15000 x 15000 pixels"},
        {"declared 0 x 0", heicLying(plain, {.photoDeclared = Size{0, 0}, .photoCoded = Size{4000, 4000}}),
         "the photo is damaged: its declared size 0 x 0 differs from its coded size 4000 x 4000"},
        {"declared larger", heicLying(plain, {.photoDeclared = Size{4000, 4000}}),
         "the photo is damaged: its declared size 4000 x 4000 differs from its coded size 512 x 512"},
        {"matte coded over the limit", heicLying(matte, {.matteCoded = Size{15000, 15000}}),
         "the portrait matte is 15000 x 15000 pixels"},
        {"grid declaring a quarter of what it makes", heicGrid(plain, 8, 8, 4096, 4096, 2048, 2048),
         "the photo is damaged: its declared size 2048 x 2048 differs from its coded size 4096 x 4096"},
        {"sequence parameter set in an array labelled PPS",
         heicWithProperties(plain, {hvcCLabelled(hvcCCoding(plain.photo.hvcC, 16384, 16384), 33, 34), ispe(512, 512)}),
         "the photo is 16384 x 16384 pixels"},
        {"two configurations, the first over the limit",
         heicWithProperties(plain, {hvcCCoding(plain.photo.hvcC, 16384, 16384), plain.photo.hvcC, ispe(512, 512)}),
         "the photo is 16384 x 16384 pixels"},
        {"grid naming one tile in every place", heicGridOfOneTile(plain, 255, 256, 8, 8),
         "the photo is damaged: the declared size of a tile of the photo, 8 x 8, differs from its coded size, "
         "512 x 512"},
        {"65 535 extents of no bytes", heicWithEmptyExtents(plain), "the photo is damaged"},
        {"an AV1 picture 32 500 pixels wide declaring 40 x 16", heicAv1(40, 16),
         "the photo is coded in AV1, which is not read"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        dir.write("lie.heic", c.bytes);
        expectRefusedOnEveryRoad(dir.file("lie.heic"), c.reason, false);
    }
}

// A JPEG is held to the limits by the frame libjpeg reads, not by a second
// reading of its markers: a frame over the limit after junk, a second frame
// after the first or between the scans, a height left to a DNL segment. Each
// program refuses each within the address-space limit, well under 100 MB.
TEST_F(HostilePhotos, JpegFramesAreRefusedAsLibjpegReadsThemByEachProgram) {
    const std::string undecodable = "the photo is damaged and cannot be decoded";
    struct Case {
        const char* name;
        std::string bytes;
        std::string reason;
    };
    TempDir scratch;
    const Case kCases[] = {
        {"a frame over the limit after stuffed bytes",
         readWholeFile(jpegWithJunkBeforeFrame(scratch, "junk.jpg", std::string("\x42\xFF\x00\x17", 4), 20000, 20000)),
         "the photo is 20000 x 20000 pixels, more than the 200 megapixels or 32000 pixels a side that can be read"},
        {"a second frame over the limit", jpegWithSecondSize(JpegSecondSize::frameAfterFrame, 20000, 20000),
         undecodable},
        {"a second frame between the scans", jpegWithSecondSize(JpegSecondSize::frameBetweenScans, 20000, 20000),
         undecodable},
        {"height given by a DNL segment", jpegWithSecondSize(JpegSecondSize::heightFromDnl, 64, 20000), undecodable},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        dir.write("crafted.jpg", c.bytes);
        expectRefusedOnEveryRoad(dir.file("crafted.jpg"), c.reason, true);
    }
}

// A PNG of a few hundred bytes whose chunk claimed 1.7 GB took 1.7 GB and
// seconds before its refusal: it is refused within the address-space limit,
// well under 100 MB.
TEST_F(HostilePhotos, PngChunkClaimingMoreThanTheFileIsRefusedWithinTheLimit) {
    namespace cp = crafted_png;
    const std::string plain = cp::png(cp::Kind(8, 2), 96, 64);
    dir.write("claim.png", plain.substr(0, 33) +
                               cp::chunkClaiming("tEXt", 0x66666666, std::string("Comment\0hello", 13)) +
                               plain.substr(33));
    const std::string out = dir.file("out.png");
    const ProgramRun claim = render({dir.file("claim.png"), "--mask", dir.file("mask.png"), "-o", out});
    EXPECT_EQ(claim.status, 1) << claim.err;
    EXPECT_EQ(claim.err, "softlune-render: cannot read the photo " + dir.file("claim.png") +
                             ": the photo is damaged and cannot be decoded\n");
    if (!kAddressSanitized) {
        EXPECT_LT(claim.peakKilobytes, 100 * 1024);
    }
    EXPECT_FALSE(fs::exists(out));
}

// A JPEG with corrupt data and a PNG whose gAMA checksum fails put the
// libraries' own lines on standard error ("Corrupt JPEG data: ...", "libpng
// warning: ..."), and the PNG rendered without our warning. Our one warning
// is alone on standard error; --verbose shows the libraries' words in the log.
TEST_F(HostilePhotos, DamagedPhotosPrintOurOneWarningAlone) {
    namespace cp = crafted_png;
    const std::string plain = cp::png(cp::Kind(8, 2), 600, 400);
    dir.write("gama.png", plain.substr(0, 33) + cp::chunkWithChecksum("gAMA", std::string("\x00\x00\xB1\x8F", 4), 1) +
                              plain.substr(33));
    dir.write("broken.jpg", brokenAt(encoded(".jpg"), 0.5));
    ASSERT_TRUE(cv::imwrite(dir.file("mask600.png"), cv::Mat(400, 600, CV_8UC1, cv::Scalar(255))));
    struct Case {
        const char* file;
        const char* libraryWords;
    };
    const Case kCases[] = {{"gama.png", "libpng: gAMA: CRC error"}, {"broken.jpg", "libjpeg: Corrupt JPEG data"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.file);
        const std::vector<std::string> args = {dir.file(c.file), "--mask", dir.file("mask600.png"), "-o",
                                               dir.file("out.png")};
        // No address-space limit: the codec module's libraries reserve more than it.
        const ProgramRun quiet = run(SOFTLUNE_RENDER_PROGRAM, args, false);
        EXPECT_EQ(quiet.status, 0) << quiet.err;
        EXPECT_EQ(quiet.err, "softlune-render: warning: the photo is damaged (" + dir.file(c.file) +
                                 "); rendering what could be read\n");
        std::vector<std::string> verboseArgs = args;
        verboseArgs.push_back("--verbose");
        const ProgramRun verbose = run(SOFTLUNE_RENDER_PROGRAM, verboseArgs, false);
        EXPECT_EQ(verbose.status, 0) << verbose.err;
        EXPECT_NE(verbose.err.find(c.libraryWords), std::string::npos) << verbose.err;
    }
}

// imgcodecs brought some 110 libraries (GDAL, poppler, HDF5, ICU) into every
// process that read a photo; a TIFF photo mapped it last, through a module of
// its own. Every format is now read by its own library.
TEST_F(HostilePhotos, NoPhotoMapsImgcodecs) {
    REQUIRE_TEST_DATA("fixtures/portrait/plain.heic");
    const cv::Mat photo = stripesPhoto(96, 64);
    ASSERT_TRUE(cv::imwrite(dir.file("photo.jpg"), photo));
    ASSERT_TRUE(cv::imwrite(dir.file("photo.webp"), photo));
    ASSERT_TRUE(cv::imwrite(dir.file("photo.tif"), photo));
    const std::string heic = testDataPath("fixtures/portrait/plain.heic");
    const std::string kCases[] = {dir.file("photo.jpg"), dir.file("photo.webp"), heic, dir.file("photo.tif")};
    // A debug tree's program links videoio, and so imgcodecs, itself.
    const ProgramRun help = run("/usr/bin/env", {"LD_DEBUG=libs", SOFTLUNE_RENDER_PROGRAM, "--help"}, false);
    const bool mappedAnyway = help.err.find("libopencv_imgcodecs") != std::string::npos;
    for (const std::string& photoFile : kCases) {
        SCOPED_TRACE(photoFile);
        // The dynamic loader names each library it starts on standard error.
        const ProgramRun r = run(
            "/usr/bin/env",
            {"LD_DEBUG=libs", SOFTLUNE_RENDER_PROGRAM, photoFile, "--size", "Small", "-o", dir.file("out.png")}, false);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("calling init: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("libsoftlune_codecs.so"), std::string::npos);
        EXPECT_EQ(r.err.find("libopencv_imgcodecs") != std::string::npos, mappedAnyway);
    }
}
