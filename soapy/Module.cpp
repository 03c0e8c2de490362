// The SoapySDR module: `driver=quendal` finds the adapters our registry knows and makes the
// board on one of them.
#include <SoapySDR/Logger.hpp>
#include <SoapySDR/Registry.hpp>
#include <exception>

#include "device/AdapterRegistry.hpp"
#include "soapy/BoardDevice.hpp"
#include "soapy/MakeArguments.hpp"

namespace {

SoapySDR::KwargsList FindBoards(const SoapySDR::Kwargs& args) {
    const auto wanted = args.find("adapter");
    const quendal::device::AdapterRegistry adapters = quendal::device::BuiltinAdapters();
    if (wanted != args.end() && !adapters.Contains(wanted->second)) {
        // SoapySDR makes only what was found: the reason goes to the log.
        try {
            quendal::soapy::ParseMakeArguments(args, adapters);
        } catch (const std::exception& error) {
            SoapySDR::log(SOAPY_SDR_ERROR, std::string("quendal: ") + error.what());
        }
        return {};
    }
    SoapySDR::KwargsList found;
    for (const quendal::device::AdapterInfo& adapter : adapters.Adapters()) {
        if (wanted != args.end() && wanted->second != adapter.name) {
            continue;
        }
        const SoapySDR::Kwargs board = {{"adapter", adapter.name},
                                        {"label", "Quendal board: " + adapter.description},
                                        {"serial", adapter.name}};
        // SoapySDR makes the first when the arguments name no adapter: the program's default.
        if (adapter.name == quendal::device::DefaultAdapterName()) {
            found.insert(found.begin(), board);
        } else {
            found.push_back(board);
        }
    }
    return found;
}

SoapySDR::Device* MakeBoard(const SoapySDR::Kwargs& args) {
    const quendal::device::AdapterRegistry adapters = quendal::device::BuiltinAdapters();
    try {
        return new quendal::soapy::BoardDevice(quendal::soapy::ParseMakeArguments(args, adapters),
                                               adapters);
    } catch (const quendal::soapy::Refusal&) {
        throw;
    } catch (const std::exception& error) {
        SoapySDR::log(SOAPY_SDR_ERROR, std::string("quendal: ") + error.what());
        throw;
    }
}

const SoapySDR::Registry registration("quendal", &FindBoards, &MakeBoard, SOAPY_SDR_ABI_VERSION);

}  // namespace
