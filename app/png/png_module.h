#pragma once

#include <cstddef>

namespace lexaro {
struct TimelineScene;
}

// The PNG module: Qt's painter, loaded by lexaro-cli only when a PNG picture is asked for, so
// that the runner starts without Qt and works on machines that do not have it.
inline constexpr char kPngModuleName[] = "liblexaro-png.so";
inline constexpr char kPngWriteSymbol[] = "lexaro_write_scene_png";

// Paints the scene into a PNG file off screen. Returns 1 when written, else 0 with a message
// in error (at most error_size bytes with its terminating NUL).
extern "C" int lexaro_write_scene_png(const lexaro::TimelineScene* scene, const char* path,
                                      char* error, std::size_t error_size);
using PngWriteFunction = decltype(&lexaro_write_scene_png);
