// SPDX-License-Identifier: GPL-3.0-or-later
// The codec modules' messages: kept in words for the log, as few as say what happened.
#include "platform/graphics/codecs_formats.h"

#include <new>

void keepCodecMessage(std::vector<std::string>* messages, const char* library, const char* text) {
    constexpr size_t kMessagesKept = 8;
    if (messages->size() > kMessagesKept) return;
    // No exception may cross the library's frames: a message that cannot be kept is lost.
    try {
        messages->push_back(messages->size() == kMessagesKept ? std::string(library) + ": more messages follow"
                                                              : std::string(library) + ": " + text);
    } catch (const std::bad_alloc&) {}
}
