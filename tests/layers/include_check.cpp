// SPDX-License-Identifier: GPL-3.0-or-later
// One header compiled against one layer's include folders: the layer checks
// build it with a header of a higher layer and expect the build to fail.
#include SOFTLUNE_CHECKED_HEADER
