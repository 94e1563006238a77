// SPDX-License-Identifier: GPL-3.0-or-later
// What the modules the programs open on first use (the image codec module,
// the camera video module) share: where a program finds one, and whether a
// module that could not be opened wanted memory or is missing or broken.
#pragma once

#include <dlfcn.h>

#include <string>

// The module's path for this program: a program in buildTree takes
// buildPath, never an installed one; any other the module at fromBin from
// its own folder, as installed beside it; installed when the program's own
// path cannot be read.
std::string modulePathForThisProgram(const std::string& buildTree, const std::string& buildPath,
                                     const std::string& fromBin, const std::string& installed);

// Whether dlopen's reason is a lack of memory: glibc names an allocation that
// failed, or a segment it could not map, which under an address-space limit
// (ulimit -v) is for want of address space, else for want of permission.
bool dlopenFailedForWantOfMemory(const char* reason);

template <class Fn>
bool resolveModuleEntry(void* module, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(dlsym(module, name));
    return fn != nullptr;
}
