#pragma once

#include <QColor>

#include "timeline/timeline_scene.h"

class QPainter;

namespace lexaro {

QColor InkQColor(Ink ink);

// Paints a timeline scene as the SVG writer draws it: the rects in order, then the lines,
// then the texts anchored at their x. Used by the Timeline view and the PNG module.
void PaintScene(QPainter& painter, const TimelineScene& scene);

}  // namespace lexaro
