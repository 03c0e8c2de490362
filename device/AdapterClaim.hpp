#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace quendal::device {

// Another program (or another part of this one) holds the adapter; the message names it.
class AdapterHeldError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One owner at a time for a real adapter: the window, `quendalctl serve` and the SoapySDR
// module each claim it for as long as they drive it. The claim is a lock on a file in the
// user's runtime folder that names its holder; the system drops it when the holder ends,
// however it ends. The simulated adapter is never claimed: every opening has its own board.
class AdapterClaim {
public:
    // Throws AdapterHeldError naming the holder, or std::runtime_error when the lock file
    // cannot be made. Returns nothing for the simulated adapter.
    static std::unique_ptr<AdapterClaim> Take(const std::string& adapterName,
                                              const std::string& holder);
    ~AdapterClaim();
    AdapterClaim(const AdapterClaim&) = delete;
    AdapterClaim& operator=(const AdapterClaim&) = delete;

private:
    explicit AdapterClaim(int descriptor) : descriptor_(descriptor) {}
    int descriptor_;
};

// Who is asking, for the claim's file: "<program> (pid N)".
std::string ThisProcessHolder(const std::string& program);

}  // namespace quendal::device
