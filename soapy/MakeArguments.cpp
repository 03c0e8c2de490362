#include "soapy/MakeArguments.hpp"

#include <charconv>
#include <stdexcept>

namespace quendal::soapy {
namespace {

std::int32_t ParseWhole(const std::string& key, const std::string& text, std::int32_t lowest,
                        std::int32_t highest) {
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < lowest ||
        value > highest) {
        throw std::invalid_argument(key + "=" + text + " is not a whole number in " +
                                    std::to_string(lowest) + ".." + std::to_string(highest));
    }
    return value;
}

}  // namespace

bool ParseSwitch(const std::string& key, const std::string& text) {
    if (text == "true" || text == "1" || text == "yes") {
        return true;
    }
    if (text == "false" || text == "0" || text == "no") {
        return false;
    }
    throw std::invalid_argument(key + "=" + text + " must be true or false");
}

MakeArguments ParseMakeArguments(const std::map<std::string, std::string>& arguments,
                                 const device::AdapterRegistry& adapters) {
    MakeArguments made;
    const auto given = [&arguments](const char* key) -> const std::string* {
        const auto found = arguments.find(key);
        return found == arguments.end() ? nullptr : &found->second;
    };
    made.adapter = device::DefaultAdapterName();
    if (const std::string* adapter = given("adapter")) {
        made.adapter = *adapter;
    }
    if (!adapters.Contains(made.adapter)) {
        std::string known;
        for (const std::string& name : adapters.Names()) {
            known += (known.empty() ? "" : ", ") + name;
        }
        throw std::invalid_argument("adapter=" + made.adapter + " is not a known adapter (" +
                                    known + ")");
    }
    if (const std::string* card = given("card")) {
        made.card = *card;
    }
    if (const std::string* rate = given("rate")) {
        made.rate = ParseWhole("rate", *rate, 1, 1'000'000);
    }
    if (const std::string* format = given("format")) {
        if (*format == "s16") {
            made.format = dsp::SampleFormat::Int16;
        } else if (*format == "s24") {
            made.format = dsp::SampleFormat::Int24;
        } else if (*format == "f32") {
            made.format = dsp::SampleFormat::Float32;
        } else {
            throw std::invalid_argument("format=" + *format + " must be s16, s24 or f32");
        }
    }
    if (const std::string* swap = given("swapiq")) {
        made.swapIq = ParseSwitch("swapiq", *swap);
    }
    if (const std::string* trim = given("trim")) {
        made.trim = ParseWhole("trim", *trim, 0, 255);
    }
    if (const std::string* input = given("input")) {
        made.input = ParseWhole("input", *input, 1, 8) - 1;
    }
    return made;
}

}  // namespace quendal::soapy
