#include <iostream>

#include "cli/Commands.hpp"
#include "device/AdapterRegistry.hpp"
#ifdef QUENDAL_HAVE_SERVE
#include "remote/ServeWithoutWindow.hpp"
#endif

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
#ifdef QUENDAL_HAVE_SERVE
    const quendal::cli::ServeFunction serve = [](const quendal::cli::ServeSettings& settings,
                                                 const quendal::device::AdapterRegistry& adapters,
                                                 std::ostream& out, std::ostream& err) {
        quendal::remote::ServeOptions options;
        options.listen = settings.listen;
        options.adapter = settings.adapter;
        options.tracePath = settings.tracePath;
        options.program = "quendalctl";
        options.version = QUENDAL_VERSION;
        options.source = settings.source;
        options.captureDevice = settings.captureDevice;
        options.sampleRate = settings.sampleRate;
        options.format = settings.format;
        options.output = settings.output;
        return quendal::remote::ServeWithoutWindow(options, adapters, out, err);
    };
#else
    const quendal::cli::ServeFunction serve;
#endif
    return quendal::cli::RunQuendalctl(args, std::cout, std::cerr,
                                       quendal::device::BuiltinAdapters(),
                                       quendal::cli::SleepMilliseconds, serve);
}
