#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace lexaro::network {

// A request as the routes see it: the access checks have passed, the body is whole.
struct HttpRequest {
    std::string method;                        // "GET", "PUT", ...
    std::string path;                          // without the query, not decoded
    std::map<std::string, std::string> query;  // decoded; a name given twice keeps the last
    std::string content_type;                  // without parameters, lowercase
    std::string body;
};

struct HttpResponse {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// {"error":"message"} with the status.
HttpResponse ErrorResponse(int status, const std::string& message);
// A JSON text with status 200.
HttpResponse JsonResponse(std::string json);

}  // namespace lexaro::network
