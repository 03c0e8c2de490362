#pragma once

#include <string>

namespace quendal::device {

// A shared library loaded at run time (dlopen or LoadLibrary), closed when this goes.
class SharedLibrary {
public:
    SharedLibrary() = default;
    ~SharedLibrary();
    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // A bare file name is looked for along the system's search path, a path is taken as it is.
    // On failure the result is not loaded and `error` says why.
    static SharedLibrary Load(const std::string& path, std::string& error);

    bool IsLoaded() const { return handle_ != nullptr; }
    // The address of an exported function or object, or nullptr.
    void* Symbol(const char* name) const;

private:
    explicit SharedLibrary(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};

}  // namespace quendal::device
