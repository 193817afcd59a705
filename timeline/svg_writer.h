#pragma once

#include <string>

#include "timeline/timeline_scene.h"

namespace lexaro {

// The scene as an SVG document: real text, each bar a rect of class "bar" with its relay in
// data-relay, each firing mark a line of class "mark".
std::string SceneToSvg(const TimelineScene& scene);

}  // namespace lexaro
