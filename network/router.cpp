/*
 * Routes are kept in the order they were added; Dispatch walks those of the request's path, runs
 * the first whose method fits, and from the others builds a 405 with an Allow list, or a 404 when
 * the path has none. ErrorResponse and JsonResponse build the bodies that handlers and Dispatch
 * return.
 */
#include "network/router.h"

#include <nlohmann/json.hpp>

namespace lexaro::network {

HttpResponse ErrorResponse(int status, const std::string& message) {
    HttpResponse response;
    response.status = status;
    // Messages may quote what a client sent: replace what is not UTF-8 rather than fail.
    response.body = nlohmann::json{{"error", message}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
    return response;
}

HttpResponse JsonResponse(std::string json) {
    HttpResponse response;
    response.body = std::move(json);
    return response;
}

void Router::Add(std::string method, std::string path, Handler handler) {
    routes_.push_back({std::move(method), std::move(path), std::move(handler)});
}

bool Router::Knows(const std::string& path) const {
    for (const Route& route : routes_)
        if (route.path == path) return true;
    return false;
}

HttpResponse Router::Dispatch(const HttpRequest& request) const {
    std::string allowed;
    for (const Route& route : routes_) {
        if (route.path != request.path) continue;
        // A HEAD request runs the GET handler of the path; routes are tried in the order added, so
        // the first match wins.
        if (route.method == request.method || (request.method == "HEAD" && route.method == "GET"))
            return route.handler(request);
        allowed += (allowed.empty() ? "" : ", ") + route.method;
    }
    if (allowed.empty()) return ErrorResponse(404, "no such resource: " + request.path);
    HttpResponse response =
        ErrorResponse(405, request.method + " is not allowed here; allowed: " + allowed);
    response.headers.emplace_back("Allow", allowed);
    return response;
}

}  // namespace lexaro::network
