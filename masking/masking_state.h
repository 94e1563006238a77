// SPDX-License-Identifier: GPL-3.0-or-later
// Masking's process-wide state, all of it: what carries one photo from
// detection to its mask. Threads as in engine/engine_state.h; masking also
// writes the engine's effect centre and mean brightness.
//
// Not declared here: OpenCV's random generator cv::theRNG(), one per thread,
// from which cv::kmeans seeds GrabCut's colour models; GrabCutManager resets
// the calling thread's before every segmentation (main).
#pragma once

#include <memory>
#include <vector>

namespace cv {
class Mat;
}
struct Detection;
class GrabCutManager;

// The current photo's boxes, replaced whole.
// Writers: detectObjects (detection in the editor, main in the command line),
//   setSingleDetection through maskFromPortraitMatte (main), initDetections.
// Readers: makeSubjectMask (main), drawDetectionsOnCopy (detection),
//   drawDetectionsGreyPreview for the mask editor (main).
extern std::vector<Detection> detections;

// The manager of the current makeSubjectMask run.
// Writers: makeSubjectMask, grabCutDetections when there is none (main).
// Readers: grabCutDetections (main).
extern std::shared_ptr<GrabCutManager> sharedGrabCutManager;

// The matrix that carries one photo through masking: the prefiltered photo
// during detection, then the subject mask. Each assignment releases what it
// held before.
// Writers: the editor's detection job (detection: the filtered photo), its
//   Time01Proc (main: the mask); maskBySubjectDetection (main).
// Readers: CalcStar and drawDetectionsOnCopy on it (detection), Time01Proc,
//   maskBySubjectDetection (main).
extern cv::Mat sourceMatrix;
