#include "app/cli/png_writer.h"

#include <memory>

#include "app/png/png_module.h"
#include "platform/dynamic_library.h"
#include "platform/library_search.h"

namespace lexaro::cli {

bool WriteScenePng(const TimelineScene& scene, const std::string& path, std::string& error) {
    std::string reason;
    // Kept loaded: Qt does not take being unloaded well.
    static const std::unique_ptr<DynamicLibrary> module =
        LoadLibrarySafely(kPngModuleName, ExecutableFirstSearch(), reason);
    const auto write =
        module ? reinterpret_cast<PngWriteFunction>(module->Symbol(kPngWriteSymbol, reason))
               : nullptr;
    if (!write) {
        error = "cannot write PNG pictures: " + (reason.empty() ? kPngModuleName : reason) +
                " (an SVG picture needs no module)";
        return false;
    }
    char message[512] = "";
    if (write(&scene, path.c_str(), message, sizeof message)) return true;
    error = message;
    return false;
}

}  // namespace lexaro::cli
