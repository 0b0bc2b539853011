/*
 * Defines the process-wide extraction context and binds the global names to its fields, so both
 * reach the same storage; constinit guarantees this happens before any dynamic initialisation.
 */
#include "extract/pipeline.h"

#include "extract/extraction_context.h"

namespace ridgekit {

constinit ExtractionContext ProcessExtraction{};

constinit std::int16_t& CentreX = ProcessExtraction.centreX;
constinit std::int16_t& CentreY = ProcessExtraction.centreY;
constinit std::int16_t& WindowOriginX = ProcessExtraction.windowOriginX;
constinit std::int16_t& WindowOriginY = ProcessExtraction.windowOriginY;
constinit std::int16_t& WindowValidWidth = ProcessExtraction.windowValidWidth;
constinit std::int16_t& WindowValidHeight = ProcessExtraction.windowValidHeight;

}  // namespace ridgekit
