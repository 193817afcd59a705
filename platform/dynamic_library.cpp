/*
 * Wraps the dynamic loader: Open loads a library with every symbol bound at once and kept private
 * to it, the destructor releases it, and each failure reads dlerror straight after the failing
 * call so the text belongs to that call.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <link.h>

namespace lexaro {
namespace {

// dlerror's text for the failure just seen; dlerror itself is per thread.
std::string LoaderError(const char* fallback) {
    const char* text = dlerror();
    return text ? std::string(text) : std::string(fallback);
}

}  // namespace

std::unique_ptr<DynamicLibrary> DynamicLibrary::Open(const std::string& path, std::string& error) {
    dlerror();  // clear a stale text
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        error = LoaderError("dlopen failed");
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

DynamicLibrary::~DynamicLibrary() {
    dlclose(handle_);
}

void* DynamicLibrary::Symbol(const char* name, std::string& error) const {
    // Clearing first means a null result that leaves no loader text gets the fallback, not an
    // older message.
    dlerror();
    void* address = dlsym(handle_, name);
    if (!address) error = LoaderError("symbol not found");
    return address;
}

std::string DynamicLibrary::LoadedPath() const {
    link_map* map = nullptr;
    // A failed query or a map without a name gives an empty path.
    if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return {};
    return map->l_name;
}

}  // namespace lexaro
