// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's system pressure level, from its thermal zones
// (/sys/class/thermal/thermal_zone*/temp, in millidegrees Celsius). The
// hottest zone, measured against its critical trip point (105 °C where the
// zone has none), decides: 30 °C or more below it is nominal, less than 30
// fair, less than 20 serious, less than 10 critical, at or above it shutdown.
// A machine without thermal zones (a virtual machine, a container) has no
// pressure to report: the level stays nominal and the answer says so.
#pragma once

#include "platform/media/capture_device.h"

#include <optional>
#include <string>

// The level, or none when the root holds no readable zone.
std::optional<AVCaptureSystemPressureLevel> systemPressureLevelFromThermalZones(const std::string& root);
// The folder the capture layer reads (tests put zones of their own there); an
// empty root goes back to /sys/class/thermal.
void setThermalZoneRoot(const std::string& root);
std::string thermalZoneRoot();
