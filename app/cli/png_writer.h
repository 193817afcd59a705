#pragma once

#include <string>

#include "timeline/timeline_scene.h"

namespace lexaro::cli {

// Paints the scene into a PNG file through the PNG module, loaded from beside lexaro-cli (or
// the system's library path) on first use, and replaces the file atomically as an SVG picture
// is; false with a message in error when the module is missing or the file cannot be written.
bool WriteScenePng(const TimelineScene& scene, const std::string& path, std::string& error);

}  // namespace lexaro::cli
