/*
 * Asks the PulseAudio server for its sources or sinks and its default device, and waits for the
 * answers within one call. It runs a private main loop on the calling thread: each turn checks the
 * connection state, sends the requests once the context is ready, and dispatches the callbacks
 * that fill a shared Listing. The loop ends when both answers are in, on an error, or at the
 * deadline.
 */
#include "audio/PulseDevices.hpp"

#include <pulse/pulseaudio.h>

#include <chrono>

namespace quendal::audio::detail {
namespace {

// Reached by the callbacks through their user pointer. It needs no lock, as they run inside
// pa_mainloop_dispatch on the thread that waits.
struct Listing {
    std::vector<PulseDevice>* devices = nullptr;
    bool sources = true;
    std::string defaultName;
    bool done = false;
    bool haveDefault = false;
};

// A template because sources and sinks have separate info types whose fields used here share their
// names.
template <typename Info>
void Collect(const Info* info, int last, Listing& listing) {
    // The callback comes once per device and then once more with `last` nonzero, which carries no
    // device.
    if (last) {
        listing.done = true;
        return;
    }
    if (info) {
        // A std::string must not be built from null, so a missing text becomes an empty one.
        listing.devices->push_back({info->name ? info->name : "",
                                    info->description ? info->description : "",
                                    static_cast<int>(info->sample_spec.rate),
                                    static_cast<int>(info->sample_spec.channels)});
    }
}

void OnSource(pa_context*, const pa_source_info* info, int last, void* user) {
    Collect(info, last, *static_cast<Listing*>(user));
}

void OnSink(pa_context*, const pa_sink_info* info, int last, void* user) {
    Collect(info, last, *static_cast<Listing*>(user));
}

void OnServer(pa_context*, const pa_server_info* info, void* user) {
    auto& listing = *static_cast<Listing*>(user);
    const char* name =
        info ? (listing.sources ? info->default_source_name : info->default_sink_name) : nullptr;
    listing.defaultName = name ? name : "";
    listing.haveDefault = true;
}

}  // namespace

bool ListPulseDevices(bool sources, std::vector<PulseDevice>& devices, std::string& error,
                      std::string* defaultName) {
    devices.clear();
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Quendal SDR");
    Listing listing;
    listing.devices = &devices;
    listing.sources = sources;
    pa_operation* operation = nullptr;
    pa_operation* serverOperation = nullptr;
    bool ok = false;
    // One second covers connecting and both answers together.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // NOAUTOSPAWN keeps a mere listing from starting a server where none runs.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        error = pa_strerror(pa_context_errno(context));
    } else {
        while (std::chrono::steady_clock::now() < deadline) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
                error = pa_strerror(pa_context_errno(context));
                break;
            }
            // The state stays READY over many turns; testing the operation sends the requests just
            // once.
            if (state == PA_CONTEXT_READY && !operation) {
                operation = sources ? pa_context_get_source_info_list(context, OnSource, &listing)
                                    : pa_context_get_sink_info_list(context, OnSink, &listing);
                serverOperation = pa_context_get_server_info(context, OnServer, &listing);
            }
            // The two answers are separate requests, so both flags are awaited, even if the caller
            // wants no default name.
            if (listing.done && listing.haveDefault) {
                ok = true;
                break;
            }
            // Wake at least every 50 ms to keep to the deadline.
            if (pa_mainloop_prepare(loop, 50000) < 0 || pa_mainloop_poll(loop) < 0 ||
                pa_mainloop_dispatch(loop) < 0) {
                error = "the sound server's connection failed";
                break;
            }
        }
        // No text by now means the deadline ended the loop.
        if (!ok && error.empty()) {
            error = "the sound server did not answer within a second";
        }
    }
    // Requests still open are cancelled while the Listing they point to exists. The reference is
    // given back in either case.
    for (pa_operation* pending : {operation, serverOperation}) {
        if (pending) {
            pa_operation_cancel(pending);
            pa_operation_unref(pending);
        }
    }
    // On failure the caller's name stays untouched, but `devices` may hold part of a list.
    if (ok && defaultName) {
        *defaultName = listing.defaultName;
    }
    // The context uses the loop's API, so it goes first and the loop last.
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return ok;
}

}  // namespace quendal::audio::detail
