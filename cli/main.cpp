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
        return quendal::remote::ServeWithoutWindow(
            {settings.listen, settings.adapter, settings.tracePath, "quendalctl", QUENDAL_VERSION},
            adapters, out, err);
    };
#else
    const quendal::cli::ServeFunction serve;
#endif
    return quendal::cli::RunQuendalctl(args, std::cout, std::cerr,
                                       quendal::device::BuiltinAdapters(),
                                       quendal::cli::SleepMilliseconds, serve);
}
