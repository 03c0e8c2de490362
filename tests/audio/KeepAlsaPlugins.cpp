// ALSA loads its plugins (the pulse one among them) with dlopen and unloads them again; memory
// that only their globals pointed to then looks leaked to LeakSanitizer. Keeping them resident
// for the whole test run lets it see those pointers, so real leaks stay visible.

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace {

struct KeepAlsaPluginsLoaded {
    KeepAlsaPluginsLoaded() {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(ALSA_PLUGIN_DIR, error)) {
            if (entry.path().extension() == ".so") {
                dlopen(entry.path().c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
            }
        }
    }
} keepAlsaPluginsLoaded;

}  // namespace
