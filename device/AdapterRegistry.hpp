#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/Driver.hpp"

namespace quendal::device {

// Asked for an adapter name that nobody registered; the message lists the known ones.
class UnknownAdapterError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

using DriverFactory = std::function<std::unique_ptr<Driver>()>;

struct AdapterInfo {
    std::string name;
    std::string description;
};

// Adapter backends by name: each registers a factory, and the program makes
// the one the operator names.
class AdapterRegistry {
public:
    // Throws std::invalid_argument for an empty name, a name already taken or no factory.
    void Register(const std::string& name, const std::string& description, DriverFactory factory);
    // Throws UnknownAdapterError for a name that is not registered.
    std::unique_ptr<Driver> Make(const std::string& name) const;

    bool Contains(const std::string& name) const { return entries_.count(name) != 0; }
    std::vector<std::string> Names() const;     // sorted
    std::vector<AdapterInfo> Adapters() const;  // sorted by name

private:
    struct Entry {
        std::string description;
        DriverFactory factory;
    };
    std::map<std::string, Entry> entries_;
};

// Every backend compiled into this build.
AdapterRegistry BuiltinAdapters();

// The backend used when the operator names none.
std::string DefaultAdapterName();

// An adapter made from the registry, possibly behind a trace.
struct OpenedAdapter {
    std::unique_ptr<Driver> driver;  // the one to call: the trace, if any, else the backend
    Driver* backend = nullptr;       // the backend itself, for inspection
};

// Makes the named backend and, with a trace path, wraps it in a TraceDriver
// appending to that file. Throws UnknownAdapterError or TraceFileError.
OpenedAdapter MakeAdapter(const AdapterRegistry& registry, const std::string& name,
                          const std::optional<std::string>& tracePath = std::nullopt);

}  // namespace quendal::device
