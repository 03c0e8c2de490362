#pragma once

#include "device/ErrorBox.hpp"

namespace quendal::ui {

inline constexpr const char* kErrorBoxTitle = "Fehler";

// The operator's error box: modal, the error icon, one OK button that is both
// the default and the escape button, centred on the screen.
class MessageErrorBox : public device::ErrorBox {
public:
    // The message is 8-bit text.
    void Show(const std::string& message) override;
};

}  // namespace quendal::ui
