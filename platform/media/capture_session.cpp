// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/capture_session.h"

#include "platform/foundation/log.h"
#include "platform/foundation/notification.h"
#include "platform/media/system_pressure.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace {

// How often an interrupted session looks whether its camera is back, and how
// often a running one reads the machine's thermal zones.
constexpr auto kReturnPoll = std::chrono::milliseconds(100);
constexpr auto kPressurePoll = std::chrono::seconds(1);

}   // namespace

// A null device and a disconnected one both give null with the same error code; only the message
// differs, and the error is written only when the caller passed somewhere to put it.
AVCaptureDeviceInputPtr AVCaptureDeviceInput::deviceInputWithDevice(const AVCaptureDevicePtr& device,
                                                                    NSErrorPtr* error) {
    if (!device || !device->isConnected()) {
        if (error)
            *error = NSError::errorWithDomain(AVFoundationErrorDomain, AVErrorDeviceNotConnected,
                                              device ? "The camera is no longer connected" : "No camera");
        return nullptr;
    }
    return std::make_shared<AVCaptureDeviceInput>(device);
}

// The output owns one connection for its whole life, so an orientation set on it stays; it is
// handed out only while the owning session still exists, the type is video and the session has a
// camera input, otherwise null.
AVCaptureConnectionPtr AVCaptureOutput::connectionWithMediaType(const AVMediaType& mediaType) const {
    auto s = session_.lock();
    if (!s || mediaType != AVMediaTypeVideo || !s->videoDevice()) return nullptr;
    return connection_;
}

// The constructor is private, so every session is owned by a shared_ptr, which weak_from_this in
// addOutput and watchForReturn needs.
std::shared_ptr<AVCaptureSession> AVCaptureSession::create() {
    return std::shared_ptr<AVCaptureSession>(new AVCaptureSession());
}

AVCaptureSession::~AVCaptureSession() {
    // Bumping the generation makes the frame loop's next check fail, so the join waits at most for
    // the read in progress; watch threads hold only weak pointers and end when their lock fails.
    generation_.fetch_add(1);
    if (frameThread_.joinable()) frameThread_.join();
}

void AVCaptureSession::beginConfiguration() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++configurationDepth_;
}

void AVCaptureSession::commitConfiguration() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Extra commits never drive the depth below zero; with begin, begin, commit, commit, the
        // first commit leaves depth 1 and returns, and only the second goes on.
        if (configurationDepth_ > 0) --configurationDepth_;
        if (configurationDepth_ > 0) return;
    }
    // A stopped session only records its inputs; the camera is opened by the next startRunning.
    if (!running_.load()) return;
    AVCaptureDevicePtr wanted = videoDevice();
    std::lock_guard<std::mutex> lock(threadMutex_);
    // Holding threadMutex_ keeps startRunning and stopRunning out while the thread is swapped; the
    // same camera as the open one leaves the running thread untouched.
    if (wanted == openDevice_) return;
    stopFrameThread();
    // Removing the input of a running session stops it with no notification; only observers of
    // running hear of it.
    if (!wanted) {
        setRunning(false);
        return;
    }
    // The new camera runs on; when it will not open, the session stops with an error.
    openCamera(wanted);
}

AVCaptureSessionPreset AVCaptureSession::sessionPreset() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return preset_;
}

void AVCaptureSession::setSessionPreset(const AVCaptureSessionPreset& preset) {
    std::lock_guard<std::mutex> lock(mutex_);
    preset_ = preset;
}

bool AVCaptureSession::canAddInput(const AVCaptureInputPtr& input) const {
    auto deviceInput = std::dynamic_pointer_cast<AVCaptureDeviceInput>(input);
    // Only a device input with a connected camera qualifies, and only while the session has no
    // input of any kind.
    if (!deviceInput || !deviceInput->device() || !deviceInput->device()->isConnected()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    return inputs_.empty();
}

void AVCaptureSession::addInput(const AVCaptureInputPtr& input) {
    if (!canAddInput(input)) {
        NSLog("Cannot add the input to the capture session");
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    inputs_.push_back(input);
}

void AVCaptureSession::removeInput(const AVCaptureInputPtr& input) {
    // Every entry equal to the pointer goes; a running camera stays open until commitConfiguration
    // sees its input gone.
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase(inputs_, input);
}

std::vector<AVCaptureInputPtr> AVCaptureSession::inputs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return inputs_;
}

bool AVCaptureSession::canAddOutput(const AVCaptureOutputPtr& output) const {
    // An output tied to a session that still exists, this one or another, is refused, as is one
    // already in the list.
    if (!output || output->session()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(outputs_.begin(), outputs_.end(), output) == outputs_.end();
}

void AVCaptureSession::addOutput(const AVCaptureOutputPtr& output) {
    if (!canAddOutput(output)) {
        NSLog("Cannot add the output to the capture session");
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    outputs_.push_back(output);
    // The link is weak, so an output never keeps its session alive and its connection goes null
    // once the session is gone.
    output->session_ = weak_from_this();
}

std::vector<AVCaptureOutputPtr> AVCaptureSession::outputs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return outputs_;
}

AVCaptureDevicePtr AVCaptureSession::videoDevice() const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const AVCaptureInputPtr& in : inputs_)
        if (auto d = std::dynamic_pointer_cast<AVCaptureDeviceInput>(in)) return d->device();
    return nullptr;
}

void AVCaptureSession::startRunning() {
    AVCaptureDevicePtr device = videoDevice();
    std::lock_guard<std::mutex> lock(threadMutex_);
    if (running_.load()) return;
    // Joins a thread that ended by itself after a failure and is still joinable.
    stopFrameThread();
    if (!device) {
        NSLog("Capture session: no camera to start");
        return;
    }
    // The interruption-ended notice goes out only when the camera opened and the session had been
    // interrupted; clearing interrupted_ here also makes a pending watch thread give up at its
    // next poll.
    if (openCamera(device) && interrupted_.exchange(false))
        NSNotificationCenter::defaultCenter().postNotificationName(AVCaptureSessionInterruptionEndedNotification, this);
}

void AVCaptureSession::stopRunning() {
    std::lock_guard<std::mutex> lock(threadMutex_);
    // Cleared first so that an interruption ending later does not start the session again;
    // interrupted_ itself stays as it is.
    resumeAfterInterruption_.store(false);
    stopFrameThread();
    setRunning(false);
}

bool AVCaptureSession::openCamera(const AVCaptureDevicePtr& device) {
    std::shared_ptr<CaptureFrameSource> source = device->isConnected() ? device->frameSource() : nullptr;
    // This text is what is logged and posted when a disconnected camera gives no source.
    std::string error = "The camera is no longer connected";
    CaptureFrameSource::OpenResult result = source ? source->open(error) : CaptureFrameSource::OpenResult::Failed;
    if (result == CaptureFrameSource::OpenResult::Busy) {
        NSLog("Capture session: %@", error);
        // Asked to run: it runs once the camera is free.
        resumeAfterInterruption_.store(true);
        interrupt(AVCaptureSessionInterruptionReasonVideoDeviceInUseByAnotherClient, source);
        return false;
    }
    if (result == CaptureFrameSource::OpenResult::Failed) {
        NSLog("Capture session: %@", error);
        runtimeError(AVErrorDeviceNotConnected, error);
        return false;
    }
    openDevice_ = device;
    // fetch_add returns the old value, so from generation 4 the counter and the new thread both
    // hold 5 and every older thread fails its loop check.
    uint64_t generation = generation_.fetch_add(1) + 1;
    frameThread_ = std::thread([this, device, source, generation] { frameLoop(device, source, generation); });
    NSLog("Capture session: running with %@", device->localizedName());
    setRunning(true);
    return true;
}

// Caller holds threadMutex_. A thread that ended by itself is joined here too.
void AVCaptureSession::stopFrameThread() {
    generation_.fetch_add(1);
    if (frameThread_.joinable()) {
        // A thread cannot join itself (join throws then), so when the frame thread stops the
        // session, e.g. from a frame handler calling stopRunning, it is detached and finishes its
        // turn alone.
        if (frameThread_.get_id() == std::this_thread::get_id())
            frameThread_.detach();
        else
            frameThread_.join();
    }
    openDevice_.reset();
    std::lock_guard<std::mutex> lock(mutex_);
    // latestFrame returns null once stopped.
    latest_.reset();
}

void AVCaptureSession::frameLoop(AVCaptureDevicePtr device, std::shared_ptr<CaptureFrameSource> source,
                                 uint64_t generation) {
    bool failed = false;
    // The epoch start makes the first frame read the thermal zones at once, then once per
    // kPressurePoll.
    std::chrono::steady_clock::time_point nextPressure{};
    while (generation_.load() == generation) {
        CGImageRef frame;
        if (!device->isConnected() || !source->read(frame) || !frame) {
            failed = true;
            break;
        }
        // A read can block, so the generation is checked again and a frame read across a stop is
        // dropped.
        if (generation_.load() != generation) break;
        std::vector<FrameHandler> handlers;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            latest_ = frame;
            // Handlers are copied under mutex_ and called outside it, so a handler may add or
            // remove handlers or call latestFrame without deadlocking on the non-recursive mutex.
            for (auto& [id, h] : frameHandlers_) handlers.push_back(h);
        }
        for (FrameHandler& h : handlers) h(frame);
        device->frameDelivered(frame);
        auto now = std::chrono::steady_clock::now();
        if (now >= nextPressure) {
            nextPressure = now + kPressurePoll;
            // At the shutdown level notePressure has interrupted the session and bumped the
            // generation; failed stays false, so only close follows.
            if (!notePressure(device, source)) break;
        }
    }
    source->close();
    // Nothing more when the loop ended by a stop or interruption, or when the generation moved on
    // during the failure.
    if (!failed || generation_.load() != generation) return;
    // A camera still present but held elsewhere interrupts with a watch; anything else is a
    // runtime error.
    if (device->isConnected() && source->isBusy()) {
        NSLog("Capture session: the camera is in use by another program or unplugged");
        interrupt(AVCaptureSessionInterruptionReasonVideoDeviceInUseByAnotherClient, source);
        return;
    }
    NSLog("Capture session: the camera stopped delivering pictures");
    runtimeError(AVErrorDeviceWasDisconnected, "The camera was disconnected");
}

// The thermal zones' level goes to the camera; at shutdown the session is
// interrupted until the machine has cooled. False when it was.
bool AVCaptureSession::notePressure(const AVCaptureDevicePtr& device,
                                    const std::shared_ptr<CaptureFrameSource>& source) {
    std::optional<AVCaptureSystemPressureLevel> level = systemPressureLevelFromThermalZones(thermalZoneRoot());
    if (!level) {
        if (!pressureUnavailableLogged_.exchange(true))
            NSLog("Capture session: no thermal zone under %@; the system pressure stays nominal", thermalZoneRoot());
        return true;
    }
    // The camera's state is written only when the level changes, not every second.
    if (device->systemPressureState().level != *level) {
        NSLog("Capture session: system pressure %@", *level);
        device->setSystemPressureState(AVCaptureSystemPressureState{*level});
    }
    if (*level != AVCaptureSystemPressureLevelShutdown) return true;
    interrupt(AVCaptureSessionInterruptionReasonVideoDeviceNotAvailableDueToSystemPressure, source);
    return false;
}

// A thread of its own looks until the reason has gone, then ends the
// interruption; a later interruption or the session's end stops it.
void AVCaptureSession::watchForReturn(AVCaptureSessionInterruptionReason reason,
                                      std::shared_ptr<CaptureFrameSource> source, uint64_t interruption) {
    std::weak_ptr<AVCaptureSession> weak = weak_from_this();
    // Without an owning shared_ptr or a source there is no watch; the interruption lasts until
    // endInterruption is called by hand.
    if (weak.expired() || !source) return;
    AVCaptureDevicePtr device = videoDevice();
    // Runs on the watch thread every kReturnPoll: a busy camera must come free; for pressure each
    // poll also refreshes the camera's state.
    auto cleared = [reason, source, device] {
        if (reason != AVCaptureSessionInterruptionReasonVideoDeviceNotAvailableDueToSystemPressure)
            return !source->isBusy();
        // Zones that cannot be read (gone, or a file caught half-written)
        // report no pressure, as on a machine without them: nominal.
        std::optional<AVCaptureSystemPressureLevel> level = systemPressureLevelFromThermalZones(thermalZoneRoot());
        if (device)
            device->setSystemPressureState(
                AVCaptureSystemPressureState{level.value_or(AVCaptureSystemPressureLevelNominal)});
        return !level || *level != AVCaptureSystemPressureLevelShutdown;
    };
    try {
        std::thread([weak, cleared, interruption] {
            for (;;) {
                std::this_thread::sleep_for(kReturnPoll);
                auto s = weak.lock();
                // The watch ends when the session is gone, the interruption ended some other way,
                // or a newer one took over: the watch of interruption 2 leaves once interruptions_
                // is 3.
                if (!s || !s->interrupted_.load() || s->interruptions_.load() != interruption) return;
                if (!cleared()) continue;
                s->endInterruption();
                return;
            }
        }).detach();
    } catch (const std::system_error&) {
        NSLog("Capture session: cannot watch for the camera's return; resume by hand");
    }
}

void AVCaptureSession::setRunning(bool running) {
    // exchange makes observers hear only real changes; a second setRunning(false) is silent.
    if (running_.exchange(running) == running) return;
    observers_.notify(this, "running", running);
}

void AVCaptureSession::addObserver(const std::shared_ptr<NSKeyValueObserver>& observer, const std::string& key,
                                   unsigned, void* context) {
    observers_.add(observer, key, context);
}

void AVCaptureSession::removeObserver(const NSKeyValueObserver* observer, const std::string& key, void* context) {
    observers_.remove(observer, key, context);
}

uint64_t AVCaptureSession::addFrameHandler(FrameHandler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Ids start at 1 and only grow, so a removed id is never reused; removing an unknown id does
    // nothing.
    uint64_t id = nextHandler_++;
    frameHandlers_.emplace_back(id, std::move(handler));
    return id;
}

void AVCaptureSession::removeFrameHandler(uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(frameHandlers_, [id](const auto& e) { return e.first == id; });
}

CGImageRef AVCaptureSession::latestFrame() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return latest_;
}

// Runs on the frame thread or any other: it only stops the frames (the
// thread ends at its next turn), never waits for them.
void AVCaptureSession::runtimeError(long code, const std::string& text) {
    // Only the generation moves; the thread is not joined here and stays joinable until the next
    // start, stop or camera change joins it.
    generation_.fetch_add(1);
    setRunning(false);
    NSNotificationCenter::defaultCenter().postNotificationName(
        AVCaptureSessionRuntimeErrorNotification, this,
        {{AVCaptureSessionErrorKey, NSError::errorWithDomain(AVFoundationErrorDomain, code, text)}});
}

// Nothing watches this one, so only endInterruption ends it.
void AVCaptureSession::interrupt(AVCaptureSessionInterruptionReason reason) { interrupt(reason, nullptr); }

void AVCaptureSession::interrupt(AVCaptureSessionInterruptionReason reason,
                                 const std::shared_ptr<CaptureFrameSource>& source) {
    interrupted_.store(true);
    // Each interruption gets a new number so that the watches of earlier ones stand down.
    uint64_t interruption = interruptions_.fetch_add(1) + 1;
    generation_.fetch_add(1);
    // Set only for a session running now; openCamera sets it itself for a busy camera, which
    // covers a start from a stopped session.
    if (running_.load()) resumeAfterInterruption_.store(true);
    setRunning(false);
    NSNotificationCenter::defaultCenter().postNotificationName(
        AVCaptureSessionWasInterruptedNotification, this,
        {{AVCaptureSessionInterruptionReasonKey, static_cast<long>(reason)}});
    // Watched only once the interruption is known, so its end comes after it.
    if (source) watchForReturn(reason, source, interruption);
}

void AVCaptureSession::endInterruption() {
    // exchange lets only one caller end it, so a watch and a manual call cannot both post the
    // notice.
    if (!interrupted_.exchange(false)) return;
    NSNotificationCenter::defaultCenter().postNotificationName(AVCaptureSessionInterruptionEndedNotification, this);
    // A session that ran when the interruption came runs again after it.
    if (resumeAfterInterruption_.exchange(false)) startRunning();
}
