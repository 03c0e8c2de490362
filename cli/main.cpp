#include <iostream>

#include "cli/Commands.hpp"
#include "device/AdapterRegistry.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return quendal::cli::RunQuendalctl(args, std::cout, std::cerr,
                                       quendal::device::BuiltinAdapters());
}
