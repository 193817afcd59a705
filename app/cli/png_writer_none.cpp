// Built without Qt: SVG only.

#include "app/cli/png_writer.h"

namespace lexaro::cli {

bool CanWritePng() {
    return false;
}

bool WriteScenePng(const TimelineScene&, const std::string& path, std::string& error) {
    error = "cannot write '" + path + "': this lexaro-cli was built without PNG support";
    return false;
}

}  // namespace lexaro::cli
