/*
 * Serves files from one canonical folder over HTTP. The constructor resolves the root once. Serve
 * then refuses other methods, percent-decodes the request path, rejects dot segments and resolves
 * the candidate with realpath. Only a result under the root is opened, checked and read whole.
 * Every refusal, from a bad path to an unreadable or oversized file, becomes the same 404, and
 * ContentTypeOf picks the type from the resolved name.
 */
#include "network/static_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>

#include "network/percent_decoding.h"

namespace lexaro::network {
namespace {

// A file larger than 16 MiB is answered as not found rather than read.
constexpr off_t kLargestFile = 16 * 1024 * 1024;

// Splits on '/' and checks every segment, including the empty ones before a leading slash and
// after a trailing one: "/a/./b" and "/.." are caught, while "/a..b" is not.
bool HasDotSegment(const std::string& path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string segment = path.substr(start, end - start);
        if (segment == ".." || segment == ".") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::string ContentTypeOf(const std::string& name) {
    const auto dot = name.rfind('.');
    // The extension is taken after the last dot of the whole path, so "/v1.2/readme" yields
    // "2/readme", which matches nothing and falls back to octet-stream.
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (ext == "html" || ext == "htm") return "text/html; charset=utf-8";
    if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
    if (ext == "css") return "text/css; charset=utf-8";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "png") return "image/png";
    if (ext == "json" || ext == "webmanifest") return "application/json";
    if (ext == "ico") return "image/x-icon";
    if (ext == "txt") return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

StaticFiles::StaticFiles(const std::string& root) {
    if (root.empty()) return;
    char resolved[PATH_MAX];
    if (!realpath(root.c_str(), resolved)) return;
    struct stat info {};
    if (stat(resolved, &info) != 0 || !S_ISDIR(info.st_mode)) return;
    root_ = resolved;
    // A root that resolves to "/" leaves root_ empty, so Enabled is false and every path is not
    // found.
    if (root_ == "/") root_.clear();  // never the whole file system
}

HttpResponse StaticFiles::Serve(const std::string& method, const std::string& path) const {
    if (method != "GET" && method != "HEAD") {
        HttpResponse response = ErrorResponse(405, method + " is not allowed here; allowed: GET");
        response.headers.emplace_back("Allow", "GET, HEAD");
        return response;
    }
    const auto not_found = [&] { return ErrorResponse(404, "no such file: " + path); };
    if (root_.empty()) return not_found();
    // An escaped slash, backslash or NUL would change what the path names.
    auto decoded = PercentDecoded(path, false, std::string_view("/\\\0", 3));
    // Rejected here: a decoding failure, an empty path, a path not starting with '/', and any "."
    // or ".." segment.
    if (!decoded || decoded->empty() || decoded->front() != '/' || HasDotSegment(*decoded))
        return not_found();
    // "/docs/" becomes "/docs/index.html", and "/" becomes "/index.html".
    if (decoded->back() == '/') *decoded += "index.html";
    // The canonical path, links resolved, must still lie inside the folder.
    char resolved[PATH_MAX];
    const std::string candidate = root_ + *decoded;
    if (!realpath(candidate.c_str(), resolved)) return not_found();
    const std::string real = resolved;
    // Comparing with root_ plus "/" keeps siblings out: with root "/srv/www", "/srv/www2/x" fails.
    // The root itself, which has no trailing slash, fails too.
    if (real.compare(0, root_.size() + 1, root_ + "/") != 0) return not_found();
    // O_NONBLOCK keeps the open of a FIFO from blocking; such a file is then refused by the
    // regular-file check below.
    const int fd = open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return not_found();
    struct stat info {};
    HttpResponse response;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kLargestFile) {
        close(fd);
        return not_found();
    }
    response.body.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    // A short read or an error ends the loop, and the body is then cut to the bytes actually read.
    while (got < response.body.size()) {
        const ssize_t n = read(fd, response.body.data() + got, response.body.size() - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    response.body.resize(got);
    response.content_type = ContentTypeOf(real);
    return response;
}

}  // namespace lexaro::network
