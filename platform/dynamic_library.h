#pragma once

#include <memory>
#include <string>

namespace lexaro {

// A shared library loaded at run time (dlopen), its exported symbols (dlsym), and its release
// (dlclose, when the object goes away). Failures carry the loader's own text (dlerror).
class DynamicLibrary {
  public:
    // Loads the library at path; a name without "/" is searched by the loader's rules. Returns
    // none on failure, with the loader's text in error.
    static std::unique_ptr<DynamicLibrary> Open(const std::string& path, std::string& error);

    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // The address of an exported symbol, or none with the loader's text in error.
    void* Symbol(const char* name, std::string& error) const;
    // The file the loader took, as its link map names it (relative when it was found through a
    // relative search folder).
    std::string LoadedPath() const;

  private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};

}  // namespace lexaro
