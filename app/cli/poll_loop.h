#pragma once

#include <functional>
#include <vector>

namespace lexaro::cli {

// The main thread's event loop: waits on file descriptors and calls the handler of each one
// that has become ready, until a handler calls Quit.
class PollLoop {
  public:
    using Handler = std::function<void()>;

    // Watches fd for input; the handler must consume it, or it is called again at once.
    void Watch(int fd, Handler on_readable);
    // Watches fd for room to write while wanted() says there is something to write.
    void WatchWritable(int fd, std::function<bool()> wanted, Handler on_writable);
    // Ends Run with the given status once the current handler returns.
    void Quit(int status);
    // Runs until Quit; returns Quit's status, or -1 when poll fails (errno set).
    int Run();

  private:
    struct Watched {
        int fd;
        short events;
        std::function<bool()> wanted;  // empty: always
        Handler handler;
    };
    std::vector<Watched> watched_;
    bool quit_ = false;
    int status_ = 0;
};

}  // namespace lexaro::cli
