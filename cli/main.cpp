/*
 * Turns the process arguments into a list and hands it to RunQuendalctl, together with the
 * standard streams, the built-in adapters and three callbacks for serving, sweeping on a receiver
 * and setting the web password. Each callback copies command-line settings into the options of the
 * headless or remote code, or just forwards its streams, so the command code needs no direct call
 * to either. Without QUENDAL_HAVE_SERVE the callbacks stay empty. The command's result becomes the
 * exit status.
 */
#include <iostream>

#include "cli/Commands.hpp"
#include "device/AdapterRegistry.hpp"
#ifdef QUENDAL_HAVE_SERVE
#include "cli/PictureBandPlan.hpp"
#include "cli/SweepCommand.hpp"
#include "headless/SweepWithoutWindow.hpp"
#include "remote/ServeWithoutWindow.hpp"
#endif

int main(int argc, char** argv) {
    // Skips the program name. With argc 0 both ends are argv, giving an empty list instead of a
    // range that starts past its end.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
#ifdef QUENDAL_HAVE_SERVE
    const quendal::cli::ServeFunction serve = [](const quendal::cli::ServeSettings& settings,
                                                 const quendal::device::AdapterRegistry& adapters,
                                                 std::ostream& out, std::ostream& err) {
        quendal::remote::ServeOptions options;
        options.listen = settings.listen;
        options.listenIdleSeconds = settings.listenIdleSeconds;
        options.listenPerAddress = settings.listenPerAddress;
        options.adapter = settings.adapter;
        options.tracePath = settings.tracePath;
        options.program = "quendalctl";
        options.version = QUENDAL_VERSION;
        options.udp = settings.udp;
        options.web = settings.web;
#ifdef QUENDAL_HAVE_SWEEP
        // The band plan is loaded only when the web pages will use it, so a serve without them
        // never touches it.
        if (settings.web) {
            options.bandPlan =
                quendal::cli::LoadBandPlanForPicture(err, "the web pages have no band names")
                    .Segments();
        }
#endif
        options.webCertificate = settings.webCertificate;
        options.webKey = settings.webKey;
        // With no source chosen, options.source keeps its default.
        if (settings.source) {
            options.source = quendal::headless::SourceChoice{
                *settings.source, settings.captureDevice, settings.sampleRate, settings.format,
                settings.output};
        }
        return quendal::remote::ServeWithoutWindow(options, adapters, out, err);
    };
    const quendal::cli::ReceiverSweepFunction sweepOnReceiver =
        [](const quendal::cli::SweepSettings& settings,
           const quendal::device::AdapterRegistry& adapters, std::ostream& err,
           const std::function<void(std::size_t, std::size_t)>& progress,
           quendal::dsp::Panorama& panorama) {
            quendal::headless::ReceiverSweepOptions options;
            options.adapter = settings.adapter;
            options.tracePath = settings.tracePath;
            options.program = "quendalctl";
            // The last place is the output that serve fills from its settings; a sweep passes
            // none.
            options.source = {settings.source, settings.captureDevice, settings.rate,
                              settings.format, std::nullopt};
            options.startKilohertz = settings.startKilohertz;
            options.stopKilohertz = settings.stopKilohertz;
            // Both counts must be non-negative by now: the cast would turn -1 into the largest
            // std::size_t.
            options.fftSize = static_cast<std::size_t>(settings.fftSize);
            options.sweeps = static_cast<std::size_t>(settings.sweeps);
            options.averages = settings.averages;
            options.settleMilliseconds = settings.settleMilliseconds;
            return quendal::headless::SweepWithoutWindow(options, adapters, err, progress,
                                                         panorama);
        };
    const quendal::cli::WebPasswordFunction webPassword = [](std::ostream& out, std::ostream& err) {
        return quendal::remote::SetWebPassword(std::cin, out, err, "quendalctl");
    };
#else
    // These hold nothing to call, so they must be tested before use.
    const quendal::cli::ServeFunction serve;
    const quendal::cli::ReceiverSweepFunction sweepOnReceiver;
    const quendal::cli::WebPasswordFunction webPassword;
#endif
    return quendal::cli::RunQuendalctl(
        args, std::cout, std::cerr, quendal::device::BuiltinAdapters(),
        quendal::cli::SleepMilliseconds, serve, sweepOnReceiver, webPassword);
}
