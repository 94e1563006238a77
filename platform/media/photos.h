// SPDX-License-Identifier: GPL-3.0-or-later
// The photo library, as the desktop has one: an asset is a photo file the user
// picked in the file chooser, its image data the file's bytes. Access is
// always authorised: the chooser only shows what the user may read anyway.
#pragma once

#include "platform/graphics/image_source.h"

#include <functional>
#include <memory>
#include <string>

// Values as the platform numbers them.
enum PHAuthorizationStatus : long {
    PHAuthorizationStatusNotDetermined = 0,
    PHAuthorizationStatusRestricted = 1,
    PHAuthorizationStatusDenied = 2,
    PHAuthorizationStatusAuthorized = 3,
};

class PHPhotoLibrary {
public:
    static PHAuthorizationStatus authorizationStatus() { return PHAuthorizationStatusAuthorized; }
    // The handler gets the answer on the main queue.
    static void requestAuthorization(std::function<void(PHAuthorizationStatus)> handler);
};

class PHAsset {
public:
    // data: the file's bytes as they were read when it was picked, so its
    // image data is those bytes and the path is not opened again.
    explicit PHAsset(std::string path, CFDataRef data = nullptr) : path_(std::move(path)), data_(std::move(data)) {}
    // The file behind the asset.
    const std::string& filePath() const { return path_; }
    const CFDataRef& data() const { return data_; }
    std::string description() const { return "<PHAsset " + path_ + ">"; }

private:
    std::string path_;
    CFDataRef data_;
};
using PHAssetPtr = std::shared_ptr<const PHAsset>;

class PHImageRequestOptions {
public:
    bool isSynchronous() const { return synchronous_; }
    void setSynchronous(bool synchronous) { synchronous_ = synchronous; }

private:
    bool synchronous_ = false;
};

class PHImageManager {
public:
    // The asset's bytes (none when the file cannot be read), its type
    // identifier and orientation (EXIF number) as the handler's arguments.
    using DataHandler = std::function<void(const CFDataRef& data, const std::string& dataUTI, int orientation)>;
    // Synchronous options run the handler before the call returns; otherwise it
    // runs on the main queue afterwards.
    void requestImageDataForAsset(const PHAssetPtr& asset, const PHImageRequestOptions& options, DataHandler handler);
};
