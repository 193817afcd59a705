#pragma once

#include <string>

#include "network/http_types.h"

namespace lexaro::network {

// The web page's files, from one folder only: a path that leads out of it (by "..", an encoded
// slash or a symbolic link) is not found, and only regular files are served.
class StaticFiles {
  public:
    // root: the folder; empty or missing serves nothing (every path is not found).
    explicit StaticFiles(const std::string& root);
    bool Enabled() const { return !root_.empty(); }
    const std::string& Root() const { return root_; }
    // GET or HEAD of a path ("/" is "/index.html"); the server leaves out the body for HEAD.
    HttpResponse Serve(const std::string& method, const std::string& path) const;

  private:
    std::string root_;  // canonical, without a trailing slash
};

// The content type of a file name by its extension.
std::string ContentTypeOf(const std::string& name);

}  // namespace lexaro::network
