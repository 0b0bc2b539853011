#include "extract/pipeline.h"

namespace ridgekit {

std::int16_t CentreX;
std::int16_t CentreY;
std::int16_t WindowOriginX;
std::int16_t WindowOriginY;
std::int16_t WindowValidWidth;
std::int16_t WindowValidHeight;

}  // namespace ridgekit
