#pragma once

#include <functional>
#include <string>
#include <vector>

#include "network/http_types.h"

namespace lexaro::network {

// The API's table of method and path to handler. An unknown path answers 404, a known path
// with another method 405 (with Allow naming the methods it takes).
class Router {
  public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    void Add(std::string method, std::string path, Handler handler);
    bool Knows(const std::string& path) const;
    HttpResponse Dispatch(const HttpRequest& request) const;

  private:
    struct Route {
        std::string method;
        std::string path;
        Handler handler;
    };
    std::vector<Route> routes_;
};

}  // namespace lexaro::network
