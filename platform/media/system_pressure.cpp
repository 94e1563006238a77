// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/system_pressure.h"

#include <filesystem>
#include <fstream>
#include <mutex>

namespace {

constexpr const char* kDefaultRoot = "/sys/class/thermal";
constexpr long kDefaultCriticalMilli = 105000;

// Guards zoneRoot for setThermalZoneRoot and thermalZoneRoot.
std::mutex rootMutex;
std::string zoneRoot = kDefaultRoot;

std::optional<long> readMilli(const std::filesystem::path& file) {
    std::ifstream in(file);
    long value = 0;
    // An unreadable file, or one not starting with a number, gives none, so that zone is skipped.
    if (!(in >> value)) return std::nullopt;
    return value;
}

std::string readWord(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string word;
    in >> word;
    return word;
}

// The zone's critical trip point, or the default.
long criticalMilli(const std::filesystem::path& zone) {
    // The first missing type file ends the search, at most 32 are looked at, and the first
    // critical one with a temperature above 0 wins.
    for (int i = 0; i < 32; ++i) {
        std::filesystem::path type = zone / ("trip_point_" + std::to_string(i) + "_type");
        std::error_code ec;
        if (!std::filesystem::exists(type, ec)) break;
        if (readWord(type) == "critical")
            if (auto t = readMilli(zone / ("trip_point_" + std::to_string(i) + "_temp")); t && *t > 0) return *t;
    }
    return kDefaultCriticalMilli;
}

}   // namespace

std::optional<AVCaptureSystemPressureLevel> systemPressureLevelFromThermalZones(const std::string& root) {
    std::error_code ec;
    std::filesystem::directory_iterator it(root, ec), end;
    if (ec) return std::nullopt;
    std::optional<long> smallestMargin;
    // A failed step ends the walk but keeps the margins already found.
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const std::filesystem::path zone = it->path();
        // Only entries whose names begin with thermal_zone count; rfind at position 0 is a prefix
        // test.
        if (zone.filename().string().rfind("thermal_zone", 0) != 0) continue;
        std::optional<long> temp = readMilli(zone / "temp");
        if (!temp) continue;
        long margin = criticalMilli(zone) - *temp;
        // The smallest margin below the critical point marks the hottest zone in relative terms,
        // whatever order the directory lists them in.
        if (!smallestMargin || margin < *smallestMargin) smallestMargin = margin;
    }
    if (!smallestMargin) return std::nullopt;
    long m = *smallestMargin;
    if (m <= 0) return AVCaptureSystemPressureLevelShutdown;
    // Worked example: critical 105000 and temp 88000 give a margin of 17000, under 20000 but not
    // under 10000, so serious.
    if (m < 10000) return AVCaptureSystemPressureLevelCritical;
    if (m < 20000) return AVCaptureSystemPressureLevelSerious;
    if (m < 30000) return AVCaptureSystemPressureLevelFair;
    return AVCaptureSystemPressureLevelNominal;
}

void setThermalZoneRoot(const std::string& root) {
    std::lock_guard<std::mutex> lock(rootMutex);
    zoneRoot = root.empty() ? kDefaultRoot : root;
}

std::string thermalZoneRoot() {
    std::lock_guard<std::mutex> lock(rootMutex);
    return zoneRoot;
}
