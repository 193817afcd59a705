#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/cli_output.h"
#include "app/cli/firing_recorder.h"
#include "app/cli/run_events.h"
#include "network/http_types.h"
#include "network/router.h"
#include "network/sse_hub.h"
#include "scheduling/tTProg.h"

namespace lexaro::cli {

// What serve's API acts on; everything lives as long as the ServeApi.
struct ServeParts {
    TlxProgram& program;
    CliRelays& relays;
    FiringRecorder& recorder;
    RunEventQueue& events;
    network::SseHub& hub;
    std::string file;            // the FILE programs are saved to; empty: none
    std::int16_t port_selector;  // written on the port line of a saved file
    std::string timing;          // the timer thread's class
    std::string name;            // the instance's name
};

// The routes of lexaro-cli serve's HTTP API and the events of its stream. Every call comes on
// the main thread: the timer thread only applies relays and queues firings, which TakeFirings
// turns into events.
class ServeApi {
  public:
    explicit ServeApi(ServeParts parts);

    void AddRoutes(network::Router& router);
    // The object of GET /api/state and of the "state" event.
    std::string StateJson() const;

    // The run ended by itself: on the timer thread, before the main thread is woken to call
    // RunFinished.
    void NoteFinished();
    // The firings the timer thread queued, as events.
    void TakeFirings();
    // The run ended by itself (or on an error): the timer is joined and the end reported.
    void RunFinished();
    // The output's status may have changed (a board plugged in or out).
    void OutputMayHaveChanged();
    // POST /api/run/start, also serve --start's.
    network::HttpResponse Start(const network::HttpRequest& request);

  private:
    network::HttpResponse Relays(const network::HttpRequest& request);
    network::HttpResponse Stop(const network::HttpRequest& request);
    network::HttpResponse Step(const network::HttpRequest& request);
    network::HttpResponse SetLoop(const network::HttpRequest& request);
    network::HttpResponse GetProgram(const network::HttpRequest& request);
    network::HttpResponse PutProgram(const network::HttpRequest& request);
    network::HttpResponse Simulate(const network::HttpRequest& request);
    network::HttpResponse Timeline(const network::HttpRequest& request);

    std::string ProgramObject() const;
    void StopRun(const char* reason);
    void PublishRelaysIfChanged();
    void PublishRun(bool running, const char* reason);
    void PublishState();

    ServeParts parts_;
    std::uint64_t revision_ = 1;
    std::optional<int> row_;  // the row applied last, from 1
    RelayWord published_relays_ = 0;
    std::optional<OutputStatus> published_output_;
    std::vector<RunEvent> taken_;
    std::atomic<int> finished_{0};  // runs ended by themselves, not yet reported
};

}  // namespace lexaro::cli
