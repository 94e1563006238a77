// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers without state: the Documents folder, emptying a folder,
// building an invocation from a list of arguments, and the local time.
#pragma once

#include "platform/foundation/date.h"
#include "platform/foundation/invocation.h"

#include <string>
#include <vector>

struct VelmoraUtilities {
    static std::string pathToDocumentsFolder();
    // Removes everything inside the folder and keeps the folder. An item that
    // cannot be removed is logged ("error deleting file: …") and the rest goes on.
    static void deleteContentsOfDirectory(const std::string& folder);
    // The target's method for the selector with the arguments from index 2 on:
    // numbers unboxed by their type ("B", "d", "f", "i", "q"; any other raises
    // "Missing conversion"), other boxed values left unset, objects passed as
    // they are. Raises NSInvalidArgumentException for an unknown method, too
    // many arguments or a value the method does not take there.
    static NSInvocationPtr createMultiParamInvocationWithTarget(const NSObjectPtr& target, const std::string& selector,
                                                                const std::vector<NSObjectPtr>& params);
    // Now, moved on by the local zone's offset, so that read in GMT it shows the local wall-clock time.
    static NSDate localTime();
};
