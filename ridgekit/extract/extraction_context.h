// Everything an extraction writes besides the caller's buffers: the former
// extraction globals (core point and last window cut), the core search's
// lists, the thinning's bit rows, where the skeleton picture goes and how
// the centre warning is given. An extraction with a context of its own and a
// frame of its own touches no other writable storage, so extractions with
// different contexts may run on different threads at once.
//
// FP_GetPrimaryCode uses the one process-wide context, ProcessExtraction: it
// reads the SensorFrame, writes "center.bmp" and calls the warning handler;
// CentreX, CentreY and the window globals of pipeline.h are its fields.
#pragma once

#include <cstdint>

#include "capture/frame_source.h"
#include "extract/core_search.h"
#include "extract/pipeline.h"
#include "extract/skeleton_picture.h"
#include "extract/thinning.h"

namespace ridgekit {

struct ExtractionContext {
  // The 400x400 two-valued frame (row 0 at the top) stages 1 and 2 read;
  // nullptr stands for the SensorFrame. (Every default is zero, so that the
  // process-wide context costs the shared object no initialised data.)
  const std::uint8_t* frame = nullptr;

  // Core point in frame pixels (stage 1), and the last window cut (every
  // CutWindow).
  std::int16_t centreX = 0;
  std::int16_t centreY = 0;
  std::int16_t windowOriginX = 0;
  std::int16_t windowOriginY = 0;
  std::int16_t windowValidWidth = 0;
  std::int16_t windowValidHeight = 0;

  // Stage 2's warning about a centre near the frame's edge: always recorded in
  // centreWarning; also shown through the installed handler (ShowWarning)
  // unless recordWarningOnly.
  bool recordWarningOnly = false;
  bool centreWarning = false;

  SkeletonPictureTarget picture;  // stage 3's picture of the skeleton ("center.bmp" by default)

  // Scratch, written before it is read by every search and every thinning;
  // left uninitialised by a default-initialised context.
  CoreSearchLists coreSearch;  // stage 1
  ThinningScratch thinning;    // stage 3
};

// The context of FP_GetPrimaryCode and of the stage functions called
// without a context. Single-threaded, like every FP_* export but the
// thread-safe ones.
extern ExtractionContext ProcessExtraction;

inline const std::uint8_t* ContextFrame(const ExtractionContext& context) {
  return context.frame ? context.frame : SensorFrame;
}

// Everything one extraction from pixels in memory works in, allocated as one
// block by the caller (about 0.5 MB): the context, the conditioned frame, the
// conditioning's scratch and the four working buffers of an extraction.
struct FrameExtractionArea {
  ExtractionContext context;
  std::uint8_t frame[kFrameSize];
  FrameConditioning conditioning;
  std::uint8_t window[kWindowBufferSize];
  std::uint8_t work[kWorkBufferSize];
  std::uint8_t field[kFieldBufferSize];
  std::uint8_t mask[kMaskBufferSize];
};

}  // namespace ridgekit
