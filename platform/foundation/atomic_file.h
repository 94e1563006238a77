// Files written whole or not at all: the bytes go to a new temporary file in
// the target's folder, reach the disk, and the file is renamed over the
// target, so a reader sees the old file or the new one, never half of one.
#pragma once

#include <string>
#include <string_view>

// mode is the new file's permission bits before the umask. False, and the
// target untouched, on any failure (the folder must exist).
bool writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode = 0666);
