// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/velmora_utilities.h"

#include "platform/foundation/exception.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/log.h"
#include "platform/foundation/search_paths.h"

// Returns the first path the documents-folder search gives, or an empty string when it gives none,
// so a caller that joins a file name to the result gets a bare relative name.
std::string VelmoraUtilities::pathToDocumentsFolder() {
    std::vector<std::string> paths = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true);
    return paths.empty() ? std::string() : paths.front();
}

void VelmoraUtilities::deleteContentsOfDirectory(const std::string& folder) {
    NSFileManager fileManager;
    std::unique_ptr<NSDirectoryEnumerator> entries = fileManager.enumeratorAtPath(folder);
    // When the folder cannot be enumerated, nothing is removed and nothing is logged.
    if (!entries) return;
    // The enumerator yields paths relative to the folder, so exactly one slash must separate them,
    // e.g. "/tmp/a" and "/tmp/a/" both become "/tmp/a/" + "x.jpg".
    std::string base = folder.ends_with('/') ? folder : folder + "/";
    while (std::optional<std::string> entry = entries->nextObject()) {
        // A fresh error for each entry, so a logged failure belongs to that entry alone.
        NSError error;
        if (fileManager.removeItemAtPath(base + *entry, &error)) {
            // What was inside a removed folder went with it; it is not looked for again.
            entries->skipDescendants();
        } else {
            // A failure does not stop the loop.
            NSLog("error deleting file: %@", error);
        }
    }
}

NSInvocationPtr VelmoraUtilities::createMultiParamInvocationWithTarget(const NSObjectPtr& target,
                                                                       const std::string& selector,
                                                                       const std::vector<NSObjectPtr>& params) {
    // Stays null when the target is null or has no method for the selector, and is passed on as it
    // is.
    NSMethodSignaturePtr signature;
    if (target)
        if (std::optional<NSMethod> method = target->methodForSelector(selector)) signature = method->signature;
    NSInvocationPtr invocation = NSInvocation::invocationWithMethodSignature(signature);
    invocation->setTarget(target);
    invocation->setSelector(selector);
    // Asked before any argument is set, so the objects set below are held by the invocation.
    invocation->retainArguments();
    for (size_t i = 0; i < params.size(); ++i) {
        const NSObjectPtr& param = params[i];
        // Slots 0 and 1 hold the target and the selector, so three params fill slots 2, 3 and 4.
        size_t index = i + 2;
        if (auto number = std::dynamic_pointer_cast<NSNumber>(param)) {
            // The type code picks the getter, e.g. a number of type "q" is set as a long long.
            const std::string& type = number->objCType();
            if (type == "B")
                invocation->setArgument(number->boolValue(), index);
            else if (type == "d")
                invocation->setArgument(number->doubleValue(), index);
            else if (type == "f")
                invocation->setArgument(number->floatValue(), index);
            else if (type == "i")
                invocation->setArgument(number->intValue(), index);
            else if (type == "q")
                invocation->setArgument(number->longLongValue(), index);
            else
                throw NSException("Missing conversion", "Missing conversion for native NSNumber type");
        } else if (std::dynamic_pointer_cast<NSValue>(param)) {
            // Reached only by boxed values that are not numbers; their slot stays unset, and later
            // params keep their own slots because the index follows i.
            continue;
        } else {
            // A null entry also ends up here, since a cast of null fails both tests.
            invocation->setArgument(param, index);
        }
    }
    return invocation;
}

NSDate VelmoraUtilities::localTime() {
    // In a zone one hour ahead, secondsFromGMT is 3600, so the result is now plus 3600 seconds.
    return NSDate::dateWithTimeIntervalSinceNow(static_cast<double>(NSTimeZone::localTimeZone().secondsFromGMT()));
}
