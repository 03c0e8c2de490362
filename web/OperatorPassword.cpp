// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/OperatorPassword.hpp"

#include <sodium.h>

#include <algorithm>

namespace quendal::web {

// Makes and checks salted password hashes with libsodium, and works out how long to wait after
// wrong tries. Both hash functions start the library first, which may be done again at any time.
std::optional<std::string> HashPassword(std::string_view password) {
    if (sodium_init() < 0) {
        return std::nullopt;
    }
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        return std::nullopt;
    }
    return std::string(hash);
}

bool VerifyPassword(const std::string& hash, std::string_view password) {
    // A stored hash must leave room for its closing zero within libsodium's fixed size; an empty
    // or longer one counts as a wrong password.
    if (sodium_init() < 0 || hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) {
        return false;
    }
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::chrono::milliseconds WrongPasswordDelay(int failures) {
    if (failures <= 0) {
        return std::chrono::milliseconds(0);
    }
    // One failure waits 250 ms, four wait 2000 ms, and from the eighth (32000 ms) the 30 s cap
    // holds. The limit of 20 keeps the shift from overflowing.
    const int doublings = std::min(failures - 1, 20);
    return std::min<std::chrono::milliseconds>(std::chrono::milliseconds(250) * (1LL << doublings),
                                               std::chrono::milliseconds(30000));
}

}  // namespace quendal::web
