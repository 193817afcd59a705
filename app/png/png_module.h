#pragma once

#include <cstddef>
#include <string>

namespace lexaro {
struct TimelineScene;
}

// The PNG module: Qt's painter, loaded by lexaro-cli only when a PNG picture is asked for, so
// that the runner starts without Qt and works on machines that do not have it.
inline constexpr char kPngModuleName[] = "liblexaro-png.so";
inline constexpr char kPngEncodeSymbol[] = "lexaro_encode_scene_png";

// Paints the scene off screen and encodes it as PNG into out (a std::string). Returns 1 when
// done, else 0 with a message in error (at most error_size bytes with its terminating NUL).
// Writing the file is the caller's: it replaces the picture atomically.
extern "C" int lexaro_encode_scene_png(const lexaro::TimelineScene* scene, std::string* out,
                                       char* error, std::size_t error_size);
using PngEncodeFunction = decltype(&lexaro_encode_scene_png);
