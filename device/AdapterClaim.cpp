#include "device/AdapterClaim.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace quendal::device {
namespace {

std::filesystem::path ClaimFile(const std::string& adapterName) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::filesystem::path folder =
        runtime != nullptr && *runtime != '\0' ? runtime : std::filesystem::temp_directory_path();
    return folder / ("quendal-adapter-" + adapterName + ".lock");
}

std::string ReadHolder(int descriptor) {
    char text[256] = {};
    const ssize_t length = pread(descriptor, text, sizeof text - 1, 0);
    return length > 0 ? std::string(text, static_cast<std::size_t>(length)) : "another program";
}

}  // namespace

std::unique_ptr<AdapterClaim> AdapterClaim::Take(const std::string& adapterName,
                                                 const std::string& holder) {
    if (adapterName == "sim") {
        return nullptr;
    }
    const std::filesystem::path file = ClaimFile(adapterName);
    // The folder may be the shared temporary one: a link or anything but a plain file of
    // its own put there by someone else is never followed, emptied or written.
    const int descriptor =
        open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (descriptor < 0) {
        throw std::runtime_error("cannot claim adapter \"" + adapterName + "\": " + file.string() +
                                 ": " + std::strerror(errno));
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1 ||
        status.st_uid != geteuid()) {
        close(descriptor);
        throw std::runtime_error("cannot claim adapter \"" + adapterName + "\": " + file.string() +
                                 " is not a plain file of this user's");
    }
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        const std::string other = ReadHolder(descriptor);
        close(descriptor);
        if (why == EWOULDBLOCK) {
            throw AdapterHeldError("adapter \"" + adapterName + "\" is in use by " + other);
        }
        throw std::runtime_error("cannot claim adapter \"" + adapterName +
                                 "\": " + std::strerror(why));
    }
    // The holder's name for whoever is refused next; a short write only shortens the name.
    if (ftruncate(descriptor, 0) == 0) {
        [[maybe_unused]] const ssize_t written =
            pwrite(descriptor, holder.data(), holder.size(), 0);
    }
    return std::unique_ptr<AdapterClaim>(new AdapterClaim(descriptor));
}

AdapterClaim::~AdapterClaim() {
    // Emptied first, so that a stale name is never read while nobody holds the lock.
    [[maybe_unused]] const int emptied = ftruncate(descriptor_, 0);
    close(descriptor_);
}

std::string ThisProcessHolder(const std::string& program) {
    return program + " (pid " + std::to_string(getpid()) + ")";
}

}  // namespace quendal::device
