#pragma once

#include <string>

#include "timeline/timeline_scene.h"

namespace lexaro::cli {

// True when this lexaro-cli can write PNG pictures (it was built with Qt's GUI module).
bool CanWritePng();

// Paints the scene into a PNG file, off screen; false with a message in error when it fails.
bool WriteScenePng(const TimelineScene& scene, const std::string& path, std::string& error);

}  // namespace lexaro::cli
