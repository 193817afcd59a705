/*
 * Writes a timeline scene as a PNG file by handing it to a PNG module loaded at run time, then
 * replacing the target file's content with the encoded bytes. The module is loaded once for the
 * life of the process, while its encode function is looked up on every call. Each failure leaves a
 * message in error and returns false.
 */
#include "app/cli/png_writer.h"

#include <memory>

#include "app/png/png_module.h"
#include "platform/dynamic_library.h"
#include "platform/library_search.h"
#include "project/file_replacement.h"

namespace lexaro::cli {

bool WriteScenePng(const TimelineScene& scene, const std::string& path, std::string& error) {
    std::string reason;
    // Kept loaded: Qt does not take being unloaded well.
    static const std::unique_ptr<DynamicLibrary> module =
        LoadLibrarySafely(kPngModuleName, ExecutableFirstSearch(), reason);
    const auto encode =
        module ? reinterpret_cast<PngEncodeFunction>(module->Symbol(kPngEncodeSymbol, reason))
               : nullptr;
    // When loading failed on an earlier call, reason is empty here because the static is not
    // initialised again, so the message names kPngModuleName instead.
    if (!encode) {
        error = "cannot write PNG pictures: " + (reason.empty() ? kPngModuleName : reason) +
                " (an SVG picture needs no module)";
        return false;
    }
    // It starts empty, so an encoder that fails without writing a message still leaves a
    // terminated string. The encoder is told the buffer's size.
    char message[512] = "";
    std::string png;
    if (!encode(&scene, &png, message, sizeof message)) {
        error = "cannot write '" + path + "': " + message;
        return false;
    }
    if (ReplaceFileContent(path, png, reason)) return true;
    error = "cannot write '" + path + "': " + reason;
    return false;
}

}  // namespace lexaro::cli
