/*
 * Keeps driver factories in a map sorted by name and makes a driver when one is asked for.
 * BuiltinAdapters fills a registry with the backends of this build, and MakeAdapter takes one from
 * it by name and may put a TraceDriver in front. Registering only stores a factory, so no driver
 * exists until Make runs.
 */
#include "device/AdapterRegistry.hpp"

#include <iostream>

#include "device/TraceDriver.hpp"
#include "device/d2xx/D2xxDriver.hpp"
#include "device/sim/SimDriver.hpp"
#ifdef QUENDAL_HAVE_LIBFTDI
#include "device/ftdi/FtdiDriver.hpp"
#endif

namespace quendal::device {

void AdapterRegistry::Register(const std::string& name, const std::string& description,
                               DriverFactory factory) {
    if (name.empty()) {
        throw std::invalid_argument("an adapter needs a name");
    }
    if (!factory) {
        throw std::invalid_argument("adapter \"" + name + "\" has no factory");
    }
    // emplace leaves an existing entry alone and returns false in second, so the first
    // registration of a name survives the throw.
    if (!entries_.emplace(name, Entry{description, std::move(factory)}).second) {
        throw std::invalid_argument("adapter \"" + name + "\" is already registered");
    }
}

std::unique_ptr<Driver> AdapterRegistry::Make(const std::string& name) const {
    const auto entry = entries_.find(name);
    if (entry == entries_.end()) {
        std::string known;
        for (const auto& [knownName, unused] : entries_) {
            // The separator goes before every name but the first. With sim and d2xx registered the
            // list reads "d2xx, sim", in map order and not in order of registration.
            known += known.empty() ? "" : ", ";
            known += knownName;
        }
        throw UnknownAdapterError("unknown adapter \"" + name +
                                  "\" (known adapters: " + (known.empty() ? "none" : known) + ")");
    }
    // The factory runs on each call; no driver is kept here, and the caller owns the result.
    return entry->second.factory();
}

std::vector<std::string> AdapterRegistry::Names() const {
    std::vector<std::string> names;
    for (const auto& [name, unused] : entries_) {
        names.push_back(name);
    }
    return names;
}

std::vector<AdapterInfo> AdapterRegistry::Adapters() const {
    std::vector<AdapterInfo> adapters;
    for (const auto& [name, entry] : entries_) {
        adapters.push_back({name, entry.description});
    }
    return adapters;
}

AdapterRegistry BuiltinAdapters() {
    AdapterRegistry registry;
    registry.Register("sim", "simulated receiver board, decodes what it is sent",
                      [] { return std::make_unique<sim::SimDriver>(); });
    // The driver keeps a reference to the stream it is given, which std::cerr outlives.
    registry.Register("d2xx", "FTDI adapter through its maker's D2XX library",
                      [] { return MakeD2xxDriver(std::cerr); });
#ifdef QUENDAL_HAVE_LIBFTDI
    registry.Register("ftdi", "FTDI adapter through libftdi",
                      [] { return MakeLibftdiDriver(std::cerr); });
#endif
    return registry;
}

// "ftdi" is returned only under a condition that also registers it in BuiltinAdapters, so the
// default name can be found there.
std::string DefaultAdapterName() {
#if defined(QUENDAL_HAVE_LIBFTDI) && !defined(_WIN32) && !defined(__APPLE__)
    return "ftdi";
#else
    return "d2xx";
#endif
}

OpenedAdapter MakeAdapter(const AdapterRegistry& registry, const std::string& name,
                          const std::optional<std::string>& tracePath) {
    OpenedAdapter adapter;
    adapter.driver = registry.Make(name);
    // Taken before the move below, after which adapter.driver is the trace. The pointer stays
    // valid because the trace owns the backend, but only for as long as adapter.driver lives.
    adapter.backend = adapter.driver.get();
    if (tracePath) {
        adapter.driver = std::make_unique<TraceDriver>(std::move(adapter.driver), *tracePath);
    }
    return adapter;
}

}  // namespace quendal::device
